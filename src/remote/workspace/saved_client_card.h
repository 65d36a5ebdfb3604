#pragma once

#include "remote/workspace/saved_clients.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QPixmap>
#include <QRegion>

#include <functional>

class QLabel;
class QTimer;
class QVariantAnimation;

namespace lumo {

class GradientButton;
class ToolbarIconButton;

struct SavedClientActions {
    std::function<void()> connect;
    std::function<void()> favorite;
    std::function<void()> remove;
};

// One saved client in the card view. Hovered, its outline turns orange with a soft glow; a faint
// band of light sweeps across it every 2.2 s while it is shown (it carries no meaning); only the
// strip the band covers is repainted, 12 times a second. A card nobody touches keeps what lies
// above the band (outline, texts, buttons) as one picture, so a step of the band is a few copies
// and its children are not asked to paint again.
class SavedClientCard final : public QFrame {
    Q_OBJECT

public:
    SavedClientCard(SavedClient client, SavedClientActions actions, QWidget *parent = nullptr);

    [[nodiscard]] const SavedClient &client() const { return m_client; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

public:
    // Where the band of light lies at sheen value `t` (0..1) on a card of `size`: the part between
    // its transparent edges, clipped to the card, as a few horizontal slices.
    [[nodiscard]] static QRegion sheenRegion(QSizeF size, qreal t);
    [[nodiscard]] qreal sheenValue() const { return m_sheenValue; }
    [[nodiscard]] bool isSheenRunning() const;
    // Whether the picture of what lies above the band is held (dropped whenever the card or a
    // child may change its look).
    [[nodiscard]] bool holdsRestingPicture() const { return !m_above.isNull(); }

private:
    friend class SavedClientCardLayers;

    void animateHover(bool hovered);
    void onSheenTick();
    // Something that may change how the card or a child looks: paint them for real for a while.
    void stir();
    [[nodiscard]] bool isResting() const;
    // Paints a step of the band from the held pictures when only the band's strip is asked for;
    // otherwise lets the card and its children paint (`drawSource`).
    void paintThroughLayers(QPainter *painter, const std::function<void()> &drawSource);
    void paintBelowAndBand(QPainter &painter, qreal dpr);
    void paintOutline(QPainter &painter) const;
    [[nodiscard]] QPixmap renderAbove(qreal dpr);

    SavedClient m_client;
    QVariantAnimation *m_hover = nullptr;
    QTimer *m_sheen = nullptr; // runs only while the card is shown
    qreal m_hoverValue = 0; // 0 resting, 1 hovered
    qreal m_sheenValue = 0;
    QRegion m_bandDirty; // the band's strips asked for since the last paint
    QPixmap m_above; // outline and children at rest; null when not held
    QElapsedTimer m_sinceStir;
};

// The favourite button of cards and rows: amber "Favoriden cikar" or grey "Favoriye al".
[[nodiscard]] ToolbarIconButton *makeFavoriteButton(bool isFavorite, std::function<void()> onTap, QWidget *parent);
[[nodiscard]] ToolbarIconButton *makeRemoveButton(std::function<void()> onTap, QWidget *parent);
// A text of the saved clients in its colour, size and weight.
[[nodiscard]] QLabel *makeSavedClientLabel(const QString &text, const QColor &colour, int pixelSize, bool bold,
                                           QWidget *parent);

} // namespace lumo
