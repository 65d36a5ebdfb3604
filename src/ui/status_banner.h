#pragma once

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace lumo {

// Up to `maxLines` lines of `text` wrapped at `width`, the last one cut with an ellipsis when
// more would follow.
[[nodiscard]] QStringList wrapAndElide(const QString &text, const QFont &font, int width, int maxLines);

// A thin ring on `ring` (the stroke's centre line) in `colour`: a faint track, then an arc filled
// clockwise from the top to `progress` (0..1), or a turning short arc at `spinDegrees` without one.
void paintProgressRing(QPainter &painter, const QRectF &ring, const QColor &colour, std::optional<double> progress,
                       qreal spinDegrees, qreal stroke);

// What differs between the banners built on StatusBanner.
struct StatusBannerStyle {
    QColor background;
    int indicatorSide = 20; // the square the ring sits in, at the left; the text starts after it
    qreal ringInset = 2; // from that square to the ring's centre line
    int maxLines = 4;
    int hintWidth = 200; // the narrowest width the size hint asks for
};

// A rounded banner with a small progress ring (filled to the progress, turning without one) and
// a few lines of wrapped text; green, or red for errors. Its height follows its width.
class StatusBanner : public QWidget {
    Q_OBJECT

public:
    void setBanner(const QString &text, std::optional<double> progress, bool isError);
    [[nodiscard]] QString text() const { return m_text; }
    [[nodiscard]] std::optional<double> progress() const { return m_progress; }
    [[nodiscard]] bool isError() const { return m_isError; }
    [[nodiscard]] bool isSpinning() const;

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    StatusBanner(const StatusBannerStyle &style, QWidget *parent);

    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    [[nodiscard]] QFont textFont() const;
    [[nodiscard]] int textWidth(int width) const;
    // The wrapped lines at `width`, kept until the text, width or font changes: wrapping is far
    // dearer than painting the banner.
    [[nodiscard]] const QStringList &wrappedLines(int width) const;
    [[nodiscard]] QRect ringBox() const;
    void updateSpinner();

    StatusBannerStyle m_style;
    QString m_text;
    std::optional<double> m_progress;
    bool m_isError = false;
    QVariantAnimation *m_spin = nullptr;
    mutable QStringList m_lines;
    mutable QFont m_linesFont;
    mutable int m_linesWidth = -1;
};

} // namespace lumo
