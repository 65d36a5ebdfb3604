#pragma once

#include <QLayout>
#include <QList>

namespace lumo {

// Lays items out left to right and starts a new line when the next one doesn't fit. Its height
// depends on the width it gets, so parents must honour heightForWidth (box layouts do).
class FlowLayout final : public QLayout {
    Q_OBJECT

public:
    explicit FlowLayout(QWidget *parent = nullptr, int horizontalSpacing = 0, int verticalSpacing = 0);
    ~FlowLayout() override;

    [[nodiscard]] int horizontalSpacing() const { return m_horizontalSpacing; }
    [[nodiscard]] int verticalSpacing() const { return m_verticalSpacing; }
    void setHorizontalSpacing(int spacing);
    void setVerticalSpacing(int spacing);

    void addItem(QLayoutItem *item) override;
    [[nodiscard]] int count() const override { return int(m_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    // One line holding every item: the width the layout would like.
    [[nodiscard]] QSize sizeHint() const override;
    // The widest item: narrower than that, items would be cut.
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (only measures when `apply` is false); returns the height used.
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_horizontalSpacing = 0;
    int m_verticalSpacing = 0;
};

} // namespace lumo
