/*
 * Drives the painted buttons through real windows and synthetic input, and checks what a user or a
 * screen reader would notice: when an action runs, how tall and wide a button gets, and what it is
 * called. Most tests are table driven, with a button kind choosing the class to build. A small
 * framed window supplies a content area that differs from the window, and a minimal checkable
 * button stands in for the checkable controls. Sizes and scales that settle through events or
 * animation are polled, while click counts are compared at once. The last tests cover the helper
 * that replaces a line edit's text.
 */
#include "ui/dialog_action_button.h"
#include "ui/gradient_button.h"
#include "ui/layout_helpers.h"
#include "ui/outlined_action_button.h"
#include "ui/overlay_host.h"
#include "ui/page_action_button.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace lumo;

namespace {

enum class Kind { gradient, outlined, dialog };

// With a null parent the caller must put the button into a layout, which then gives it a parent
// that deletes it.
PaintedButton *makeButton(Kind kind, const QString &label, QWidget *parent)
{
    switch (kind) {
    case Kind::gradient:
        return new GradientButton(label, parent);
    case Kind::outlined:
        return new OutlinedActionButton(label, parent);
    case Kind::dialog:
        return new DialogActionButton(label, false, parent);
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return nullptr;
}

// A main window in miniature: a fixed bar on top (as the title bar) and the content area below, so
// "5 % of the content area" and "5 % of the window" give different heights.
struct FramedWindow {
    static constexpr int kBarHeight = 40;

    // Everything is built under the window, directly or by being added to its layout. Without a
    // host the page goes straight into the frame and host stays null, which contentHeight() uses
    // to tell the two set-ups apart.
    explicit FramedWindow(bool withHost)
    {
        auto *frame = new QVBoxLayout(&window);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->setSpacing(0);
        auto *bar = new QWidget;
        bar->setFixedHeight(kBarHeight);
        frame->addWidget(bar);
        page = new QWidget;
        column = new QVBoxLayout(page);
        if (withHost) {
            host = new OverlayHost;
            host->setContent(page);
            frame->addWidget(host);
        } else {
            frame->addWidget(page);
        }
    }

    // The height the 5 % is taken from. In a window 640 high, the host below the 40 pixel bar has
    // 600, so a button should be 30 high. Without a host the whole window counts, bar included,
    // and the button should be 32 high.
    [[nodiscard]] int contentHeight() const { return host != nullptr ? host->height() : window.height(); }

    // Owns the widgets and layouts that the pointers below refer to, so those must not be deleted
    // separately or used after this struct is gone.
    QWidget window;
    OverlayHost *host = nullptr;
    QWidget *page = nullptr;
    QVBoxLayout *column = nullptr;
};

// A checkable painted button, as rails, chips and segments are: code listens to clicked().
class CheckableChip final : public PaintedButton {
public:
    explicit CheckableChip(QWidget *parent) : PaintedButton(parent)
    {
        setText(QStringLiteral("Pencere"));
        setCheckable(true);
    }

protected:
    // QAbstractButton leaves painting to its subclasses. The tests using this class look at clicks
    // and the checked state, so it draws nothing.
    void paintEvent(QPaintEvent *) override { }
};

// QTest::mouseMove carries no held button on every Qt version; a drag needs one.
void dragTo(QWidget *widget, QPoint pos)
{
    // A move has no button that caused it, hence NoButton, but the left button is listed as held.
    // QAbstractButton ignores moves without that, and its pressed state would not follow the drag.
    QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

} // namespace

class TestButtons final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dialogButtonRunsOnTapOnlyForACompletedPress_data()
    {
        QTest::addColumn<QList<QPoint>>("dragPath"); // relative to the button's centre
        QTest::addColumn<int>("expectedTaps");

        QTest::newRow("press and release inside") << QList<QPoint>{} << 1;
        // 200 pixels below the centre lies outside the button. The release happens at the last
        // point of the path, so this row ends outside, and the next one ends back on the centre
        // and counts as a tap.
        QTest::newRow("drag away and release outside") << QList<QPoint>{{0, 200}} << 0;
        QTest::newRow("drag away and back, release inside") << QList<QPoint>{{0, 200}, {0, 0}} << 1;
    }

    void dialogButtonRunsOnTapOnlyForACompletedPress()
    {
        QFETCH(QList<QPoint>, dragPath);
        QFETCH(int, expectedTaps);

        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new DialogActionButton(QStringLiteral("Evet"), false);
        layout->addWidget(button);
        // Takes up the spare height of the 400 pixel window, so the button does not stretch
        // towards the drag's outside point.
        layout->addStretch();
        window.resize(300, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        int taps = 0;
        // Starts as true, so the later check can pass only if the callback ran and saw the button
        // released.
        bool pressedDuringTap = true;
        button->setOnTap([&] {
            ++taps;
            pressedDuringTap = button->isPressed();
        });

        const QPoint centre = button->rect().center();
        QTest::mousePress(button, Qt::LeftButton, {}, centre);
        QVERIFY(button->isPressed());
        // The scale is animated, so it is polled until it reaches its pressed value instead of
        // being read once.
        QTRY_VERIFY(qFuzzyCompare(button->currentScale(), 0.96));

        QPoint last = centre;
        for (const QPoint &step : dragPath) {
            last = centre + step;
            dragTo(button, last);
        }
        QTest::mouseRelease(button, Qt::LeftButton, {}, last);

        QCOMPARE(taps, expectedTaps);
        if (taps > 0) {
            QVERIFY2(!pressedDuringTap, "pressed must be cleared before onTap runs");
        }
        // Holds for each row, with or without a tap: a cancelled press must also leave the button
        // released and back at full size.
        QVERIFY(!button->isPressed());
        QTRY_VERIFY(qFuzzyCompare(button->currentScale(), 1.0));
    }

    void gradientButtonIsInertWithoutAnAction()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *button = new GradientButton(QStringLiteral("Devam"));
        layout->addWidget(button);
        window.resize(400, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicks(button, &QAbstractButton::clicked);

        // Without an action the button is disabled from the start, so neither the mouse nor the
        // keyboard may produce a click.
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(clicks.count(), 0);

        int runs = 0;
        button->setOnPressed([&] { ++runs; });
        // Setting an action is enough to enable the button; the test makes no setEnabled() call of
        // its own.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);

        // Taking the action away again must not leave the old one callable.
        button->setOnPressed({});
        QVERIFY(!button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(runs, 1);
    }

    void pageButtonHeightFollowsTheContentArea_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("withHost");

        QTest::newRow("gradient, content area below a bar") << Kind::gradient << true;
        QTest::newRow("outlined, content area below a bar") << Kind::outlined << true;
        QTest::newRow("gradient, plain window") << Kind::gradient << false;
        QTest::newRow("outlined, plain window") << Kind::outlined << false;
    }

    void pageButtonHeightFollowsTheContentArea()
    {
        QFETCH(Kind, kind);
        QFETCH(bool, withHost);

        FramedWindow framed(withHost);
        // Added after construction: the button must pick up the area it lands in.
        PaintedButton *button = makeButton(kind, QStringLiteral("Baglan"), nullptr);
        framed.column->addWidget(button);
        framed.column->addStretch();
        framed.window.resize(800, 640);
        framed.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&framed.window));
        QTRY_COMPARE(button->height(), qRound(framed.contentHeight() * 0.05));

        framed.window.resize(800, 1040);
        // Makes sure the window really got the new height. If it had been held smaller, the
        // comparison below could still pass without testing the growth.
        QTRY_COMPARE(framed.window.height(), 1040);
        QTRY_COMPARE(button->height(), qRound(framed.contentHeight() * 0.05));
        // The first size gives 30 or 32 and the second 50 or 52, so a button that kept its old
        // height, or was capped at 45, fails here.
        QVERIFY(button->height() > 45);
    }

    void accessibleNameIsTheLabel_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("gradient") << Kind::gradient;
        QTest::newRow("outlined") << Kind::outlined;
        QTest::newRow("dialog") << Kind::dialog;
    }

    void accessibleNameIsTheLabel()
    {
        QFETCH(Kind, kind);
        QWidget window;
        // Letters outside ASCII show that the name reaches accessibility exactly as it was given.
        const QString label = QStringLiteral("Paylaşımı Durdur");
        PaintedButton *button = makeButton(kind, label, &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The interface belongs to the accessibility framework's cache and must not be deleted
        // here.
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), label);
    }

    // However it is activated, a checkable button reports a click and goes through its own check
    // logic (a screen reader's "Toggle" must not flip the state behind the code's back).
    void checkableButtonClicksForEveryActivation_data()
    {
        QTest::addColumn<QString>("activation");
        QTest::newRow("mouse") << QStringLiteral("mouse");
        QTest::newRow("space key") << QStringLiteral("space");
        QTest::newRow("accessibility toggle") << QAccessibleActionInterface::toggleAction();
        QTest::newRow("accessibility press") << QAccessibleActionInterface::pressAction();
    }

    void checkableButtonClicksForEveryActivation()
    {
        QFETCH(QString, activation);
        QWidget window;
        auto *chip = new CheckableChip(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy clicked(chip, &QAbstractButton::clicked);
        // "mouse" and "space" are this table's own words. Any other value is itself the name of an
        // accessibility action and is handed on unchanged to doAction().
        if (activation == QLatin1String("mouse")) {
            QTest::mouseClick(chip, Qt::LeftButton);
        } else if (activation == QLatin1String("space")) {
            chip->setFocus();
            QTest::keyClick(chip, Qt::Key_Space);
        } else {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(chip);
            QVERIFY(accessible->actionInterface() != nullptr);
            QVERIFY(accessible->actionInterface()->actionNames().contains(activation));
            accessible->actionInterface()->doAction(activation);
        }
        // One click and a checked state are needed together. Flipping the state directly would
        // leave the count at 0, and toggling twice would leave the button unchecked.
        QCOMPARE(clicked.count(), 1);
        QVERIFY(chip->isChecked());
        // The state told to a screen reader must agree with the button's own.
        QVERIFY(QAccessible::queryAccessibleInterface(chip)->state().checked);
    }

    // A layout short of room never cuts a button's label: the button keeps the width its label
    // needs and the layout asks for it as its minimum.
    void buttonsKeepRoomForTheirLabel_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("gradient") << Kind::gradient << QStringLiteral("Cihaz Ekle");
        QTest::newRow("outlined") << Kind::outlined << QStringLiteral("Izleyiciyi Ac");
        QTest::newRow("dialog") << Kind::dialog << QStringLiteral("Sadece indirme sayfası");
        QTest::newRow("dialog, Turkish capital") << Kind::dialog << QStringLiteral("İndirme sayfasını aç");
    }

    void buttonsKeepRoomForTheirLabel()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, label);
        QWidget window;
        auto *row = new QHBoxLayout(&window);
        // Absorbs spare width, so the buttons are not widened beyond what they ask for when there
        // is room.
        row->addStretch(1);
        PaintedButton *button = makeButton(kind, label, &window);
        row->addWidget(button);
        // A second button competes for the width. Together they want more than the 120 pixels
        // asked for below.
        row->addWidget(makeButton(kind, QStringLiteral("Evet, güncelle"), &window));
        window.resize(120, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Gradient and outlined buttons share a base class that reports the label, while the
        // dialog button has its own accessor. The casts are unchecked, so kind must be the value
        // the button was made with.
        const auto shown = [button, kind] {
            return kind == Kind::dialog ? static_cast<DialogActionButton *>(button)->shownLabel()
                                        : static_cast<PageActionButton *>(button)->shownLabel();
        };
        // Given only its minimum, the whole label still shows.
        window.resize(window.minimumSizeHint().width(), 100);
        // First waits until the button is really down to its minimum. Comparing the label earlier
        // could pass while the button still had width to spare.
        QTRY_COMPARE(button->width(), button->minimumSizeHint().width());
        QCOMPARE(shown(), label);
        // A window held narrower than that can't squeeze the button below its minimum.
        QVERIFY(window.minimumSizeHint().width() >= button->minimumSizeHint().width());
    }

    void setFieldTextReplacesContentAndSelection_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("selectionStart");
        QTest::addColumn<int>("selectionLength");
        QTest::addColumn<QString>("after");

        QTest::newRow("partial selection") << QStringLiteral("hello world") << 0 << 5 << QStringLiteral("1 234 567");
        QTest::newRow("everything selected") << QStringLiteral("abc") << 0 << 3 << QStringLiteral("xyz");
        // Selects the two characters from index 2, "ke", and then sets an empty text. All of
        // "token" must go, not just the selected part.
        QTest::newRow("cleared to empty") << QStringLiteral("token") << 2 << 2 << QString();
    }

    void setFieldTextReplacesContentAndSelection()
    {
        QFETCH(QString, before);
        QFETCH(int, selectionStart);
        QFETCH(int, selectionLength);
        QFETCH(QString, after);

        QLineEdit field(before);
        field.setSelection(selectionStart, selectionLength);
        // Without a selection to begin with, the final check that none is left would prove
        // nothing.
        QVERIFY(field.hasSelectedText());

        setFieldText(&field, after);

        QCOMPARE(field.text(), after);
        QVERIFY(!field.hasSelectedText());
    }

    // Has no result to compare; it passes if the call returns without crashing.
    void nullFieldIsIgnored() { setFieldText(nullptr, QStringLiteral("x")); }
};

QTEST_MAIN(TestButtons)
#include "tst_buttons.moc"
