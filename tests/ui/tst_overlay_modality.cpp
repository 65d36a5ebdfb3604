/*
 * Checks how dialogs in an OverlayHost share the window, the keyboard and the mouse, and where
 * toasts land. A dialog is a route, the barrier over the content area, that holds a card; it is
 * inserted into the host, opened, and closed through finish(), after which the tests wait for the
 * route to be deleted. Its layer decides whether it waits, opens on top or opens below. Tests
 * about what lies behind a dialog use a framed window with a page and a footer. Checks of the
 * focus need an active window, so those tests start with showActive().
 */
#include "core/preferences.h"
#include "platform/notifications/fake/fake_desktop_notifier.h"
#include "support/await.h"
#include "support/dialog_window.h"
#include "ui/dialog_action_button.h"
#include "ui/dialog_card_widget.h"
#include "ui/overlay_dialog.h"
#include "ui/overlay_host.h"
#include "ui/toast_service.h"
#include "ui/toast_view.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using lumo::test::DialogWindow;

// These let the enums travel through the QVariant-based data columns of QTest; the macro has to
// stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(lumo::DialogLayer)
Q_DECLARE_METATYPE(lumo::ToastPlacement)

namespace {

// A card with a field and two buttons, like most dialogs of the app.
class TestCard final : public DialogCardWidget {
public:
    // The controls are created in the order field, first, second, and Tab follows the order of
    // creation; the focus tests count on it.
    explicit TestCard(const QString &name)
    {
        setObjectName(name);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        field = new QLineEdit(this);
        field->setObjectName(name + QStringLiteral("Field"));
        first = new DialogActionButton(QStringLiteral("Vazgec"), true, this);
        second = new DialogActionButton(QStringLiteral("Tamam"), false, this);
        column->addWidget(field);
        column->addWidget(first);
        column->addWidget(second);
    }

    QLineEdit *field = nullptr;
    DialogActionButton *first = nullptr;
    DialogActionButton *second = nullptr;
};

// The guarded pointer turns null once the route is deleted, which is how the tests see that a
// dialog is gone. The card goes with its route but its plain pointer is not cleared, so it must
// not be used after that.
struct Opened {
    QPointer<OverlayDialogRoute> route;
    TestCard *card = nullptr;
};

// Opens a dialog the way every dialog of the app does: into the host, then open().
Opened openDialog(OverlayHost *host, const QString &name, DialogLayer layer = DialogLayer::page, bool focusField = true)
{
    auto *card = new TestCard(name);
    OverlayDialogBehaviour behaviour;
    behaviour.layer = layer;
    auto *route = new OverlayDialogRoute(card, behaviour, [] {});
    route->setObjectName(name + QStringLiteral("Barrier"));
    // Escape arrives here as a request; finish() is what closes the route. The route is also the
    // context object, so the connection ends with it.
    QObject::connect(route, &OverlayDialogRoute::dismissRequested, route, [route] { route->finish([] {}); });
    QObject::connect(card->second, &QAbstractButton::clicked, route, [route] { route->finish([] {}); });
    host->insert(route, OverlayFit::fill);
    // With null no control is preselected, and the focus goes to the route itself.
    route->open(focusField ? card->field : nullptr);
    return {route, card};
}

// The last entry of the host is the topmost one. Visibility is checked too, since a dialog that
// waits its turn is hidden.
bool isOnTop(const DialogWindow &w, const Opened &dialog)
{
    const QList<QWidget *> entries = w.host->entries();
    return !entries.isEmpty() && entries.last() == dialog.route && dialog.route->isVisible();
}

// A window like the main one: a page with a button and a field in the content area, a footer
// with a link below it that the frame registers as inert while a dialog is open.
struct FramedWindow {
    // Host and footer are siblings in the column, so a barrier that fills the host does not cover
    // the footer; that is why the footer is registered separately at the end.
    FramedWindow()
    {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        host = new OverlayHost;
        host->setToastService(test::windowToasts());
        auto *page = new QWidget;
        auto *pageColumn = new QVBoxLayout(page);
        pageField = new QLineEdit(page);
        pageButton = new QPushButton(QStringLiteral("Paylasimi Baslat"), page);
        pageColumn->addWidget(pageField);
        pageColumn->addWidget(pageButton);
        pageColumn->addStretch();
        host->setContent(page);
        footer = new QWidget;
        footer->setFixedHeight(40);
        auto *footerRow = new QVBoxLayout(footer);
        footerLink = new QPushButton(QStringLiteral("Gizlilik"), footer);
        footerRow->addWidget(footerLink);
        column->addWidget(host, 1);
        column->addWidget(footer);
        host->addInertWhileModal(footer);
        window.resize(900, 700);
    }

    [[nodiscard]] bool showActive()
    {
        window.show();
        // Qt gives the keyboard focus to widgets of the active window, so activation is requested
        // and awaited; without it focusWidget() may stay null.
        QApplication::setActiveWindow(&window);
        return QTest::qWaitForWindowActive(&window);
    }

    QWidget window;
    OverlayHost *host = nullptr;
    QLineEdit *pageField = nullptr;
    QPushButton *pageButton = nullptr;
    QWidget *footer = nullptr;
    QPushButton *footerLink = nullptr;
};

} // namespace

// How dialogs share a window: one page dialog at a time, update overlays above them and the
// mandatory prompt above everything; the page below is inert and the keyboard stays in the top
// dialog until it closes, then goes back where it was.
class TestOverlayModality final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondPageDialogWaitsItsTurn_data()
    {
        QTest::addColumn<QString>("closeWith");
        QTest::newRow("Escape closes the top, then the next") << QStringLiteral("escape");
        QTest::newRow("a button closes the top, then the next") << QStringLiteral("button");
    }

    void secondPageDialogWaitsItsTurn()
    {
        QFETCH(QString, closeWith);

        DialogWindow w;
        QVERIFY(w.showActive());
        const Opened first = openDialog(w.host, QStringLiteral("first"));
        const Opened second = openDialog(w.host, QStringLiteral("second"));

        QVERIFY(isOnTop(w, first));
        QVERIFY2(!second.route->isVisible(), "a second dialog opened on top of the first");
        // The second dialog is already in the host's queue: opened, but hidden until the first has
        // gone.
        QCOMPARE(w.host->waitingDialogs(), QList<OverlayDialogRoute *>{second.route});
        QTRY_COMPARE(QApplication::focusWidget(), first.card->field);

        // Runs the same steps twice. In the second round the first check waits for the queued
        // dialog to appear by itself, since nothing here opens it again.
        for (const Opened &dialog : {first, second}) {
            QTRY_VERIFY(dialog.route->isVisible());
            QTRY_VERIFY(dialog.card->isAncestorOf(QApplication::focusWidget()));
            if (closeWith == QLatin1String("escape")) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                QTest::mouseClick(dialog.card->second, Qt::LeftButton);
            }
            QTRY_VERIFY(dialog.route.isNull());
        }
        QVERIFY(w.closed());
        QTRY_VERIFY(w.field->hasFocus() || QApplication::focusWidget() == nullptr ||
                    !QApplication::focusWidget()->inherits("lumo::OverlayDialogRoute"));
    }

    void updateOverlaysStackAboveAndMandatoryStaysOnTop_data()
    {
        QTest::addColumn<DialogLayer>("firstLayer");
        QTest::addColumn<DialogLayer>("secondLayer");
        QTest::addColumn<bool>("secondOnTop");
        QTest::addColumn<bool>("secondWaits");

        QTest::newRow("update overlay opens above a page dialog")
            << DialogLayer::page << DialogLayer::update << true << false;
        QTest::newRow("mandatory prompt opens above a page dialog")
            << DialogLayer::page << DialogLayer::mandatory << true << false;
        // Here the later dialog neither shows nor takes the focus: it waits until the prompt has
        // closed.
        QTest::newRow("page dialog waits behind the mandatory prompt")
            << DialogLayer::mandatory << DialogLayer::page << false << true;
        // An update overlay does not wait: it is visible at once, yet the prompt above it keeps
        // the focus and stays the active dialog.
        QTest::newRow("update notice opens below the mandatory prompt")
            << DialogLayer::mandatory << DialogLayer::update << false << false;
    }

    void updateOverlaysStackAboveAndMandatoryStaysOnTop()
    {
        QFETCH(DialogLayer, firstLayer);
        QFETCH(DialogLayer, secondLayer);
        QFETCH(bool, secondOnTop);
        QFETCH(bool, secondWaits);

        DialogWindow w;
        QVERIFY(w.showActive());
        const Opened first = openDialog(w.host, QStringLiteral("first"), firstLayer);
        // The first dialog must hold the focus before the second one opens, or the check further
        // down could not tell a focus that was kept from one that came late.
        QTRY_COMPARE(QApplication::focusWidget(), first.card->field);
        const Opened second = openDialog(w.host, QStringLiteral("second"), secondLayer);

        const Opened &top = secondOnTop ? second : first;
        QVERIFY(isOnTop(w, top));
        QCOMPARE(w.host->activeDialog(), top.route.data());
        QCOMPARE(second.route->isVisible(), !secondWaits);
        QTRY_COMPARE(QApplication::focusWidget(), top.card->field);

        // The one on top closes: the focus goes into the other one, wherever it stood.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        const Opened &other = secondOnTop ? first : second;
        QTRY_VERIFY(other.route->isVisible());
        QTRY_COMPARE(w.host->activeDialog(), other.route.data());
        QTRY_VERIFY(other.card->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(w.closed());
    }

    void tabStaysInsideTheDialog_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<bool>("focusField");
        QTest::newRow("Tab") << false << true;
        QTest::newRow("Shift+Tab") << true << true;
        QTest::newRow("Tab from a dialog that preselects nothing") << false << false;
    }

    void tabStaysInsideTheDialog()
    {
        QFETCH(bool, backwards);
        QFETCH(bool, focusField);

        FramedWindow w;
        QVERIFY(w.showActive());
        w.pageField->setFocus();
        const Opened dialog = openDialog(w.host, QStringLiteral("dialog"), DialogLayer::page, focusField);
        QTRY_VERIFY(dialog.route->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == dialog.route);

        QSet<QWidget *> visited;
        // Eight presses make more than two rounds of the three controls: from the field, Tab
        // reaches first, second, field, first, second, field, first, second. A leak at either end
        // of the chain therefore shows.
        for (int press = 0; press < 8; ++press) {
            // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the backward case
            // sends both.
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget *focused = QApplication::focusWidget();
            // isAncestorOf() is false for null and for the route, so a lost focus and one that
            // rests on the barrier between two controls both fail here.
            QVERIFY2(dialog.card->isAncestorOf(focused),
                     qPrintable(QStringLiteral("focus left the dialog for ") +
                                (focused != nullptr ? focused->metaObject()->className() : "nothing")));
            visited.insert(focused);
        }
        // Staying inside is not enough: a Tab that never moved the focus would pass the loop, so
        // all three controls must have been reached.
        QCOMPARE(visited, (QSet<QWidget *>{dialog.card->field, dialog.card->first, dialog.card->second}));
    }

    void focusTakenByThePageComesBack()
    {
        FramedWindow w;
        QVERIFY(w.showActive());
        const Opened dialog = openDialog(w.host, QStringLiteral("dialog"));
        QTRY_COMPARE(QApplication::focusWidget(), dialog.card->field);
        // Moves off the field, which is focused on opening, so that the check below tells the last
        // focused control from the initial one.
        QTest::keyClick(dialog.card->field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.card->first);

        // Something behind the dialog grabs the focus (a page that just loaded, say).
        w.pageButton->setFocus(Qt::OtherFocusReason);
        // Compared without waiting: the focus has to be back by the time setFocus() returns.
        QCOMPARE(QApplication::focusWidget(), dialog.card->first);
        QSignalSpy clicks(w.pageButton, &QAbstractButton::clicked);
        // Both keys can press a focused button. Here they go to the card's first button, which has
        // no handler, so the dialog stays open for the second key.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(clicks.count(), 0);
    }

    void focusReturnsToTheOpener_data()
    {
        QTest::addColumn<bool>("nested");
        QTest::newRow("page dialog closes: back to the page") << false;
        QTest::newRow("update overlay closes: back into the dialog below") << true;
    }

    void focusReturnsToTheOpener()
    {
        QFETCH(bool, nested);

        FramedWindow w;
        QVERIFY(w.showActive());
        w.pageButton->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(w.pageButton->hasFocus());
        const Opened dialog = openDialog(w.host, QStringLiteral("dialog"));
        QTRY_COMPARE(QApplication::focusWidget(), dialog.card->field);
        QTest::keyClick(dialog.card->field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.card->first);
        if (nested) {
            // Opened with nothing preselected, so the focus rests on the notice's route before it
            // closes. Afterwards it must be on the button reached by Tab, not on the field where
            // the dialog started.
            const Opened notice = openDialog(w.host, QStringLiteral("notice"), DialogLayer::update, false);
            QTRY_COMPARE(QApplication::focusWidget(), notice.route.data());
            QTest::mouseClick(notice.card->second, Qt::LeftButton);
            QTRY_VERIFY(notice.route.isNull());
            QCOMPARE(QApplication::focusWidget(), dialog.card->first);
            return;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(dialog.route.isNull());
        QCOMPARE(QApplication::focusWidget(), w.pageButton);
    }

    void pageAndFooterTakeNoClicks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("page button under the barrier") << QStringLiteral("page");
        QTest::newRow("footer link outside the content area") << QStringLiteral("footer");
    }

    void pageAndFooterTakeNoClicks()
    {
        QFETCH(QString, target);

        FramedWindow w;
        QVERIFY(w.showActive());
        QPushButton *button = target == QLatin1String("page") ? w.pageButton : w.footerLink;
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        Opened dialog;
        {
            // Not a mandatory-looking dialog: the barrier would close on a click beside the card,
            // but even that click must not reach what lies behind.
            auto *card = new TestCard(QStringLiteral("dialog"));
            OverlayDialogBehaviour behaviour;
            behaviour.barrierDismisses = false;
            // Built by hand because openDialog() has no parameter for barrierDismisses; its
            // closing handlers are not connected either, so finish() is called directly below.
            auto *route = new OverlayDialogRoute(card, behaviour, [] {});
            w.host->insert(route, OverlayFit::fill);
            route->open(card->field);
            dialog = {route, card};
        }
        // The entrance transition must be over, so that the hit test below sees the dialog in its
        // final state.
        QTRY_COMPARE(dialog.route->progress(), 1.0);

        const QPoint centre = button->rect().center();
        // A click sent straight to the button would skip whatever lies over it. childAt() finds
        // the widget that is really under the pointer, and that one gets the click.
        QWidget *hit = w.window.childAt(button->mapTo(&w.window, centre));
        QVERIFY2(hit != button, "the control behind the dialog is still under the pointer");
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&w.window, button->mapTo(&w.window, centre)));
        QCOMPARE(clicks.count(), 0);
        QVERIFY(dialog.card->isAncestorOf(QApplication::focusWidget()));

        // Closed: the same click reaches the control again.
        dialog.route->finish([] {});
        QTRY_VERIFY(dialog.route.isNull());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
    }

    void barrierFollowsTheWindow()
    {
        DialogWindow w;
        QVERIFY(w.show());
        const Opened dialog = openDialog(w.host, QStringLiteral("dialog"));
        QCOMPARE(dialog.route->geometry(), w.host->rect());
        w.window->resize(1600, 1000);
        QTRY_VERIFY(w.host->width() == 1600 && w.host->height() > 900);
        QCOMPARE(dialog.route->geometry(), w.host->rect());
        // QRect::center() works in whole pixels, so two rectangles with the same centre can differ
        // by one.
        QVERIFY(std::abs(dialog.card->geometry().center().x() - w.host->rect().center().x()) <= 1);
    }

    void toastsKeepClearOfMarkedBars_data()
    {
        QTest::addColumn<ToastPlacement>("placement");
        QTest::addColumn<bool>("barAtTop");
        QTest::newRow("top right, title bar with buttons at the top") << ToastPlacement::topRight << true;
        QTest::newRow("bottom right, tool row at the bottom") << ToastPlacement::bottomRight << false;
    }

    void toastsKeepClearOfMarkedBars()
    {
        QFETCH(ToastPlacement, placement);
        QFETCH(bool, barAtTop);

        QWidget window;
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        auto *bar = new QWidget;
        bar->setFixedHeight(56);
        if (!barAtTop) {
            column->addStretch();
        }
        column->addWidget(bar);
        if (barAtTop) {
            column->addStretch();
        }
        OverlayHost::keepToastsClearOf(bar);
        OverlayHost *host = test::buildOverlayWindow(window, page);
        auto toasts = std::make_shared<ToastService>(
            Preferences::openDefault(), std::make_unique<platform::FakeDesktopNotifier>(),
            [placement]() -> QCoro::Task<std::optional<QString>> { co_return ToastService::storedText(placement); });
        // Loads the placement of the row before a toast is shown, since the toast is placed by it.
        test::await(toasts->ensureToastPlacementLoaded());
        host->setToastService(toasts);
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        showToast(page, QStringLiteral("1 234 567 baglandi!"), ToastType::success);
        const QList<ToastView *> shown = toasts->liveToasts();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->placement(), placement);
        // Takes the place where the card comes to rest, so there is no need to wait for its
        // entrance.
        const QRect card = shown.first()->restingCardGeometry();
        // Maps the bar into the host, so that it can be compared with the card in the same
        // coordinates.
        const QRect barArea(bar->mapTo(host, QPoint()), bar->size());
        QVERIFY2(!card.intersects(barArea), "the toast covers the bar");
        // QRect::bottom() is the last row inside: a bar 56 tall at 0 has its bottom at 55, so a
        // card that starts at 56 passes.
        QVERIFY(barAtTop ? card.top() >= barArea.bottom() : card.bottom() <= barArea.top());
        // The gap is bounded as well, since a toast far from its corner would also clear the bar.
        QVERIFY(std::abs(barAtTop ? card.top() - barArea.bottom() : barArea.top() - card.bottom()) < 24);
    }
};

QTEST_MAIN(TestOverlayModality)
#include "tst_overlay_modality.moc"
