#pragma once

#include "ui/status_banner.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVariantAnimation;

namespace lumo {

class OutlinedActionButton;

// What the session view draws from its controller; a view is rebuilt from this whenever a field
// changes, so it holds no state of its own.
struct ViewerViewModel {
    QString statusText = QStringLiteral("Baglaniyor...");
    bool busy = true;
    bool failed = false;
    bool connected = false;
    std::optional<QString> bannerText;
    std::optional<double> bannerProgress; // 0..1; none spins
    bool bannerIsError = false;
    bool fitContain = true;
    bool showRemoteCursor = true;
    bool resumed = false; // handed back from a detached window: no connect steps to show
};

// True while the session is still being prepared: busy, or one of the connect steps that are shown
// while busy is already false (consent, screen choice, signaling, validation, preparation).
[[nodiscard]] bool isPreparingStatus(const ViewerViewModel &model);

enum class ViewerFace { error, resuming, connecting, picture };

// A failure wins over everything, then the preparing faces, then the picture.
[[nodiscard]] ViewerFace chooseViewerFace(const ViewerViewModel &model);

// The loading-state pulse at `phase` 0..1 of one sweep (the sweep runs back and forth).
struct ViewerPulse {
    qreal scale = 1;
    qreal glow = 0;
    qreal tiltDegrees = 0;
};
[[nodiscard]] ViewerPulse viewerPulseAt(qreal phase);

// A face that moves while shown: a looping animation and a one-off entrance. The entrance starts on
// the first show; both pause while the face is hidden. Each step repaints.
class ViewerAnimatedFace : public QWidget {
    Q_OBJECT

public:
    [[nodiscard]] bool isAnimating() const;

protected:
    ViewerAnimatedFace(qreal loopEnd, int loopMs, int entranceMs, QWidget *parent);

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    [[nodiscard]] const QVariantAnimation &loop() const { return *m_loop; }
    // 0 until the first show, then the entrance's progress 0..1.
    [[nodiscard]] qreal entrance() const;

private:
    QVariantAnimation *m_loop;
    QVariantAnimation *m_entrance;
    bool m_entranceStarted = false;
};

// Logo tile, status and a spinning ring on a near-black page, while the session is prepared. The tile
// pulses as long as the view is shown (the loop: 0..2, forward then back; the entrance: fade and
// grow); its animations stop while hidden.
class ViewerConnectingView final : public ViewerAnimatedFace {
    Q_OBJECT

public:
    explicit ViewerConnectingView(QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    [[nodiscard]] QString statusText() const { return m_statusText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont statusFont() const;
    [[nodiscard]] const QPixmap &logoTile(qreal devicePixelRatio);
    [[nodiscard]] const QPixmap &glowLayer(qreal devicePixelRatio);

    QString m_statusText;
    QPixmap m_logoTile;
    QPixmap m_glowLayer;
};

// A card with a ring and the status in bold, for a session handed back from a detached window. It
// fades in and slides up on first show.
class ViewerResumingView final : public ViewerAnimatedFace {
    Q_OBJECT

public:
    explicit ViewerResumingView(QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    // The status, or the resume message while the status is empty.
    [[nodiscard]] QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    [[nodiscard]] QFont textFont() const;

    QString m_statusText;
};

// A failed session: error icon, the status and "Sekmeyi Kapat".
class ViewerErrorView final : public QWidget {
    Q_OBJECT

public:
    explicit ViewerErrorView(QWidget *parent = nullptr);

    void setStatusText(const QString &text);
    [[nodiscard]] OutlinedActionButton *closeButton() const { return m_closeButton; }

Q_SIGNALS:
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_status = nullptr;
    OutlinedActionButton *m_closeButton = nullptr;
};

// The banner over the picture: a ring filled to the progress (turning without one) and up to two
// lines of text; green, or red for errors.
class SessionBanner final : public StatusBanner {
    Q_OBJECT

public:
    static constexpr int kSideMargin = 12;

    explicit SessionBanner(QWidget *parent = nullptr);

    // Along the bottom edge of `area` (the picture's rectangle in the parent), 12 from its sides.
    void placeIn(const QRect &area);
};

} // namespace lumo
