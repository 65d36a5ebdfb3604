/*
 * Tests the feedback dialog from three sides: how input becomes a JSON record, how the open dialog
 * behaves when driven through its accessible controls, and which records the backend accepts.
 * Dialog tests show a window, start the dialog coroutine on it, act as a user would and then poll
 * with QTRY macros, since opening, sending and closing complete on later turns of the event loop.
 * One fixture with its HTTP server serves the whole run and is reset before each row, while the
 * network manager is rebuilt per row. Client factories hold a raw pointer to that manager, so they
 * must not outlive the row that made them.
 */
#include "account/account_fixture.h"
#include "core/access_token.h"
#include "core/api_client.h"
#include "core/async.h"
#include "core/build_info.h"
#include "core/localization_service.h"
#include "portal/feedback_dialog.h"
#include "support/accessible_lookup.h"
#include "support/await.h"
#include "support/dialog_window.h"
#include "support/json_compare.h"
#include "support/test_env.h"
#include "ui/dialog_action_button.h"
#include "ui/overlay_host.h"
#include "ui/toast_service.h"
#include "ui/toast_view.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QTest>

using namespace lumo;

// Lets the data tables carry an optional record through QVariant. The macro specializes a Qt
// template, so it has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(std::optional<Json>)

namespace {

// Used both to script replies and to filter the recorded requests, so a client posting to another
// path shows up here as a missing request.
const QString kFeedbackPath = QStringLiteral("/api/feedback");

// Toasts are matched as whole strings, so these must equal the dialog's built-in texts letter for
// letter.
const QString kTooShort = QStringLiteral("Lütfen en az 5 karakter açıklama yazın.");
const QString kSent = QStringLiteral("Geri bildiriminiz alındı. Teşekkür ederiz.");
const QString kFailed = QStringLiteral("Geri bildirim gönderilemedi. Lütfen tekrar deneyin.");

// errorReply and down look the same to the user but not to the server: the first records one
// request and answers 500, the second points the client at a closed port, so nothing arrives.
enum class Server { up, errorReply, down };

// A window's texts with nothing loaded or stored: the Turkish fallbacks.
std::shared_ptr<const LocalizationService> builtInTexts()
{
    return std::make_shared<LocalizationService>(nullptr);
}

// Does no trimming, clamping or checking: callers pass the values as they should appear in the
// record, and the backend test also uses it to build bad ones, such as a rating of 6. Keys are
// added in the order the record is expected to have, because tests compare the dumped text.
Json expectedRecord(const char *category, const std::string &message, int rating)
{
    Json body = Json::object();
    body["category"] = category;
    body["message"] = message;
    body["rating"] = rating;
    body["platform"] = "windows";
    body["appVersion"] = build::kAppVersion;
    return body;
}

// The feedback dialog open over a window like the app's content area, found the way a screen reader
// finds it.
struct OpenDialog {
    // Starts the dialog without waiting for it, so a test has to poll card() before it touches a
    // control.
    explicit OpenDialog(FeedbackForm::ClientFactory makeClient)
    {
        // A constructor cannot end the calling test. If the window does not show, no dialog is
        // started, card() stays null and the caller's first wait fails.
        if (!window.show()) {
            return;
        }
        spawn(run(window.page, std::move(makeClient)));
    }

    QCoro::Task<> run(QWidget *context, FeedbackForm::ClientFactory makeClient)
    {
        // Taken before the first suspension and kept in the coroutine frame, so it can still be
        // read after the co_await, when this object may be gone.
        const auto alive = liveness.token();
        // Named: g++ 12 destroys a temporary inside a co_await twice.
        std::shared_ptr<const LocalizationService> texts = builtInTexts();
        co_await showFeedbackDialog(context, std::move(texts), std::move(makeClient));
        // A dialog left open at the end of a test closes with its window, after this is gone.
        if (!alive) {
            co_return;
        }
        // Set once showFeedbackDialog has completed, which makes it the tests' sign that the
        // dialog was closed.
        finished = true;
    }

    // Looks up by the label shown at that moment. The send button is found as "Gönder" when idle
    // and as "Gönderiliyor..." during a send.
    [[nodiscard]] QWidget *control(QAccessible::Role role, const QString &name) const
    {
        return test::findAccessible(window.window, role, name);
    }
    // Toasts are overlay entries too, so the card is looked up, not taken from the top entry.
    [[nodiscard]] FeedbackDialogCard *card() const
    {
        // The null check matters because this is polled with QTRY_VERIFY, possibly with no window
        // there.
        return window.window ? window.window->findChild<FeedbackDialogCard *>() : nullptr;
    }
    // Gives the texts of the toasts still alive, so a test can check their number as well as their
    // wording. The host is used unchecked: call this after the dialog has been seen open.
    [[nodiscard]] QStringList toasts() const
    {
        QStringList messages;
        for (ToastView *toast : window.host->toastService()->liveToasts()) {
            messages << toast->message();
        }
        return messages;
    }

    // The order of these members matters. They are destroyed in reverse, so liveness goes first
    // and the window last; a coroutine resumed by the closing window then finds its token dead and
    // does not write to finished.
    test::DialogWindow window;
    bool finished = false;
    Liveness liveness;
};

// A failed QVERIFY in a helper records the failure and returns from the helper alone; the calling
// test runs on to its next check.
void click(QWidget *button)
{
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

void choose(QWidget *field, const QString &label)
{
    auto *combo = qobject_cast<QComboBox *>(field);
    QVERIFY(combo != nullptr);
    const int index = combo->findText(label);
    QVERIFY(index >= 0);
    // Qt emits activated for a user's choice, not for setCurrentIndex, so the signal is sent by
    // hand. The index is set first so that a slot reading the current entry sees the new one.
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

} // namespace

// A slot with the _data suffix fills the table for the slot of the same name. QTest then runs that
// slot once per row, with init and cleanup around each run.
class TestFeedbackDialog final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // If the server cannot start, this fails and QTest runs none of the test functions, so they
    // need no check of their own.
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.backend.server.errorString())); }

    // A new network manager per row keeps open connections and cookies of one row from reaching
    // the next.
    void init()
    {
        m_fixture.reset();
        m_network = std::make_unique<QNetworkAccessManager>();
    }

    // Dialogs are locals of the test functions, so they are already destroyed when the manager
    // goes.
    void cleanup() { m_network.reset(); }

    // What goes to the server for what the user entered; none: nothing may be sent.
    void recordFromInput_data()
    {
        // QFETCH finds columns by name and type, so both must match the fetches in
        // recordFromInput.
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("rating");
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Json>>("expected");

        // The input is 10 characters long but 4 after trimming, so the minimum of 5 has to be
        // checked on the trimmed text.
        QTest::newRow("four letters among blanks are too short")
            << "Genel" << 5 << "   abcd \n\t" << std::optional<Json>();
        QTest::newRow("only blanks are too short") << "Hata" << 3 << "      \n      " << std::optional<Json>();
        // Exactly 5 letters remain after trimming, the shortest text that is accepted.
        QTest::newRow("five letters are sent without the blanks around them")
            << "Genel" << 5 << "  abcde  \n"
            << std::optional(expectedRecord("Genel", "abcde", 5));
        QTest::newRow("inner line breaks stay")
            << "Hata" << 2 << "line one\nline two" << std::optional(expectedRecord("Hata", "line one\nline two", 2));
        // Starts with a valid category and goes on with characters that would close a JSON string
        // and object, so categories must be matched whole.
        QTest::newRow("an unknown category is sent as Genel")
            << "Oneri\"}" << 4 << "hello there" << std::optional(expectedRecord("Genel", "hello there", 4));
        QTest::newRow("a rating above 5 is clamped")
            << "UI/UX" << 99 << "hello there" << std::optional(expectedRecord("UI/UX", "hello there", 5));
        QTest::newRow("a rating below 1 is clamped")
            << "Oneri" << -7 << "hello there" << std::optional(expectedRecord("Oneri", "hello there", 1));
        QTest::newRow("text beyond the bound is cut to it")
            << "Genel" << 5 << QString(1500, QLatin1Char('x'))
            << std::optional(expectedRecord("Genel", std::string(1000, 'x'), 5));
        // The 999 letters leave room for one UTF-16 unit, but an emoji needs two. A plain cut at
        // 1000 would end in a lone high surrogate, so the result is one unit shorter than the
        // bound.
        QTest::newRow("the cut never keeps half of a surrogate pair")
            << "Genel" << 5 << QString(999, QLatin1Char('x')) + QString::fromUtf8("😀😀")
            << std::optional(expectedRecord("Genel", std::string(999, 'x'), 5));
        QTest::newRow("quotes and URL characters stay text in the JSON body")
            << "Genel" << 5 << "a&b=c?d#e \"quoted\""
            << std::optional(expectedRecord("Genel", "a&b=c?d#e \"quoted\"", 5));
    }

    void recordFromInput()
    {
        QFETCH(QString, category);
        QFETCH(int, rating);
        QFETCH(QString, text);
        QFETCH(std::optional<Json>, expected);

        const std::optional<Json> actual =
            feedbackRecord(category, rating, text, QString::fromUtf8(build::kAppVersion));
        // Compared first because QCOMPARE leaves the test on a mismatch: past this line, an
        // expected record means that actual holds one too and may be dereferenced.
        QCOMPARE(actual.has_value(), expected.has_value());
        if (expected) {
            // The key order is part of the record.
            QCOMPARE(QString::fromStdString(actual->dump()), QString::fromStdString(expected->dump()));
        }
    }

    // Every control by its role and visible label, the starting values, and a dialog that forgets
    // everything once closed.
    void controlsAndFreshState()
    {
        // The first round changes every field and cancels. The second checks the starting values
        // again, so any state kept between dialogs fails there.
        for (int round = 0; round < 2; ++round) {
            OpenDialog dialog(clientFactory());
            QTRY_VERIFY(dialog.card() != nullptr);
            // qobject_cast turns both a missing control and one of another class into null, so the
            // null checks below cover both cases.
            auto *category = qobject_cast<QComboBox *>(dialog.control(QAccessible::ComboBox, "Kategori"));
            auto *rating = qobject_cast<QComboBox *>(dialog.control(QAccessible::ComboBox, "Memnuniyet puanı"));
            auto *message = qobject_cast<QPlainTextEdit *>(dialog.control(QAccessible::EditableText, "Mesaj"));
            QVERIFY(category != nullptr);
            QVERIFY(rating != nullptr);
            QVERIFY(message != nullptr);
            QVERIFY(dialog.control(QAccessible::Button, "İptal") != nullptr);
            QVERIFY(dialog.control(QAccessible::Button, "Gönder") != nullptr);
            QCOMPARE(category->currentText(), QStringLiteral("Genel"));
            QCOMPARE(rating->currentText(), QStringLiteral("5 - Çok iyi"));
            QVERIFY(message->toPlainText().isEmpty());
            QCOMPARE(message->placeholderText(),
                     QStringLiteral("Deneyiminizi, sorununuzu veya önerilerinizi yazın..."));
            QStringList categories;
            for (int i = 0; i < category->count(); ++i) {
                categories << category->itemText(i);
            }
            // These are the labels, not the values sent: "Öneri" goes out as "Oneri", which the
            // send test checks.
            QCOMPARE(categories, QStringList({"Genel", "Hata", "Öneri", "UI/UX"}));
            // The list runs from best to worst, so an entry's index is not its rating: index 4
            // stands for a rating of 1.
            QCOMPARE(rating->itemText(4), QStringLiteral("1 - Kötü"));

            choose(category, QStringLiteral("Hata"));
            choose(rating, QStringLiteral("2 - Zayıf"));
            QTest::keyClicks(message, QStringLiteral("bir sey"));
            click(dialog.control(QAccessible::Button, "İptal"));
            // The end of the dialog's task and the removal of the card are waited for separately,
            // as they need not fall on the same event loop turn.
            QTRY_VERIFY(dialog.finished);
            QTRY_VERIFY(dialog.card() == nullptr);
        }
        // The typed text has 7 characters, enough to be sent, so it is the cancelling and not the
        // length check that keeps the server's list empty.
        QVERIFY(m_fixture.backend.server.requests(kFeedbackPath).isEmpty());
    }

    // The field refuses text beyond the bound, typed or pasted, and shows the count.
    void messageIsBounded_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<int>("kept");

        QTest::newRow("short") << QStringLiteral("merhaba") << 7;
        QTest::newRow("exactly the bound") << QString(1000, QLatin1Char('a')) << 1000;
        QTest::newRow("a long paste") << QString(5000, QLatin1Char('a')) << 1000;
        // 999 letters and a two-unit emoji make 1001 units. The emoji is dropped whole, which
        // leaves 999 and not 1000.
        QTest::newRow("a paste ending in an emoji across the bound")
            << QString(999, QLatin1Char('a')) + QString::fromUtf8("😀") << 999;
    }

    void messageIsBounded()
    {
        QFETCH(QString, entered);
        QFETCH(int, kept);

        OpenDialog dialog(clientFactory());
        QTRY_VERIFY(dialog.card() != nullptr);
        QPlainTextEdit *message = dialog.card()->messageField();
        // Inserts the whole text in one step, as a paste does, so the bound has to hold for a
        // single large change too.
        message->insertPlainText(entered);
        QCOMPARE(message->toPlainText().size(), kept);
        // It is the start of the text that is kept; the excess is cut from the end.
        QCOMPARE(message->toPlainText(), entered.left(kept));
        const auto *count = dialog.card()->findChild<QLabel *>(QStringLiteral("feedbackCount"));
        QVERIFY(count != nullptr);
        QCOMPARE(count->text(), QStringLiteral("%1/1000").arg(kept));
        // More typing at the bound changes nothing.
        if (kept == 1000) {
            QTest::keyClicks(message, QStringLiteral("zz"));
            QCOMPARE(message->toPlainText().size(), 1000);
        }
    }

    // Tab and Shift+Tab stay inside the dialog, whatever the direction.
    void keyboardFocusStaysInTheDialog_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::newRow("Tab") << false;
        QTest::newRow("Shift+Tab") << true;
    }

    void keyboardFocusStaysInTheDialog()
    {
        QFETCH(bool, backwards);

        // Uses the window directly instead of OpenDialog, because keyboard focus needs an active
        // window and OpenDialog merely shows it.
        test::DialogWindow window;
        QVERIFY(window.showActive());
        bool finished = false;
        // The captures live in the lambda object, not in the coroutine frame. That is why open is
        // a named local: called on a temporary, the coroutine would resume with its captures gone.
        auto open = [&]() -> QCoro::Task<> {
            std::shared_ptr<const LocalizationService> texts = builtInTexts();
            FeedbackForm::ClientFactory makeClient = clientFactory();
            co_await showFeedbackDialog(window.page, std::move(texts), std::move(makeClient));
            finished = true;
        };
        spawn(open());
        FeedbackDialogCard *card = nullptr;
        QTRY_VERIFY((card = window.window->findChild<FeedbackDialogCard *>()) != nullptr);
        // Focus may reach the card after the card itself exists. Without this wait the first key
        // could go to a widget outside the dialog.
        QTRY_VERIFY(card->isAncestorOf(QApplication::focusWidget()));
        QSet<QWidget *> visited;
        // Twelve presses over five stops go round more than twice, so the wrap at the end of the
        // chain is tested as well.
        for (int i = 0; i < 12; ++i) {
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused != nullptr);
            // Qt reports Shift+Tab as its own key, Key_Backtab, together with the Shift modifier.
            QTest::keyClick(focused, backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY2(card->isAncestorOf(QApplication::focusWidget()), "focus left the dialog");
            visited.insert(QApplication::focusWidget());
        }
        // Five matches the two combo boxes, the message field and the two buttons. If the message
        // field took Tab as text, focus would stick there and the count would fall short.
        QCOMPARE(visited.size(), 5);
        QVERIFY(!window.field->hasFocus());
        // Closing and waiting lets the coroutine finish while the locals it refers to still exist.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(finished);
    }

    // The send against the dev backend: what arrives, what the user sees, and what stays.
    void send_data()
    {
        QTest::addColumn<Server>("server");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("categoryLabel");
        QTest::addColumn<std::optional<Json>>("expected");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closes");

        QTest::newRow("sent: Öneri goes as Oneri, the untouched rating as 5")
            << Server::up << "  Harika bir uygulama  "
            << "Öneri" << std::optional(expectedRecord("Oneri", "Harika bir uygulama", 5)) << kSent << true;
        QTest::newRow("too short: nothing sent, the dialog stays")
            << Server::up << "  abcd  "
            << "Genel" << std::optional<Json>() << kTooShort << false;
        // A record is expected although the user sees a failure: the request did arrive and was
        // answered with 500. In the next row nothing arrives.
        QTest::newRow("server error: the dialog stays with the text")
            << Server::errorReply << "Bir hata buldum"
            << "Hata" << std::optional(expectedRecord("Hata", "Bir hata buldum", 5)) << kFailed << false;
        QTest::newRow("no connection: the dialog stays with the text")
            << Server::down << "Bir hata buldum"
            << "Hata" << std::optional<Json>() << kFailed << false;
    }

    void send()
    {
        QFETCH(Server, server);
        QFETCH(QString, text);
        QFETCH(QString, categoryLabel);
        QFETCH(std::optional<Json>, expected);
        QFETCH(QString, toast);
        QFETCH(bool, closes);

        // Logs in before the dialog sends, so the session is already stored when the client needs
        // its token.
        const QString token = logIn();
        QString baseUrl = m_fixture.backend.server.baseUrl();
        if (server == Server::errorReply) {
            m_fixture.backend.server.script("POST", kFeedbackPath, 500, Json{{"message", "boom"}});
        } else if (server == Server::down) {
            // The login has already used the real server; just the dialog's client gets the closed
            // port. Zero means that no port was found.
            const quint16 port = test::closedLoopbackPort();
            QVERIFY(port != 0);
            baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(port);
        }

        OpenDialog dialog(clientFactory(baseUrl));
        QTRY_VERIFY(dialog.card() != nullptr);
        choose(dialog.control(QAccessible::ComboBox, "Kategori"), categoryLabel);
        auto *message = qobject_cast<QPlainTextEdit *>(dialog.control(QAccessible::EditableText, "Mesaj"));
        QVERIFY(message != nullptr);
        message->setPlainText(text);
        click(dialog.control(QAccessible::Button, "Gönder"));

        // The toast marks the end of the attempt, so the checks below see the outcome and not a
        // state in between.
        QTRY_VERIFY(dialog.toasts().contains(toast));
        QCOMPARE(dialog.toasts().size(), 1);
        if (closes) {
            QTRY_VERIFY(dialog.finished);
            QTRY_VERIFY(dialog.card() == nullptr);
        } else {
            QVERIFY(!dialog.finished);
            // The message pointer used next belongs to the dialog, so the card is checked before
            // it is read.
            QVERIFY(dialog.card() != nullptr);
            // Trimming applies to the record and not to the field: in the "  abcd  " row the
            // blanks must still be there.
            QCOMPARE(message->toPlainText(), text);
            QVERIFY(!dialog.card()->form().isSending());
            QVERIFY(dialog.control(QAccessible::Button, "Gönder") != nullptr);
            QVERIFY(dialog.card()->sendButton()->isEnabled());
            QVERIFY(dialog.card()->cancelButton()->isEnabled());
        }

        const auto requests = m_fixture.backend.server.requests(kFeedbackPath);
        // Also guards the call to first() below, which is not valid on an empty list.
        QCOMPARE(requests.size(), expected ? 1 : 0);
        if (expected) {
            const auto &request = requests.first();
            QCOMPARE(request.method, QByteArray("POST"));
            // The text travels only in the JSON body.
            QVERIFY(request.query.isEmpty());
            // "application/json" is 16 characters long, so a charset after it does not matter.
            QCOMPARE(request.headers.value("content-type").left(16), QByteArray("application/json"));
            QCOMPARE(request.headers.value("authorization"), "Bearer " + token.toUtf8());
            QCOMPARE(QString::fromUtf8(request.body), QString::fromStdString(expected->dump()));
        }
    }

    // While a record is on its way both buttons are off, the send button says so, and a second
    // click sends nothing more; closing the dialog meanwhile leaves no toast behind.
    void sendingIsSingleAndQuietAfterClose_data()
    {
        QTest::addColumn<bool>("closeWhileSending");
        QTest::newRow("reply arrives with the dialog open") << false;
        QTest::newRow("dialog closed before the reply") << true;
    }

    void sendingIsSingleAndQuietAfterClose()
    {
        QFETCH(bool, closeWhileSending);

        logIn();
        test::DevServer::Script slow;
        slow.method = "POST";
        slow.path = kFeedbackPath;
        slow.status = 201;
        slow.body = Json::object();
        // The delay holds the sending state open long enough for the checks below to see it and
        // for the dialog to be closed in the middle of it.
        slow.delayMs = 1500;
        m_fixture.backend.server.script(slow);

        // The client of the send lives exactly as long as its request.
        auto client = std::make_shared<QPointer<ApiClient>>();
        QNetworkAccessManager *network = m_network.get();
        // The factory is moved into the dialog, so it shares the QPointer with the test through a
        // shared_ptr. The QPointer turns null when the client is destroyed, which shows the end of
        // the request even after the dialog is gone.
        OpenDialog dialog(
            [network, client, token = m_fixture.backend.config.token, baseUrl = m_fixture.backend.server.baseUrl()] {
                std::unique_ptr<ApiClient> made = createApiClient(*network, token, baseUrl);
                *client = made.get();
                return made;
            });
        QTRY_VERIFY(dialog.card() != nullptr);
        dialog.card()->messageField()->setPlainText(QStringLiteral("Yavaş bir sunucu"));
        click(dialog.control(QAccessible::Button, "Gönder"));
        QTRY_VERIFY(dialog.card()->form().isSending());
        QVERIFY(dialog.control(QAccessible::Button, "Gönderiliyor...") != nullptr);
        QVERIFY(!dialog.card()->sendButton()->isEnabled());
        QVERIFY(!dialog.card()->cancelButton()->isEnabled());
        // A second press (keyboard or a late click) does not send again.
        spawn(dialog.card()->sendFeedback());
        // The direct call above goes past the disabled button and tests the form's own guard.
        // Waiting for the request to arrive makes sure that the dialog is closed during the send
        // and not before it.
        QVERIFY(m_fixture.backend.server.waitForRequests(kFeedbackPath, 1));

        if (closeWhileSending) {
            // A click beside the card.
            QWidget *barrier = dialog.card()->parentWidget();
            // The cancel button is disabled during a send, so the dialog is closed from outside
            // the card: the point lies near the corner of the card's parent.
            QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(5, 5));
            QTRY_VERIFY(dialog.finished);
            // The client still exists here, which shows that the dialog closed before the reply
            // and that the request outlives it.
            QVERIFY(!client->isNull());
            // The reply still comes; then nothing is shown.
            QTRY_VERIFY_WITH_TIMEOUT(client->isNull(), 10000);
            // One more pass over pending events gives a toast queued by the reply the chance to
            // appear before the list is checked.
            QCoreApplication::processEvents();
            QVERIFY(dialog.toasts().isEmpty());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(dialog.finished, 10000);
            QCOMPARE(dialog.toasts(), QStringList{kSent});
        }
        // Checked last and in both cases, so a duplicate that the second press sent late is
        // counted too.
        QCOMPARE(m_fixture.backend.server.requests(kFeedbackPath).size(), 1);
    }

    // The dev backend takes only what the client sends: a signed-in user and a well-formed record.
    void backendChecksTheRecord_data()
    {
        // These bodies go straight to the server, past feedbackRecord, which would have trimmed,
        // clamped or replaced the bad values.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        // Shared by the first two rows, so the token is the one difference between 201 and 401.
        const QByteArray good = QByteArray::fromStdString(expectedRecord("Genel", "hello there", 5).dump());
        QTest::newRow("a good record") << true << good << 201;
        QTest::newRow("no token") << false << good << 401;
        QTest::newRow("not JSON") << true << QByteArray("category=Genel&message=hello") << 400;
        QTest::newRow("unknown category")
            << true << QByteArray::fromStdString(expectedRecord("Other", "hello there", 5).dump()) << 400;
        QTest::newRow("text too short") << true << QByteArray::fromStdString(expectedRecord("Genel", "abc", 5).dump())
                                        << 400;
        // 1001 characters is one beyond the longest text the client sends.
        QTest::newRow("text too long") << true
                                       << QByteArray::fromStdString(
                                              expectedRecord("Genel", std::string(1001, 'x'), 5).dump())
                                       << 400;
        // Written out by hand because expectedRecord takes the rating as an int and cannot produce
        // a string there.
        QTest::newRow("rating as text")
            << true
            << QByteArray(
                   R"({"category":"Genel","message":"hello there","rating":"5","platform":"windows","appVersion":"1"})")
            << 400;
        QTest::newRow("rating out of range")
            << true << QByteArray::fromStdString(expectedRecord("Genel", "hello there", 6).dump()) << 400;
    }

    void backendChecksTheRecord()
    {
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, body);
        QFETCH(int, status);

        // The type says JSON even in the row whose body is not, so the 400 there comes from the
        // body and not from the header.
        QMap<QByteArray, QByteArray> headers{{"Content-Type", "application/json"}};
        if (signedIn) {
            headers.insert("Authorization", "Bearer " + logIn().toUtf8());
        }
        const auto reply = m_fixture.backend.server.send("POST", kFeedbackPath, body, headers);
        QCOMPARE(reply.status, status);
    }

private:
    // Clients for `baseUrl`, the backend when none is given.
    FeedbackForm::ClientFactory clientFactory(QString baseUrl = {})
    {
        // An empty address means the fixture's server. The lambda copies the address and the
        // manager's pointer, so it must be made after init and not be called after cleanup.
        if (baseUrl.isEmpty()) {
            baseUrl = m_fixture.backend.server.baseUrl();
        }
        QNetworkAccessManager *network = m_network.get();
        return [network, token = m_fixture.backend.config.token, baseUrl] {
            return createApiClient(*network, token, baseUrl);
        };
    }

    // A verified account on the backend, logged in for this process; yields its token.
    QString logIn()
    {
        const auto account = m_fixture.createAccount(QStringLiteral("feedback@example.com"), QStringLiteral("Ayşe"),
                                                     QStringLiteral("Sifre123!"));
        const Json body{{"email", account.email.toStdString()}, {"password", account.password.toStdString()}};
        const auto reply = m_fixture.backend.server.send("POST", QStringLiteral("/api/auth/login"),
                                                         QByteArray::fromStdString(body.dump()),
                                                         {{"Content-Type", "application/json"}});
        // QVERIFY expands to a plain return and cannot be used in a function that yields a value,
        // so a failed login is logged and gives an empty token.
        if (reply.status != 200) {
            qWarning() << "login failed" << reply.status << reply.body;
            return {};
        }
        const QString token = QString::fromStdString(reply.json()["accessToken"].get<std::string>());
        const std::optional<QString> saved = token;
        // Saves into the same token object that the client factories pass on, so the dialog sends
        // as this account. The wait makes sure that the session is stored before a client is
        // built.
        test::await(m_fixture.backend.config.token->saveAccountSession(saved, QStringLiteral("Ayşe")));
        return token;
    }

    test::AccountFixture m_fixture;
    // Exists from init to cleanup and is null outside a test row.
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// Creates the QApplication that the widgets need and runs the slots. The include after it brings
// in the meta-object code, which a Q_OBJECT class declared in a .cpp file needs.
QTEST_MAIN(TestFeedbackDialog)
#include "tst_feedback_dialog.moc"
