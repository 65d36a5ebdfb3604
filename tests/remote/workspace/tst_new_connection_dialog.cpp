/*
 * Drives the dialog for a new connection with real key presses, pastes and clicks, and checks what
 * lands in the entry it shares with its opener. A test shows a ConnectWindow, calls open to get a
 * task, works on the dialog's parts, then closes it and awaits the task. The entry belongs to the
 * window helper and not to the dialog, so code and password carry over to a later opening, while
 * the visibility of the password does not. Connects are counted in the callback, which lets each
 * test prove that one happened once or not at all.
 */
#include "remote/workspace/new_connection_dialog.h"

#include "ui/overlay_host.h"
#include "support/await.h"
#include "support/dialog_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace lumo;

namespace {

// A window laid out like the app's frame, and the parts of the open dialog.
struct ConnectWindow : test::DialogWindow {
    // The focus checks and the shortcut for pasting need an active window, so tests call this
    // before open.
    [[nodiscard]] bool show() { return showActive(); }

    // Opens the dialog on the shared entry; every connect is counted, and runs `onConnect` if set.
    [[nodiscard]] QCoro::Task<> open()
    {
        // The callback keeps a pointer to this object, so the object has to outlive the dialog;
        // the tests see to that by awaiting the task before it goes out of scope.
        return openNewConnectionDialog(field, entry, [this] {
            ++connects;
            if (onConnect) {
                onConnect();
            }
        });
    }

    template <typename T>
    [[nodiscard]] T *part(const char *name) const
    {
        // Searches anew on every call. Tests that open the dialog twice rely on this to reach the
        // second dialog's fields.
        return top<T>(QLatin1String(name));
    }

    [[nodiscard]] QLineEdit *code() const { return part<QLineEdit>("sessionCodeField"); }
    [[nodiscard]] QLineEdit *password() const { return part<QLineEdit>("sessionPasswordField"); }

    // Shared with each dialog that is opened, and can be filled beforehand to test what an opening
    // shows.
    std::shared_ptr<NewConnectionEntry> entry = std::make_shared<NewConnectionEntry>();
    int connects = 0;
    std::function<void()> onConnect;
};

} // namespace

class TestNewConnectionDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codeFieldShowsTheGroupedDigitsAndFillsTheEntry_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("shown");

        QTest::newRow("typed digit by digit") << QStringLiteral("1234567") << false << QStringLiteral("1 234 567");
        // Holds nine digits once signs and letters are gone. The first seven are kept, and 8 and 9
        // are dropped.
        QTest::newRow("typed with signs and letters")
            << QStringLiteral("12-34 567x89") << false << QStringLiteral("1 234 567");
        QTest::newRow("pasted with signs and letters")
            << QStringLiteral("12-34 567x89") << true << QStringLiteral("1 234 567");
        // Longer than the shown limit of 9: the digits must be found before anything is cut.
        QTest::newRow("pasted with a dash between every digit")
            << QStringLiteral("1-2-3-4-5-6-7") << true << QStringLiteral("1 234 567");
        QTest::newRow("letters only leave it empty") << QStringLiteral("abc") << false << QString();
        // Groups are formed from the left as 1, 3 and 3 digits, so an unfinished code ends in a
        // short group.
        QTest::newRow("five digits typed") << QStringLiteral("12345") << false << QStringLiteral("1 234 5");
    }

    void codeFieldShowsTheGroupedDigitsAndFillsTheEntry()
    {
        QFETCH(QString, input);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);

        ConnectWindow w;
        QVERIFY(w.show());
        // Not awaited yet, since the task ends only when the dialog closes. It has already run far
        // enough for the fields to exist on the next line.
        auto task = w.open();
        QLineEdit *code = w.code();
        QVERIFY(code);
        QTRY_VERIFY(code->hasFocus());

        if (pasted) {
            // A paste arrives as a single edit of the whole text, while keyClicks sends one
            // character at a time, so the two take different routes through the field's handling.
            QGuiApplication::clipboard()->setText(input);
            QTest::keyClick(code, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::keyClicks(code, input);
        }

        QCOMPARE(code->text(), shown);
        // Regrouping replaces the text, and the caret must still end up behind the last digit, at
        // 9 for a full code.
        QCOMPARE(code->cursorPosition(), int(shown.size()));
        QCOMPARE(w.entry->codeText, shown);

        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        // Lets the coroutine finish before the window helper it refers to is destroyed.
        test::await(std::move(task));
    }

    void editsKeepTheGroupingAndTheCaretAtTheEnd()
    {
        ConnectWindow w;
        QVERIFY(w.show());
        auto task = w.open();
        QLineEdit *code = w.code();
        QTRY_VERIFY(code->hasFocus());

        QTest::keyClicks(code, QStringLiteral("12345"));
        QTest::keyClick(code, Qt::Key_Backspace);
        // The field held "1 234 5". Deleting the 5 must take the space before it along, leaving no
        // trailing separator.
        QCOMPARE(code->text(), QStringLiteral("1 234"));
        QCOMPARE(w.entry->codeText, QStringLiteral("1 234"));

        QTest::keyClicks(code, QStringLiteral("567"));
        code->setCursorPosition(0);
        QTest::keyClick(code, Qt::Key_9);
        // The digits are now 91234567, one too many, so the last one falls off. The caret goes to
        // the end although the 9 was typed in front.
        QCOMPARE(code->text(), QStringLiteral("9 123 456"));
        QCOMPARE(code->cursorPosition(), code->text().size());

        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        test::await(std::move(task));
    }

    void passwordIsLimitedToFourAndLandsInTheEntry()
    {
        ConnectWindow w;
        QVERIFY(w.show());
        auto task = w.open();
        QLineEdit *password = w.password();
        QVERIFY(password);
        password->setFocus();

        // Five characters are typed and the limit is four, so the 9 is lost while both spaces
        // count.
        QTest::keyClicks(password, QStringLiteral(" 12 9"));
        // No characters filtered (trimming is the connect's business), only the length.
        QCOMPARE(password->text(), QStringLiteral(" 12 "));
        QCOMPARE(w.entry->password, QStringLiteral(" 12 "));

        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        test::await(std::move(task));
    }

    void enterMovesFromCodeToPasswordAndThenConnects()
    {
        ConnectWindow w;
        QVERIFY(w.show());
        QString codeAtConnect;
        QString passwordAtConnect;
        // Copies the entry at the moment of the callback, which proves that it was already filled
        // when the connect ran.
        w.onConnect = [&] {
            codeAtConnect = w.entry->codeText;
            passwordAtConnect = w.entry->password;
        };
        auto task = w.open();
        QLineEdit *code = w.code();
        QLineEdit *password = w.password();
        QTRY_VERIFY(code->hasFocus());

        QTest::keyClicks(code, QStringLiteral("1234567"));
        QTest::keyClick(code, Qt::Key_Return);
        // Enter in the code field only moves on; a connect needs Enter in the password field or
        // the button.
        QVERIFY(password->hasFocus());
        QCOMPARE(w.connects, 0);

        QTest::keyClicks(password, QStringLiteral("4321"));
        QTest::keyClick(password, Qt::Key_Return);
        // A second Enter while the dialog fades out must not open a second tab.
        QTest::keyClick(password, Qt::Key_Enter);

        test::await(std::move(task));
        QCOMPARE(w.connects, 1);
        QCOMPARE(codeAtConnect, QStringLiteral("1 234 567"));
        QCOMPARE(passwordAtConnect, QStringLiteral("4321"));
        // Polled, since the dialog need not have finished disappearing when the task ends.
        QTRY_VERIFY(w.closed());
        // Enter never reached the page behind the dialog.
        QVERIFY(w.field->text().isEmpty());
    }

    void connectButtonConnectsThenCloses()
    {
        ConnectWindow w;
        QVERIFY(w.show());
        w.entry->codeText = QStringLiteral("7654321");
        w.entry->password = QStringLiteral("1111");
        // The workspace empties the password once the tab is open.
        w.onConnect = [&w] { w.entry->password.clear(); };
        auto task = w.open();
        // The entry was filled without spaces, so the grouping is also applied to text that is
        // there at opening and not only to edits.
        QCOMPARE(w.code()->text(), QStringLiteral("7 654 321"));

        QTest::mouseClick(w.part<QAbstractButton>("connectButton"), Qt::LeftButton);
        test::await(std::move(task));
        QCOMPARE(w.connects, 1);
        QTRY_VERIFY(w.closed());

        auto again = w.open();
        // The second opening shows the entry as the callback left it: the code is kept and the
        // password is gone.
        QCOMPARE(w.code()->text(), QStringLiteral("7 654 321"));
        QVERIFY(w.password()->text().isEmpty());
        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        test::await(std::move(again));
        // Still 1, as closing the second dialog with its close button is not a connect.
        QCOMPARE(w.connects, 1);
    }

    void eyeShowsThePasswordUntilTheNextOpening()
    {
        ConnectWindow w;
        QVERIFY(w.show());
        w.entry->password = QStringLiteral("12");
        w.entry->passwordVisible = true; // left over from somewhere: each opening starts hidden
        auto task = w.open();
        QLineEdit *password = w.password();
        auto *eye = w.part<QAbstractButton>("passwordEyeButton");
        QVERIFY(eye);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(!eye->accessibleName().isEmpty());

        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        // Clicking the eye also writes the state back to the shared entry, which is why an opening
        // has to reset it.
        QVERIFY(w.entry->passwordVisible);
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The third click leaves the password shown, so the second opening below has something to
        // reset.
        QTest::mouseClick(eye, Qt::LeftButton);
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(password->text(), QStringLiteral("12"));

        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        test::await(std::move(task));
        QTRY_VERIFY(w.closed());

        auto again = w.open();
        QCOMPARE(w.password()->echoMode(), QLineEdit::Password);
        QCOMPARE(w.password()->text(), QStringLiteral("12"));
        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        test::await(std::move(again));
        QCOMPARE(w.connects, 0);
    }

    void closingWithoutConnectKeepsTheEntry_data()
    {
        QTest::addColumn<bool>("besideTheCard");
        QTest::newRow("Kapat") << false;
        QTest::newRow("click beside the card") << true;
    }

    void closingWithoutConnectKeepsTheEntry()
    {
        QFETCH(bool, besideTheCard);

        ConnectWindow w;
        QVERIFY(w.show());
        auto task = w.open();
        QTRY_VERIFY(w.code()->hasFocus());
        QTest::keyClicks(w.code(), QStringLiteral("1234567"));
        w.password()->setFocus();
        QTest::keyClicks(w.password(), QStringLiteral("99"));

        if (besideTheCard) {
            // The last entry of the overlay host is the topmost one. A point 5 pixels from its
            // corner lies outside the card.
            QWidget *barrier = w.host->entries().last();
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
        } else {
            QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        }
        test::await(std::move(task));
        QCOMPARE(w.connects, 0);
        QTRY_VERIFY(w.closed());
        // Both fields write to the entry while typing, so nothing is lost when the dialog closes
        // without a connect.
        QCOMPARE(w.entry->codeText, QStringLiteral("1 234 567"));
        QCOMPARE(w.entry->password, QStringLiteral("99"));

        auto again = w.open();
        QCOMPARE(w.code()->text(), QStringLiteral("1 234 567"));
        QCOMPARE(w.password()->text(), QStringLiteral("99"));
        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        test::await(std::move(again));
    }

    void tabNeverLeavesTheDialog()
    {
        ConnectWindow w;
        QVERIFY(w.show());
        auto task = w.open();
        QWidget *card = w.part<QWidget>("newConnectionDialog");
        QVERIFY(card);
        QTRY_VERIFY(w.code()->hasFocus());

        QList<QWidget *> visited;
        // One press more than there are controls, so the walk passes the code field and goes on
        // into a second round.
        for (int i = 0; i < 6; ++i) {
            // The key goes to whatever has the focus now, as each press moves it.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(card->isAncestorOf(QApplication::focusWidget()));
            visited.append(QApplication::focusWidget());
        }
        // Five controls, then round again to the code field.
        QCOMPARE(visited.at(4), static_cast<QWidget *>(w.code()));
        QVERIFY(visited.contains(w.part<QAbstractButton>("connectButton")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(card->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(!w.field->hasFocus());

        QTest::mouseClick(w.part<QAbstractButton>("newConnectionCloseButton"), Qt::LeftButton);
        test::await(std::move(task));
    }

    void entryOutlivesTheWindow()
    {
        // A second owner of the entry, so it can be read after the window helper is gone.
        std::shared_ptr<NewConnectionEntry> entry;
        {
            ConnectWindow w;
            QVERIFY(w.show());
            entry = w.entry;
            auto task = w.open();
            QTest::keyClicks(w.code(), QStringLiteral("12"));
            // The window goes away with the dialog open: the awaiting task still ends.
            w.window->close();
            // Destroys the overlay host under the open dialog. The task has to notice and end, or
            // the await below would never be satisfied.
            delete w.host;
            // Keeps the helper from reaching the deleted host when it is torn down.
            w.host = nullptr;
            test::await(std::move(task));
        }
        QCOMPARE(entry->codeText, QStringLiteral("1 2"));
    }

    void withoutContentAreaEndsAtOnce()
    {
        // A plain widget with no content area around it offers no place for the dialog. The task
        // must then complete by itself, without calling the callback.
        QWidget lone;
        auto entry = std::make_shared<NewConnectionEntry>();
        int connects = 0;
        test::await(openNewConnectionDialog(&lone, entry, [&connects] { ++connects; }));
        QCOMPARE(connects, 0);
    }
};

// Creates a full QApplication, which the widgets, the focus and the clipboard need.
QTEST_MAIN(TestNewConnectionDialog)
#include "tst_new_connection_dialog.moc"
