/*
 * Opens confirmation dialogs over a test window and checks the answer each one yields, along with
 * its texts, colours, queueing and keyboard focus. Showing a dialog returns a task at once; the
 * tests then act on the view as a user would and await the task for true, false or none. Tests of
 * texts and colours build the view alone, without a window. Others destroy the window while
 * dialogs are open or queued, because a caller waiting for an answer must not be left hanging.
 */
#include "ui/confirm_dialog.h"
#include "ui/dialog_action_button.h"
#include "ui/overlay_host.h"
#include "support/await.h"
#include "support/dialog_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace lumo;

using lumo::test::DialogWindow;

namespace {

enum class Answer { confirmButton, cancelButton, besideTheCard, escapeKey };

// -1 for none, so the tables can hold the expected outcome.
int code(const std::optional<bool> &answer)
{
    // Keeps a refusal apart from no answer: cancelling gives 0, dismissing gives -1.
    return answer ? int(*answer) : -1;
}

// Leaves the cancel label at its default. Being destructive, these options also make the cancel
// button the one focused first.
ConfirmDialogOptions stopShareOptions()
{
    ConfirmDialogOptions options;
    options.title = QStringLiteral("Paylasimi Durdur");
    options.message = QStringLiteral("Ekran paylasimini durdurmak istediginizden emin misiniz?");
    options.confirmLabel = QStringLiteral("Evet, Durdur");
    options.destructive = true;
    return options;
}

} // namespace

class TestConfirmDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void yieldsTheAnswerOfHowItWasClosed_data()
    {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("expected");

        QTest::newRow("confirm button: true") << Answer::confirmButton << 1;
        QTest::newRow("cancel button: false") << Answer::cancelButton << 0;
        QTest::newRow("click beside the card: none") << Answer::besideTheCard << -1;
        QTest::newRow("Escape: none") << Answer::escapeKey << -1;
    }

    void yieldsTheAnswerOfHowItWasClosed()
    {
        QFETCH(Answer, answer);
        QFETCH(int, expected);

        DialogWindow w;
        QVERIFY(w.show());
        // The view exists as soon as the call returns, so it can be fetched without running the
        // event loop.
        auto task = showConfirmDialog(w.field, stopShareOptions());
        ConfirmDialogView *view = w.top<ConfirmDialogView>();
        QVERIFY(view);
        QWidget *barrier = view->parentWidget();
        // The view's parent is the barrier, which must cover the whole host, or clicks beside the
        // card could reach the page underneath.
        QCOMPARE(barrier->geometry(), w.host->rect());
        QCOMPARE(barrier->accessibleName(), QStringLiteral("dismiss"));

        switch (answer) {
        case Answer::confirmButton:
            QTest::mouseClick(view->confirmButton(), Qt::LeftButton);
            break;
        case Answer::cancelButton:
            QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
            break;
        case Answer::besideTheCard:
            // Guards the click below: if the card ever grew to cover this point, the row would no
            // longer test the barrier. Both use the barrier's coordinates.
            QVERIFY(!view->geometry().contains(QPoint(5, 5)));
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
            break;
        case Answer::escapeKey:
            // Sent to the confirm button on purpose: Escape must dismiss the dialog even from
            // there and must not count as a yes.
            QTest::keyClick(view->confirmButton(), Qt::Key_Escape);
            break;
        }

        QCOMPARE(code(test::await(std::move(task))), expected);
        // The entry may leave the host after the answer has arrived, once the exit transition is
        // over, so this is polled.
        QTRY_VERIFY(w.host->entries().isEmpty());
    }

    void clicksOnTheCardItselfKeepItOpen()
    {
        DialogWindow w;
        QVERIFY(w.show());
        auto task = showConfirmDialog(w.field, stopShareOptions());
        ConfirmDialogView *view = w.top<ConfirmDialogView>();
        QVERIFY(view);

        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(8, 8));
        // Pressed on the card, released beside it: still not a click on the barrier.
        QTest::mousePress(view, Qt::LeftButton, {}, QPoint(8, 8));
        // The position is relative to the card, so it lies up and to the left of it, over the
        // barrier. The release still goes to the card, as it does for a real mouse that was
        // pressed there.
        QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(-20, -20));
        QTest::qWait(400); // longer than the exit transition would take
        // That nothing happens can't be polled for, so the test waits a fixed time and then looks.
        QVERIFY(!task.isReady());
        QCOMPARE(w.host->entries().size(), 1);

        // The dialog must still work after the ignored clicks, and answering it finishes the task
        // before the window goes.
        QTest::mouseClick(view->cancelButton(), Qt::LeftButton);
        QCOMPARE(code(test::await(std::move(task))), 0);
    }

    void showsTheGivenTexts_data()
    {
        QTest::addColumn<QString>("cancelLabel"); // empty: left at its default
        QTest::addColumn<QString>("expectedCancel");
        QTest::addColumn<QString>("confirmLabel");

        QTest::newRow("default cancel label")
            << QString() << QStringLiteral("Vazgec") << QStringLiteral("Evet, Durdur");
        QTest::newRow("recording consent labels")
            << QStringLiteral("Hayir") << QStringLiteral("Hayir") << QStringLiteral("Evet");
    }

    void showsTheGivenTexts()
    {
        QFETCH(QString, cancelLabel);
        QFETCH(QString, expectedCancel);
        QFETCH(QString, confirmLabel);

        ConfirmDialogOptions options;
        options.title = QStringLiteral("Kayit Onayi");
        options.message = QStringLiteral("Karsi taraf <b>kayit</b> istiyor.\nOnayliyor musunuz?");
        options.confirmLabel = confirmLabel;
        // An empty column leaves the option untouched, so the first row tests the default "Vazgec"
        // and not an empty label.
        if (!cancelLabel.isEmpty()) {
            options.cancelLabel = cancelLabel;
        }
        // The view can be built from its options alone, so neither a host nor a window is needed
        // to read its texts.
        const ConfirmDialogView view(options);

        QCOMPARE(view.cancelButton()->text(), expectedCancel);
        QCOMPARE(view.confirmButton()->text(), confirmLabel);
        QVERIFY(view.cancelButton()->isPlain());
        QVERIFY(!view.confirmButton()->isPlain());
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("confirmDialogTitle"))->text(), options.title);
        // The message is text, never markup: its tags must show as written.
        auto *message = view.findChild<QLabel *>(QStringLiteral("confirmDialogMessage"));
        // The label's text holds the tags in escaped form, <b> as &lt;b&gt;, so they are displayed
        // and not applied. Only this part is compared, which leaves the rest of the label's
        // formatting free.
        QVERIFY(message->text().contains(QStringLiteral("&lt;b&gt;kayit&lt;/b&gt;")));
        // The accessible name is the plain message, unescaped and with its line break, so a screen
        // reader does not read out entities.
        QCOMPARE(message->accessibleName(), options.message);
    }

    void accentFollowsDestructive_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<QColor>("accent");
        QTest::addColumn<QColor>("confirmFrom");
        QTest::addColumn<QColor>("confirmTo");

        // In both rows the accent is also the colour the confirm button's gradient starts from.
        QTest::newRow("destructive: red") << true << QColor(0xEF4444) << QColor(0xEF4444) << QColor(0xDC2626);
        QTest::newRow("not destructive: orange-red")
            << false << QColor(0xF9443A) << QColor(0xF9443A) << QColor(0xFA5F31);
    }

    void accentFollowsDestructive()
    {
        QFETCH(bool, destructive);
        QFETCH(QColor, accent);
        QFETCH(QColor, confirmFrom);
        QFETCH(QColor, confirmTo);

        // The colours are checked twice: as chosen by the function, and below as used by the
        // view's confirm button. A view with colours of its own would fail the second check.
        const ConfirmDialogAccent chosen = confirmDialogAccent(destructive);
        QCOMPARE(chosen.accent, accent);
        QCOMPARE(chosen.confirmFrom, confirmFrom);
        QCOMPARE(chosen.confirmTo, confirmTo);

        ConfirmDialogOptions options = stopShareOptions();
        options.destructive = destructive;
        const ConfirmDialogView view(options);
        QCOMPARE(view.confirmButton()->gradientColours(), std::pair(confirmFrom, confirmTo));
    }

    void closingTheWindowStillAnswers_data()
    {
        QTest::addColumn<bool>("confirmFirst");
        QTest::addColumn<int>("expected");

        QTest::newRow("while open: none") << false << -1;
        QTest::newRow("during the exit after confirm: true") << true << 1;
    }

    void closingTheWindowStillAnswers()
    {
        QFETCH(bool, confirmFirst);
        QFETCH(int, expected);

        // Held by pointer so that the window can be destroyed in mid-test while the task lives on.
        auto w = std::make_unique<DialogWindow>();
        QVERIFY(w->show());
        auto task = showConfirmDialog(w->field, stopShareOptions());
        QVERIFY(w->top<ConfirmDialogView>());
        if (confirmFirst) {
            // No event loop runs between this click and the destruction, so the window goes while
            // the dialog is still closing. The answer already given must survive that.
            QTest::mouseClick(w->top<ConfirmDialogView>()->confirmButton(), Qt::LeftButton);
        }
        w.reset();

        // Polled first, so a task that never finishes fails here instead of blocking the await
        // below.
        QTRY_VERIFY(task.isReady());
        QCOMPARE(code(test::await(std::move(task))), expected);
    }

    void secondDialogWaitsAndEachGetsItsOwnAnswer()
    {
        DialogWindow w;
        QVERIFY(w.show());
        auto first = showConfirmDialog(w.field, stopShareOptions());
        ConfirmDialogView *firstView = w.top<ConfirmDialogView>();
        ConfirmDialogOptions second = stopShareOptions();
        second.title = QStringLiteral("Kayit Onayi");
        auto secondTask = showConfirmDialog(w.field, second);
        // One question at a time: the second waits behind the first instead of hiding it.
        QCOMPARE(w.top<ConfirmDialogView>(), firstView);
        QCOMPARE(w.host->entries().size(), 1);

        QTest::mouseClick(firstView->confirmButton(), Qt::LeftButton);
        QCOMPARE(code(test::await(std::move(first))), 1);
        // Answering the first dialog must not answer the one waiting behind it.
        QVERIFY(!secondTask.isReady());
        // There may be a moment with no dialog at all between the two, hence the null check. The
        // first view may be gone by now, so its pointer is compared but not followed.
        QTRY_VERIFY(w.top<ConfirmDialogView>() != nullptr && w.top<ConfirmDialogView>() != firstView);
        ConfirmDialogView *secondView = w.top<ConfirmDialogView>();
        QCOMPARE(secondView->options().title, QStringLiteral("Kayit Onayi"));

        QTest::mouseClick(secondView->cancelButton(), Qt::LeftButton);
        QCOMPARE(code(test::await(std::move(secondTask))), 0);
    }

    void aWaitingDialogClosedBeforeItsTurnStillAnswers()
    {
        auto w = std::make_unique<DialogWindow>();
        QVERIFY(w->show());
        auto first = showConfirmDialog(w->field, stopShareOptions());
        // This dialog is still queued and has no view when the window goes, yet its task must end
        // with none just like the visible one.
        auto second = showConfirmDialog(w->field, stopShareOptions());
        w.reset();
        QTRY_VERIFY(first.isReady() && second.isReady());
        QCOMPARE(code(test::await(std::move(first))), -1);
        QCOMPARE(code(test::await(std::move(second))), -1);
    }

    void keyboardFocusStaysOnTheButtonsAndReturnsAfterwards_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("cancelFirst");
        QTest::newRow("destructive: a stray Enter cancels") << true << true;
        QTest::newRow("harmless: the answer is preselected") << false << false;
    }

    void keyboardFocusStaysOnTheButtonsAndReturnsAfterwards()
    {
        QFETCH(bool, destructive);
        QFETCH(bool, cancelFirst);

        DialogWindow w;
        QVERIFY(w.show());
        // A widget gets keyboard focus only in an active window, so the focus checks below depend
        // on this.
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window));
        // Gives the focus a known place to return to once the dialog has closed.
        w.field->setFocus();
        QTRY_VERIFY(w.field->hasFocus());

        ConfirmDialogOptions options = stopShareOptions();
        options.destructive = destructive;
        auto task = showConfirmDialog(w.field, options);
        ConfirmDialogView *view = w.top<ConfirmDialogView>();
        QVERIFY(view);
        QWidget *initial = cancelFirst ? view->cancelButton() : view->confirmButton();
        QWidget *other = cancelFirst ? view->confirmButton() : view->cancelButton();
        QTRY_COMPARE(QApplication::focusWidget(), initial);

        // With two buttons, two Tabs must lead back to the start; a focus that escaped to the
        // field behind would break the cycle. Backtab is checked in the same way. Keys go to
        // whichever widget has the focus, as real typing would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), other);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), initial);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), other);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), initial);

        // Space presses the focused button, so the answer shows which one was preselected: 0 for
        // cancel in the destructive row, 1 for confirm in the other.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(code(test::await(std::move(task))), cancelFirst ? 0 : 1);
        QTRY_VERIFY(w.field->hasFocus());
    }

    void withoutAContentAreaAnswersNoneAtOnce()
    {
        QWidget lone;
        // Must come before the call that warns. It also makes the warning required, because the
        // test fails if no matching message arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no content area")));
        auto task = showConfirmDialog(&lone, stopShareOptions());
        // Checked without running the event loop: with nowhere to show the dialog, the task must
        // be finished when the call returns.
        QVERIFY(task.isReady());
        QCOMPARE(code(test::await(std::move(task))), -1);
    }
};

QTEST_MAIN(TestConfirmDialog)
#include "tst_confirm_dialog.moc"
