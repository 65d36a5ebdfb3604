/*
 * Checks the arithmetic of FlowLayout with boxes whose size hints are fixed, so the expected
 * positions and heights can be worked out by hand. A layout with 14 pixels between items and 6
 * between lines is asked for heightForWidth(), then given a geometry, and the boxes are read back.
 * The cases cover wrapping, a hidden item, contents margins and the height a widget reports for
 * the flow inside it.
 */
#include "ui/flow_layout.h"

#include <QTest>
#include <QWidget>

using namespace lumo;

namespace {

// A box of a fixed size hint, so the arithmetic of the table is exact.
class Box final : public QWidget {
public:
    Box(QSize size, QWidget *parent) : QWidget(parent), m_size(size) { }
    [[nodiscard]] QSize sizeHint() const override { return m_size; }

private:
    QSize m_size;
};

} // namespace

class TestFlowLayout final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Items 60x20, 80x30, 40x10 with 14 between items and 6 between lines.
    void wrapsAtWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("positions");
        QTest::addColumn<int>("height");

        // The items end at 60, 154 and 208, so a width of 208 just holds them; the line is as tall
        // as its tallest item, 30.
        QTest::newRow("all on one line when exactly wide enough")
            << 60 + 14 + 80 + 14 + 40 << QList<QPoint>{{0, 0}, {74, 0}, {168, 0}} << 30;
        // At 207 the last item starts a new line at 30 + 6 = 36, and the height becomes 36 + 10 =
        // 46.
        QTest::newRow("one pixel short moves the last item down")
            << 60 + 14 + 80 + 14 + 40 - 1 << QList<QPoint>{{0, 0}, {74, 0}, {0, 36}} << 46;
        // The second line starts at 20 + 6 = 26 and the third at 26 + 30 + 6 = 62, which ends at
        // 72.
        QTest::newRow("one item per line when narrow") << 80 << QList<QPoint>{{0, 0}, {0, 26}, {0, 62}} << 72;
        QTest::newRow("narrower than an item still one per line, no empty lines")
            << 10 << QList<QPoint>{{0, 0}, {0, 26}, {0, 62}} << 72;
    }

    void wrapsAtWidth()
    {
        QFETCH(int, width);
        QFETCH(QList<QPoint>, positions);
        QFETCH(int, height);

        QWidget parent;
        auto *layout = new FlowLayout(&parent, 14, 6);
        const QList<QSize> sizes{{60, 20}, {80, 30}, {40, 10}};
        QList<Box *> boxes;
        for (const QSize &size : sizes) {
            boxes.append(new Box(size, &parent));
            layout->addWidget(boxes.last());
        }

        QCOMPARE(layout->heightForWidth(width), height);
        layout->setGeometry(QRect(0, 0, width, height));
        for (qsizetype i = 0; i < boxes.size(); ++i) {
            QCOMPARE(boxes[i]->pos(), positions[i]);
            // At width 10 the boxes want more than the line has, so this holds only if the layout
            // narrows them below their size hint.
            QVERIFY2(boxes[i]->width() <= width, "an item is drawn past the right edge");
        }
    }

    void hiddenItemsTakeNoRoom()
    {
        QWidget parent;
        auto *layout = new FlowLayout(&parent, 14, 6);
        auto *first = new Box({60, 20}, &parent);
        auto *hidden = new Box({80, 30}, &parent);
        auto *last = new Box({40, 10}, &parent);
        layout->addWidget(first);
        layout->addWidget(hidden);
        layout->addWidget(last);
        hidden->hide();

        // The hidden box takes its gap and its height with it: one gap of 14 is left, and the line
        // is 20 tall, not 30.
        QCOMPARE(layout->sizeHint(), QSize(60 + 14 + 40, 20));
        QCOMPARE(layout->heightForWidth(60 + 14 + 40), 20);
        layout->setGeometry(QRect(0, 0, 200, 20));
        QCOMPARE(last->pos(), QPoint(74, 0));
    }

    void marginsCount()
    {
        QWidget parent;
        auto *layout = new FlowLayout(&parent, 14, 6);
        layout->setContentsMargins(5, 7, 3, 2);
        auto *box = new Box({60, 20}, &parent);
        layout->addWidget(box);

        QCOMPARE(layout->heightForWidth(100), 7 + 20 + 2);
        QCOMPARE(layout->sizeHint(), QSize(5 + 60 + 3, 7 + 20 + 2));
        // Positions count from the rectangle's corner plus the left and top margins: 10 + 5 = 15
        // and 10 + 7 = 17.
        layout->setGeometry(QRect(10, 10, 100, 29));
        QCOMPARE(box->geometry(), QRect(15, 17, 60, 20));
    }

    // A parent widget's layout must see the height grow when the width shrinks.
    void parentLayoutHonoursHeightForWidth()
    {
        QWidget window;
        auto *inner = new QWidget(&window);
        auto *flow = new FlowLayout(inner, 14, 6);
        for (int i = 0; i < 3; ++i) {
            flow->addWidget(new Box({60, 20}, inner));
        }
        QVERIFY(inner->hasHeightForWidth());
        QCOMPARE(inner->heightForWidth(60 * 3 + 28), 20);
        QCOMPARE(inner->heightForWidth(60), 3 * 20 + 2 * 6);
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flow_layout.moc"
