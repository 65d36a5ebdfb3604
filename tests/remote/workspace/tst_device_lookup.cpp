/*
 * Tests the device lookup from the encoding of the request path up to the page, against a local
 * dev server. A typed code goes from the page to its DeviceLookupStore, then through
 * DevicesRepository and DevicesApi to the server, and the reply comes back as a device, an error
 * text or an uncaught exception. The page tests call showPage first, then typeAndLookUp, and then
 * poll, because the reply arrives later through the event loop. The backend and the theme are
 * shared by the whole run, while the page and the catcher for uncaught errors last for one test.
 * The painter of the wave background is tested on its own, without a page or server.
 */
#include "remote/workspace/device_lookup_page.h"
#include "remote/workspace/device_lookup_store.h"
#include "remote/workspace/devices_api.h"
#include "remote/workspace/devices_repository.h"
#include "remote/workspace/wave_background_painter.h"

#include "core/async.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/uncaught_errors.h"
#include "ui/gradient_button.h"
#include "ui/theme.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <memory>

using namespace lumo;

namespace {

// Stands for a code that no live session has; its row expects the backend to find nothing.
constexpr char kUnknownCode[] = "0000000";

// One lookup started and left to run, as a second press of "Baglan" leaves the first.
struct RunningLookup {
    // Set on success and on failure alike, so it means "ended", not "succeeded"; look at error for
    // the difference.
    bool done = false;
    std::exception_ptr error;
};

// Both parameters are taken by value, so the coroutine frame owns the task and a share of the
// state after the caller's temporaries are gone.
QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<RunningLookup> state)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The exception is kept for the test to check instead of leaving the spawned coroutine,
        // where no caller awaits it.
        state->error = std::current_exception();
    }
    // Written last, so whoever sees done can already rely on error being final.
    state->done = true;
}

} // namespace

class TestDeviceLookup final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The server is started once for all tests. When this check fails, QTest skips the tests, as
    // none could run without it.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }

    void init()
    {
        m_backend.reset();
        // A fresh catcher for each test, so errors reported in one are not counted in the next.
        m_uncaught.emplace();
    }

    void cleanup()
    {
        // The page goes first, so the catcher is still in place while the page is torn down.
        m_page.reset();
        m_uncaught.reset();
    }

    void pathIsOneEncodedSegment_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("path"); // empty: refused, nothing is sent

        QTest::newRow("plain digits") << "1234567"
                                      << "/api/devices/1234567";
        QTest::newRow("grouped with spaces") << "1 234 567"
                                             << "/api/devices/1%20234%20567";
        QTest::newRow("slash stays inside the segment") << "12/34"
                                                        << "/api/devices/12%2F34";
        QTest::newRow("query and fragment marks") << "1?a=b#c"
                                                  << "/api/devices/1%3Fa%3Db%23c";
        // The percent sign itself becomes %25, so decoding once gives back the typed "%2e%2e" and
        // not "..".
        QTest::newRow("percent is encoded, not passed through") << "%2e%2e"
                                                                << "/api/devices/%252e%252e";
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("ç") << "/api/devices/%C3%A7";
        QTest::newRow("three dots are a name") << "..."
                                               << "/api/devices/...";
        // "." and ".." have a meaning of their own as path segments, and percent-encoding does not
        // help because dots need no encoding. They are refused, while "..." is an ordinary name.
        QTest::newRow("dot refused") << "."
                                     << "";
        QTest::newRow("dot dot refused") << ".."
                                         << "";
        QTest::newRow("empty refused") << ""
                                       << "";
    }

    void pathIsOneEncodedSegment()
    {
        QFETCH(QString, code);
        QFETCH(QString, path);
        // A refusal comes back as an empty optional and is folded into the empty string that the
        // table uses for it.
        QCOMPARE(DevicesApi::devicePath(code).value_or(QString()), path);
    }

    // The page against the dev backend: what it shows for what the backend answers.
    void lookupShowsTheOutcome_data()
    {
        QTest::addColumn<QString>("typed"); // "<code>" stands for a live session's code
        QTest::addColumn<QString>("scriptPath"); // when set, this reply replaces the route
        QTest::addColumn<int>("scriptStatus");
        QTest::addColumn<QByteArray>("scriptBody");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("details");
        // Requests sent by the tested lookup alone; 0 means the code was turned down before
        // anything went out.
        QTest::addColumn<int>("requests");

        // In the error column this means success is expected, because the test picks its branch by
        // whether that column is empty.
        const QString none;
        QTest::newRow("found") << "<code>" << none << 0 << QByteArray() << none << "Lumo Host"
                               << "Kod: <code> | Platform: <platform>" << 1;
        QTest::newRow("spaces around are trimmed") << "  <code>  " << none << 0 << QByteArray() << none << "Lumo Host"
                                                   << "Kod: <code> | Platform: <platform>" << 1;
        // A 404, a 500, a 401 and a body that is not an object all end in the same message, so the
        // page does not tell them apart.
        QTest::newRow("unknown code") << kUnknownCode << none << 0 << QByteArray() << "Cihaz bulunamadi." << none
                                      << none << 1;
        QTest::newRow("server error") << "1111111"
                                      << "/api/devices/1111111" << 500 << QByteArray(R"({"message":"boom"})")
                                      << "Cihaz bulunamadi." << none << none << 1;
        QTest::newRow("unauthorised") << "1111111"
                                      << "/api/devices/1111111" << 401 << QByteArray("{}") << "Cihaz bulunamadi."
                                      << none << none << 1;
        QTest::newRow("reply is a list") << "1111111"
                                         << "/api/devices/1111111" << 200 << QByteArray("[]") << "Cihaz bulunamadi."
                                         << none << none << 1;
        // A missing deviceName is still a device: the panel opens with an empty name, and no error
        // is shown.
        QTest::newRow("reply without deviceName")
            << "1111111"
            << "/api/devices/1111111" << 200
            << QByteArray(R"({"deviceCode":"1111111","platform":"Windows 11","id":"x"})") << none << ""
            << "Kod: 1111111 | Platform: Windows 11" << 1;
        QTest::newRow("empty field") << "" << none << 0 << QByteArray() << "Lutfen cihaz kodu girin." << none << none
                                     << 0;
        QTest::newRow("only spaces") << "   " << none << 0 << QByteArray() << "Lutfen cihaz kodu girin." << none << none
                                     << 0;
        // Shows the "not found" text although the backend was never asked, hence 0 requests.
        QTest::newRow("dot dot is never sent")
            << ".." << none << 0 << QByteArray() << "Cihaz bulunamadi." << none << none << 0;
    }

    void lookupShowsTheOutcome()
    {
        QFETCH(QString, typed);
        QFETCH(QString, scriptPath);
        QFETCH(int, scriptStatus);
        QFETCH(QByteArray, scriptBody);
        QFETCH(QString, error);
        QFETCH(QString, name);
        QFETCH(QString, details);
        QFETCH(int, requests);

        // The code is known only once the session exists, so the rows carry placeholders that are
        // filled in here. The platform is expected to be the name of the system the test runs on.
        const test::DevServer::RemoteSession session = m_backend.server.createRemoteSession();
        const QString platform = QSysInfo::prettyProductName();
        typed.replace(QLatin1String("<code>"), session.code);
        details.replace(QLatin1String("<code>"), session.code).replace(QLatin1String("<platform>"), platform);
        if (!scriptPath.isEmpty()) {
            test::DevServer::Script script;
            script.path = scriptPath;
            script.status = scriptStatus;
            script.rawBody = scriptBody;
            script.headers.insert("Content-Type", "application/json");
            // The reply is bound to its own path, so the lookup of the live session's code below
            // still reaches the real route.
            m_backend.server.script(script);
        }
        showPage();
        // An earlier result is cleared by a later failure.
        if (!error.isEmpty() && requests > 0) {
            // Rows that send nothing skip this and start from a fresh page. For the others the
            // panel is open beforehand, so finding it hidden later proves that the failure closed
            // it.
            typeAndLookUp(session.code);
            QTRY_VERIFY(resultPanel()->isVisible());
        }
        // Counted after the preparing lookup, so the difference at the end covers only the lookup
        // under test.
        const int before = int(m_backend.server.requests().size());

        typeAndLookUp(typed);

        if (error.isEmpty()) {
            // Rows that expect success had no earlier lookup, so the panel can only have been
            // opened by this one.
            QTRY_VERIFY(resultPanel()->isVisible());
            QCOMPARE(label("deviceName")->text(), name);
            QCOMPARE(label("deviceDetails")->text(), details);
            QVERIFY(!label("deviceLookupError")->isVisible());
        } else {
            QTRY_VERIFY(label("deviceLookupError")->isVisible());
            QCOMPARE(label("deviceLookupError")->text(), error);
            QVERIFY(!resultPanel()->isVisible());
            QVERIFY(!m_page->store().device().has_value());
        }
        QVERIFY(!m_page->store().isLoading());
        QVERIFY(!progress()->isVisible());
        QCOMPARE(int(m_backend.server.requests().size()) - before, requests);
        // Failures that the page turns into a message must not reach the last-resort handler as
        // well.
        QVERIFY(reported().isEmpty());
    }

    void groupedCodeTravelsEncodedAndIsFound()
    {
        const test::DevServer::RemoteSession session = m_backend.server.createRemoteSession();
        // Splits a seven-digit code into 1, 3 and 3 digits: "1234567" becomes "1 234 567".
        const QString grouped =
            session.code.left(1) + QLatin1Char(' ') + session.code.mid(1, 3) + QLatin1Char(' ') + session.code.mid(4);
        showPage();
        typeAndLookUp(grouped);
        QTRY_VERIFY(resultPanel()->isVisible());
        const QList<test::DevServer::Recorded> sent = m_backend.server.requests();
        QVERIFY(!sent.isEmpty());
        // This is the decoded path, so it holds the spaces as typed; the encoded form is checked
        // by the slash test.
        QCOMPARE(sent.last().path, QStringLiteral("/api/devices/") + grouped);
    }

    // A slash typed into the code must not turn into a path of its own on the backend.
    void slashInACodeStaysInOneSegment()
    {
        showPage();
        typeAndLookUp(QStringLiteral("12/34"));
        QTRY_VERIFY(label("deviceLookupError")->isVisible());
        QCOMPARE(label("deviceLookupError")->text(), QStringLiteral("Cihaz bulunamadi."));
        const QList<test::DevServer::Recorded> sent = m_backend.server.requests();
        QVERIFY(!sent.isEmpty());
        // The encoded path is needed here: once decoded, %2F and a real separator look the same.
        QCOMPARE(sent.last().encodedPath, QStringLiteral("/api/devices/12%2F34"));
    }

    // A reply with fields of the wrong type is neither a device nor "not found": the ring goes,
    // the earlier device stays, and the error reaches the last-resort handler.
    void mistypedReplyKeepsTheEarlierDevice()
    {
        const test::DevServer::RemoteSession session = m_backend.server.createRemoteSession();
        // The status is 200 and the body is valid JSON; only the number 42 in place of a text for
        // deviceName makes reading it fail.
        m_backend.server.script("GET", QStringLiteral("/api/devices/1111111"), 200,
                                {{"deviceCode", "1111111"}, {"deviceName", 42}, {"platform", "x"}});
        showPage();
        typeAndLookUp(session.code);
        QTRY_VERIFY(resultPanel()->isVisible());

        typeAndLookUp(QStringLiteral("1111111"));
        // The panel is already visible and stays so, which makes it useless as a signal. The
        // reported error is what shows that the second lookup has ended.
        QTRY_COMPARE(reported().size(), 1);
        QVERIFY(!m_page->store().isLoading());
        QVERIFY(!m_page->store().error().has_value());
        QCOMPARE(m_page->store().device()->deviceCode, session.code);
        QVERIFY(resultPanel()->isVisible());
    }

    // Two lookups in flight: whatever order their replies come in, the newer one decides, and the
    // page keeps loading until it has.
    void newerLookupSupersedesOlderReplies_data()
    {
        // The newer lookup gets the opposite outcome, so the final state shows which of the two
        // replies decided it.
        QTest::addColumn<bool>("olderFinds");
        QTest::addColumn<int>("olderDelayMs");
        QTest::addColumn<int>("newerDelayMs");

        QTest::newRow("older found reply comes after a newer not-found") << true << 1500 << 0;
        QTest::newRow("older not-found reply comes after a newer found") << false << 1500 << 0;
        QTest::newRow("older reply comes first, the newer decides later") << true << 0 << 1500;
    }

    void newerLookupSupersedesOlderReplies()
    {
        QFETCH(bool, olderFinds);
        QFETCH(int, olderDelayMs);
        QFETCH(int, newerDelayMs);

        // Scripts one reply: 200 with a device named after the code, or 404 with a message, sent
        // after delayMs milliseconds.
        const auto script = [this](const QString &code, bool found, int delayMs) {
            test::DevServer::Script s;
            s.path = QStringLiteral("/api/devices/") + code;
            s.status = found ? 200 : 404;
            s.body = found ? nlohmann::ordered_json{{"deviceCode", code.toStdString()},
                                                    {"deviceName", "Cihaz " + code.toStdString()},
                                                    {"platform", "Linux"}}
                           : nlohmann::ordered_json{{"message", "not found"}};
            s.delayMs = delayMs;
            m_backend.server.script(s);
        };
        script(QStringLiteral("1111111"), olderFinds, olderDelayMs);
        script(QStringLiteral("2222222"), !olderFinds, newerDelayMs);

        // Uses the store without a page, because the test needs to hold both lookups as separate
        // tasks.
        DeviceLookupStore store(devicesSource());
        store.setLookupCode(QStringLiteral("1111111"));
        auto older = std::make_shared<RunningLookup>();
        spawn(track(store.lookupDevice(), older));
        // The code changes while the first lookup is still running. QCoro tasks start as soon as
        // they are called, so the older lookup has begun with "1111111" before this line.
        store.setLookupCode(QStringLiteral("2222222"));
        auto newer = std::make_shared<RunningLookup>();
        spawn(track(store.lookupDevice(), newer));

        // With delays of 1500 and 0 the newer lookup ends first; with 0 and 1500 the older one
        // does.
        const auto first = olderDelayMs < newerDelayMs ? older : newer;
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 10000);
        if (first == older) {
            // The older reply came in: it decides nothing and the newer one is still awaited.
            QVERIFY(!newer->done);
            QVERIFY(store.isLoading());
            QVERIFY(!store.device().has_value());
            QVERIFY(!store.error().has_value());
        }
        // Both have to end before the final checks. In the first two rows the older reply is the
        // late one, and an overwrite by it would go unseen if the test looked earlier.
        QTRY_VERIFY_WITH_TIMEOUT(older->done && newer->done, 10000);
        // A superseded lookup ends normally; being overtaken is not reported as an exception.
        QVERIFY(!older->error && !newer->error);

        QVERIFY(!store.isLoading());
        // When the older lookup finds its device, the newer one gets the 404, so the error has to
        // stand and the older device must not show.
        if (olderFinds) {
            QCOMPARE(store.error(), std::optional<QString>(QStringLiteral("Cihaz bulunamadi.")));
            QVERIFY(!store.device().has_value());
        } else {
            QVERIFY(!store.error().has_value());
            QCOMPARE(store.device()->deviceCode, QStringLiteral("2222222"));
        }
    }

    void wavePathFollowsTheCanvas_data()
    {
        QTest::addColumn<bool>("first");
        QTest::addColumn<qreal>("phase");
        QTest::addColumn<qreal>("firstWaveY"); // of the point at x = 0
        QTest::addColumn<int>("elements");

        // Start, 801 wave points (x = 0 .. 800), two bottom corners, the close back to the start.
        // At phase 0 the first wave point coincides with the start and adds nothing.
        QTest::newRow("first wave, phase 0") << true << 0.0 << 0.72 * 600 << 1 + 800 + 2 + 1;
        // The base line is 0.72 * 600 = 432 and the swing 24, so the point at x = 0 lies at 432 +
        // 24 * sin(1.55), about 456. It differs from the start, which gives 1 + 801 + 2 + 1 = 805
        // elements.
        QTest::newRow("first wave, phase 0.25")
            << true << 0.25 << 0.72 * 600 + 24 * std::sin(0.25 * 6.2) << 1 + 801 + 2 + 1;
        // The base line is 468 and the swing 18. The phase enters with a minus sign, so the point
        // lies at about 450, above its base line where the first wave's lies below.
        QTest::newRow("second wave runs the other way")
            << false << 0.25 << 0.78 * 600 + 18 * std::sin(-0.25 * 6.2) << 1 + 801 + 2 + 1;
    }

    void wavePathFollowsTheCanvas()
    {
        QFETCH(bool, first);
        QFETCH(qreal, phase);
        QFETCH(qreal, firstWaveY);
        QFETCH(int, elements);
        const QPainterPath path = WaveBackgroundPainter::wavePath(QSizeF(800, 600), phase, first);

        QCOMPARE(path.elementCount(), elements);
        QCOMPARE(path.elementAt(0).x, 0.0);
        // The start sits on the base line whatever the phase: 432 for the first wave, 468 for the
        // second.
        QCOMPARE(path.elementAt(0).y, (first ? 0.72 : 0.78) * 600);
        // With 804 elements the start doubles as the point at x = 0, so the wave begins at index
        // 0. With 805 it begins at 1, and every index below shifts along.
        const int wave = elements == 804 ? 0 : 1; // the element of the point at x = 0
        QCOMPARE(path.elementAt(wave).y, firstWaveY);
        QCOMPARE(path.elementAt(wave + 800).x, 800.0);
        // After the 801 wave points come the bottom right and then the bottom left corner, which
        // close the area under the wave.
        QCOMPARE(QPointF(path.elementAt(wave + 801)), QPointF(800, 600));
        QCOMPARE(QPointF(path.elementAt(wave + 802)), QPointF(0, 600));
    }

    void waveRepaintsOnlyWhenThePhaseChanges()
    {
        WaveBackgroundPainter painter;
        // A new painter is already at phase 0, so setting 0 changes nothing. The result tells
        // whether a repaint is needed.
        QVERIFY(!painter.setPhase(0));
        QVERIFY(painter.setPhase(0.25));
        QVERIFY(!painter.setPhase(0.25));
        const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
        QVERIFY(painter.setPhase(nan));
        // NaN is not equal to itself, so setting it twice counts as a change both times.
        QVERIFY(painter.setPhase(nan));
        QVERIFY(painter.setPhase(0.25));
    }

private:
    // Puts the same chain behind the page and behind the bare store: repository, api object, and
    // the fixture's client. Each call makes a new repository and api object.
    [[nodiscard]] std::shared_ptr<DeviceInfoSource> devicesSource() const
    {
        return std::make_shared<DevicesRepository>(std::make_shared<DevicesApi>(m_backend.apiClient()));
    }

    // Has to run before the helpers below, which all go through m_page. It also checks that a new
    // page starts with its empty-state text.
    void showPage()
    {
        m_page = std::make_unique<DeviceLookupPage>(m_theme, std::make_shared<DeviceLookupStore>(devicesSource()));
        m_page->resize(900, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QVERIFY(label("deviceLookupEmpty")->isVisible());
        QCOMPARE(label("deviceLookupEmpty")->text(), QStringLiteral("Henuz bir cihaz secilmedi."));
    }

    // Returns once the button is clicked, without waiting for the reply; callers poll for what
    // they expect.
    void typeAndLookUp(const QString &text)
    {
        auto *field = m_page->findChild<QLineEdit *>(QStringLiteral("deviceCodeField"));
        QVERIFY(field != nullptr);
        QCOMPARE(field->placeholderText(), QStringLiteral("Orn: 1 234 567"));
        // Tests call this more than once on the same page, so the earlier code must go first.
        field->clear();
        QTest::keyClicks(field, text);
        // Enter in the field looks nothing up; only the button does.
        const bool wasLoading = m_page->store().isLoading();
        QTest::keyClick(field, Qt::Key_Return);
        // Compared with the state before the key press, not with false, so the check also holds
        // while an earlier lookup is running.
        QCOMPARE(m_page->store().isLoading(), wasLoading);
        auto *button = m_page->findChild<GradientButton *>(QStringLiteral("deviceLookupButton"));
        QVERIFY(button != nullptr);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Baglan"));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    // Finds a label by its object name, so the names used in the tests have to match those set by
    // the page.
    [[nodiscard]] QLabel *label(const char *name) const
    {
        return m_page->findChild<QLabel *>(QString::fromLatin1(name));
    }
    [[nodiscard]] QWidget *resultPanel() const
    {
        return m_page->findChild<QWidget *>(QStringLiteral("deviceLookupResult"));
    }
    [[nodiscard]] QWidget *progress() const
    {
        return m_page->findChild<QWidget *>(QStringLiteral("deviceLookupProgress"));
    }

    test::BackendFixture m_backend;
    ThemeController m_theme;
    // Declared after the theme and the backend, so it is destroyed before them even if cleanup did
    // not reset it.
    std::unique_ptr<DeviceLookupPage> m_page;
    // Valid only between init and cleanup, as the catcher does not exist outside them.
    [[nodiscard]] const QStringList &reported() const { return m_uncaught->errors(); }

    std::optional<test::UncaughtErrors> m_uncaught;
};

QTEST_MAIN(TestDeviceLookup)
#include "tst_device_lookup.moc"
