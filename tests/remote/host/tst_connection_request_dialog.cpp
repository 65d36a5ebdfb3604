/*
 * Shows the connection request dialog over a test window and checks when, and with what, its task
 * completes. The optional result has two layers: a value means that the user pressed a button, and
 * its `accepted` and `reason` say which, while an empty one means that the dialog could not be
 * shown or its window went away. Clicks beside the dialog and Escape must leave the task waiting.
 * The answer and the fade-out are separate steps, so tests check the task first and wait for the
 * overlay to empty afterwards.
 */
#include "ui/overlay_host.h"
#include "remote/host/connection_request_dialog.h"
#include "support/await.h"
#include "support/dialog_window.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace lumo;
using lumo::test::DialogWindow;

class TestConnectionRequestDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void buttonsGiveTheirResult_data()
    {
        QTest::addColumn<bool>("pressAccept");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason"); // empty: none

        // The reason is compared word for word, because it is the text that goes to the viewer.
        QTest::newRow("Hayir refuses with the reason the viewer is sent")
            << false << false << QStringLiteral("Host baglanti istegini reddetti.");
        QTest::newRow("Evet, Kabul Et accepts without a reason") << true << true << QString();
    }

    void buttonsGiveTheirResult()
    {
        QFETCH(bool, pressAccept);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);

        DialogWindow w;
        QVERIFY(w.show());
        auto task = showConnectionRequestDialog(w.page);
        ConnectionRequestDialog *dialog = w.top<ConnectionRequestDialog>();
        QVERIFY(dialog);
        QWidget *barrier = dialog->parentWidget();
        // The barrier covers the whole overlay, so a click anywhere beside the dialog lands on it
        // and not on the page below.
        QCOMPARE(barrier->geometry(), w.host->rect());
        QCOMPARE(barrier->accessibleName(), QStringLiteral("dismiss"));
        QCOMPARE(dialog->width(), 380);
        QCOMPARE(dialog->rejectButton()->text(), QStringLiteral("Hayir"));
        QCOMPARE(dialog->acceptButton()->text(), QStringLiteral("Evet, Kabul Et"));
        QVERIFY(dialog->rejectButton()->isPlain());
        QVERIFY(!dialog->acceptButton()->isPlain());
        QCOMPARE(dialog->acceptButton()->height(), ConsentDialogButton::kHeight);

        QTest::mouseClick(pressAccept ? dialog->acceptButton() : dialog->rejectButton(), Qt::LeftButton);
        // A second press while the dialog leaves must not turn the answer around.
        QTest::mouseClick(pressAccept ? dialog->rejectButton() : dialog->acceptButton(), Qt::LeftButton);

        // The answer leaves with the click (the viewer waits for it); the dialog fades out after.
        QCoreApplication::sendPostedEvents();
        // Only posted events have been delivered since the clicks, with no waiting in between, so
        // a ready task here shows that the answer does not depend on the fade-out.
        QVERIFY(task.isReady());
        QVERIFY(barrier->isVisible());
        const std::optional<ConnectionRequestResult> result = test::await(std::move(task));
        QVERIFY(result.has_value());
        QCOMPARE(result->accepted, accepted);
        QCOMPARE(result->reason.value_or(QString()), reason);
        // An acceptance must carry no reason at all, not merely an empty one.
        QCOMPARE(result->reason.has_value(), !reason.isEmpty());
        QTRY_VERIFY(w.host->entries().isEmpty());
    }

    void onlyTheButtonsAnswer_data()
    {
        QTest::addColumn<bool>("escape");

        QTest::newRow("click on the barrier") << false;
        QTest::newRow("Escape") << true;
    }

    void onlyTheButtonsAnswer()
    {
        QFETCH(bool, escape);

        DialogWindow w;
        QVERIFY(w.show());
        auto task = showConnectionRequestDialog(w.page);
        ConnectionRequestDialog *dialog = w.top<ConnectionRequestDialog>();
        QVERIFY(dialog);
        QWidget *barrier = dialog->parentWidget();
        QTest::qWait(350); // let the entry transition end first
        if (escape) {
            QTest::keyClick(dialog->rejectButton(), Qt::Key_Escape);
        } else {
            QVERIFY(!dialog->geometry().contains(QPoint(5, 5)));
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        }
        QTest::qWait(400); // longer than an exit transition would take
        QVERIFY(!task.isReady());
        QCOMPARE(w.host->entries().size(), 1);
        QVERIFY(dialog->isOpen());

        // After the ignored input the buttons still have to work; this also ends the task.
        QTest::mouseClick(dialog->rejectButton(), Qt::LeftButton);
        const auto result = test::await(std::move(task));
        QVERIFY(result.has_value());
        QVERIFY(!result->accepted);
    }

    void closedWindowGivesNoResult()
    {
        auto w = std::make_unique<DialogWindow>();
        QVERIFY(w->show());
        auto task = showConnectionRequestDialog(w->page);
        QVERIFY(w->top<ConnectionRequestDialog>());
        // Destroys the window while the dialog is open. The task outlives it and must still
        // complete, without a value, so a caller can tell this from a refusal.
        w.reset();

        QCOMPARE(test::await(std::move(task)).has_value(), false);
    }

    void withoutAContentAreaGivesNoResultAtOnce()
    {
        QWidget lonely;
        auto task = showConnectionRequestDialog(&lonely);
        // Complete on return, without any event loop: a widget with no overlay host above it gives
        // the dialog nowhere to go.
        QVERIFY(task.isReady());
        QCOMPARE(test::await(std::move(task)).has_value(), false);
    }
};

QTEST_MAIN(TestConnectionRequestDialog)
#include "tst_connection_request_dialog.moc"
