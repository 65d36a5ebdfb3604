#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <functional>

class QLabel;
class QPainter;

namespace lumo {

class ThemeController;

// A card of the settings page: a header row (icon in the accent, then the title, 17 units, bold)
// and the child below it. Near-black with a faint light border in the dark theme; the theme's card
// colour with a blue-grey border in the light theme.
class SettingsSectionCard final : public QWidget {
    Q_OBJECT

public:
    using IconPainter = std::function<void(QPainter &, const QRectF &, const QColor &)>;

    SettingsSectionCard(const ThemeController &theme, IconPainter icon, QWidget *child, QWidget *parent = nullptr);

    void setTitle(const QString &title);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyPalette();

    const ThemeController &m_theme;
    QLabel *m_title = nullptr;
    QWidget *m_child = nullptr;
};

} // namespace lumo
