/*
 * Opens the info dialog over a test window and checks how it shows its lines and how it closes: by
 * its button, by a click on the barrier beside the card, or by Escape. The tests find the card and
 * its text by object names built from the prefix in the options, and take the card's parent widget
 * as the barrier. A maximum body height of 0 stands for lines in place, a positive one for lines
 * in a scroll area.
 */
#include "ui/dialog_action_button.h"
#include "ui/info_dialog.h"
#include "ui/overlay_host.h"
#include "support/dialog_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace lumo;

using lumo::test::DialogWindow;

namespace {

// The empty middle line becomes a blank line in the joined text, and the prefix yields the names
// testHelpDialog, testHelpText and testHelpOk.
InfoDialogOptions helpOptions(int maxBodyHeight)
{
    InfoDialogOptions options;
    options.namePrefix = QStringLiteral("testHelp");
    options.title = QStringLiteral("Yardim");
    options.lines = {QStringLiteral("Birinci satir."), QString(), QStringLiteral("- Ikinci satir.")};
    options.accent = Qt::red;
    options.maxBodyHeight = maxBodyHeight;
    return options;
}

} // namespace

class TestInfoDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void closesOnTamamBesideTheCardAndEscape_data()
    {
        QTest::addColumn<int>("maxBodyHeight");
        QTest::addColumn<QString>("how");

        QTest::newRow("Tamam, lines in place") << 0 << QStringLiteral("ok");
        QTest::newRow("Tamam, lines scrolling") << 120 << QStringLiteral("ok");
        QTest::newRow("click beside the card") << 0 << QStringLiteral("beside");
        QTest::newRow("Escape") << 120 << QStringLiteral("escape");
    }

    void closesOnTamamBesideTheCardAndEscape()
    {
        QFETCH(int, maxBodyHeight);
        QFETCH(QString, how);

        DialogWindow w;
        // Escape goes to the focused widget, so the window must be active here, not merely shown.
        QVERIFY(w.showActive());
        showInfoDialog(w.field, helpOptions(maxBodyHeight));
        auto *card = w.top<InfoDialogCard>(QStringLiteral("testHelpDialog"));
        QVERIFY(card);
        auto *text = card->findChild<QLabel *>(QStringLiteral("testHelpText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Birinci satir.\n\n- Ikinci satir."));
        QCOMPARE(card->okButton()->objectName(), QStringLiteral("testHelpOk"));
        QCOMPARE(card->okButton()->text(), QStringLiteral("Tamam"));
        QCOMPARE(card->width(), 460);

        QWidget *barrier = card->parentWidget();
        if (how == QLatin1String("ok")) {
            QTest::mouseClick(card->okButton(), Qt::LeftButton);
        } else if (how == QLatin1String("beside")) {
            // The card's geometry is in the barrier's coordinates, so the same point can be
            // checked and clicked; a point on the card would test nothing.
            QVERIFY(!card->geometry().contains(QPoint(5, 5)));
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            // The focus may arrive some time after the dialog opens, so the key is sent once the
            // button has it.
            QTRY_VERIFY(card->okButton()->hasFocus());
            QTest::keyClick(card->okButton(), Qt::Key_Escape);
        }
        QTRY_VERIFY(w.closed());
    }

    void pressOnTheTextReleasedBesideKeepsItOpen_data()
    {
        QTest::addColumn<int>("maxBodyHeight");

        QTest::newRow("lines in place") << 0;
        QTest::newRow("lines scrolling") << 120;
    }

    void pressOnTheTextReleasedBesideKeepsItOpen()
    {
        QFETCH(int, maxBodyHeight);

        DialogWindow w;
        QVERIFY(w.show());
        showInfoDialog(w.field, helpOptions(maxBodyHeight));
        auto *card = w.top<InfoDialogCard>(QStringLiteral("testHelpDialog"));
        QVERIFY(card);
        auto *text = card->findChild<QLabel *>(QStringLiteral("testHelpText"));
        QVERIFY(text);

        // The label takes no presses of its own: the card must, or the barrier sees a press and
        // then a release beside the card, and closes.
        const QPoint onText(4, text->height() / 2);
        // The release is sent to the label that got the press, so the point beside the card is
        // turned into the label's coordinates, where it may be negative.
        const QPoint beside = text->mapFrom(card->parentWidget(), QPoint(5, 5));
        QVERIFY(!card->geometry().contains(QPoint(5, 5)));
        QTest::mousePress(text, Qt::LeftButton, {}, onText);
        QTest::mouseRelease(text, Qt::LeftButton, {}, beside);
        // A dialog that stays open gives nothing to wait for, so the time has to pass before the
        // check.
        QTest::qWait(400); // longer than the exit transition would take
        QVERIFY(!w.closed());

        // Closing by the button shows that the dialog was still working, not just slow to go.
        QTest::mouseClick(card->okButton(), Qt::LeftButton);
        QTRY_VERIFY(w.closed());
    }

    void helpTextIsShownWhole_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("scrolls");

        // The home page's help: five lines that wrap, more than a plain scroll area's few lines.
        QTest::newRow("home help fits without scrolling")
            << QStringList{QStringLiteral("Bu sayfadan ekran paylaşımı başlatabilir veya uzaktaki bir cihaza "
                                          "bağlanabilirsiniz."),
                           QString(), QStringLiteral("- Paylaşımı Başlat: Bu cihazı host olarak açarsınız."),
                           QStringLiteral("- Bağlantıya Katıl: Kod ve şifre ile viewer olarak bağlanırsınız."),
                           QStringLiteral("- Güvenlik için kod ve şifreyi sadece doğru kişiyle paylaşın.")}
            << false;
        QStringList many;
        for (int line = 1; line <= 40; ++line) {
            many << QStringLiteral("- Satir %1: uzun bir yardim metni.").arg(line);
        }
        QTest::newRow("forty lines scroll inside the maximum") << many << true;
    }

    void helpTextIsShownWhole()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, scrolls);
        const int maxBodyHeight = 360;

        // The window is far taller than 360, so the maximum decides the height of the scroll area,
        // not the window.
        DialogWindow w(QSize(1600, 1000));
        QVERIFY(w.show());
        InfoDialogOptions options = helpOptions(maxBodyHeight);
        options.lines = lines;
        showInfoDialog(w.field, options);
        auto *card = w.top<InfoDialogCard>(QStringLiteral("testHelpDialog"));
        QVERIFY(card);
        auto *text = card->findChild<QLabel *>(QStringLiteral("testHelpText"));
        auto *scroll = card->findChild<QScrollArea *>();
        QVERIFY(text && scroll);
        QTRY_VERIFY(scroll->viewport()->height() > 0);

        // The label wraps, so the height it needs depends on the width that the viewport leaves
        // it.
        const int needed = text->heightForWidth(scroll->viewport()->width());
        if (scrolls) {
            QCOMPARE(scroll->height(), maxBodyHeight);
            QVERIFY(scroll->verticalScrollBar()->isVisible());
            // The range covers just what does not fit: a text of 900 in a viewport of 360 would
            // scroll by 540, which brings the last line into view.
            QCOMPARE(scroll->verticalScrollBar()->maximum(), text->height() - scroll->viewport()->height());
        } else {
            QVERIFY2(
                scroll->viewport()->height() >= needed,
                qPrintable(
                    QStringLiteral("the text needs %1 but gets %2").arg(needed).arg(scroll->viewport()->height())));
            QVERIFY(!scroll->verticalScrollBar()->isVisible());
        }
        // The whole card stays inside the content area.
        QVERIFY(card->parentWidget()->rect().contains(card->geometry()));
    }

    void withoutAContentAreaDoesNothing()
    {
        // This widget has no overlay host around it, so there is nowhere to put a card; the call
        // must return without creating one as its child.
        QWidget lone;
        showInfoDialog(&lone, helpOptions(0));
        QVERIFY(lone.findChild<InfoDialogCard *>() == nullptr);
    }
};

QTEST_MAIN(TestInfoDialog)
#include "tst_info_dialog.moc"
