/*
 * Runs the real start-up sequence against a local server, with single steps swapped out to force
 * failures. Each test takes the standard BootstrapSteps, changes what it needs, awaits
 * runBootstrap() on a window, and then looks at the window's content, the registered services and
 * the requests the server received. A good start ends in a RootApp, a failed one in a
 * StartupErrorApp plus one log record. init() builds a new service locator and new hooks before
 * each row, and the steps refer to both.
 */
#include "app/app_window.h"
#include "app/bootstrap.h"
#include "app/register_services.h"
#include "app/root_app.h"
#include "app/service_locator.h"
#include "app/startup_error_app.h"
#include "core/ad_registry.h"
#include "core/api_client.h"
#include "core/async.h"
#include "core/error_hooks.h"
#include "core/localization_service.h"
#include "core/remote_log.h"
#include "remote/workspace/viewer_window_bridge.h"
#include "support/backend_fixture.h"
#include "support/await.h"
#include "support/json_compare.h"

#include <QLabel>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace lumo;
using lumo::test::DevServer;

namespace {

const QString kLogPath = QStringLiteral("/api/diagnostics/client-log");
const QString kLocalizationPath = QStringLiteral("/api/settings/group/localization");

// Shared by the tests and the message handler, which is a plain function pointer and can't carry
// state of its own.
QStringList &capturedLog()
{
    static QStringList log;
    return log;
}

void capturingHandler(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category goes first, so a test can check where a line came from by its start, as in
    // "lumo.bootstrap ...".
    capturedLog().append(QString::fromUtf8(context.category) + QLatin1Char(' ') + message);
}

QCoro::Task<> failWith(const char *what)
{
    throw std::runtime_error(what);
    // Never reached, but it makes the function a coroutine. The exception is therefore kept in the
    // task and comes out where the task is awaited, not at the call.
    co_return;
}

QStringList args(std::initializer_list<QString> rest)
{
    // The program name comes first, as in a real argument list: args({"multi_window", "1"}) gives
    // three entries.
    QStringList list{QStringLiteral("LumoDesktop")};
    list.append(QStringList(rest));
    return list;
}

} // namespace

class TestBootstrap final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_server.errorString())); }

    void init()
    {
        m_backend.reset();
        // A fresh process: nothing registered.
        m_services = std::make_unique<ServiceLocator>();
        // Start-up talks to the dev backend, unless a test points it elsewhere before it runs.
        m_baseUrl = m_server.baseUrl();
        // The factory runs on first use and reads m_baseUrl through this, so a test may still
        // change the address until start-up asks for the endpoint.
        m_services->registerLazySingleton<ApiEndpoint>([this] { return std::make_shared<ApiEndpoint>(m_baseUrl); });
        m_hooks = std::make_unique<ErrorHooks>(std::make_shared<RemoteLog>());
        m_rootAppsCreated = 0;
    }

    // Runs after each row, failed or not, so the hooks are gone before init() replaces the service
    // locator.
    void cleanup() { m_hooks.reset(); }

    void windowFollowsTheLaunchArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("isDetached");

        QTest::newRow("no arguments") << args({}) << false;
        // An unrelated first argument still opens the main window.
        QTest::newRow("other first argument") << args({QStringLiteral("--flag")}) << false;
        // The window id is filled in from the bridge's ticket.
        QTest::newRow("detached viewer") << args({QStringLiteral("multi_window")}) << true;
    }

    void windowFollowsTheLaunchArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, isDetached);

        // A main window's bridge in this process, holding the payload as it does for a real child
        // (this process plays the child: its stdin holds the bridge's ticket).
        ViewerWindowBridge bridge;
        BootstrapSteps steps = BootstrapSteps::standard(*m_services, *m_hooks);
        if (isDetached) {
            QVERIFY(bridge.registerHandler());
            const auto ticket =
                bridge.prepareWindow({QStringLiteral("sess-1"), QStringLiteral("1234567"), QStringLiteral("pw")});
            // Has to be set before start-up asks the bridge for the payload. The window id comes
            // from the ticket, so prepareWindow() goes first.
            bridge.setWindowProcess(ticket.windowId, QCoreApplication::applicationPid());
            arguments.append(ticket.windowId);
            // The ticket's bytes are taken now and held by the lambda, then handed over in place
            // of what a child would read from stdin.
            steps.readLaunch = [input = bridge.childInput(ticket)](QStringList launchArguments) {
                return readDetachedWindowLaunch(std::move(launchArguments), input);
            };
        }

        AppWindow window;
        test::await(runBootstrap(window, arguments, std::move(steps)));

        QCOMPARE(window.windowTitle(), isDetached ? QStringLiteral("Lumo Viewer") : QStringLiteral("Lumo Desktop"));
        QCOMPARE(window.size(), isDetached ? QSize(1280, 800) : QSize(1280, 720));
        QCOMPARE(window.minimumSize(), isDetached ? QSize(1024, 640) : QSize(800, 600));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QTRY_VERIFY(window.isVisible());
        // The cast tells a good start from a failed one, whose content is a StartupErrorApp.
        auto *root = qobject_cast<RootApp *>(window.content());
        QVERIFY(root != nullptr);
        // Only a detached window carries a launch, and its session id is the first value given to
        // prepareWindow().
        QCOMPARE(root->launch().has_value(), isDetached);
        if (isDetached) {
            QCOMPARE(root->launch()->session.id, QStringLiteral("sess-1"));
            QCOMPARE(root->locale().language(), QLocale::Turkish);
        } else {
            // The main window loads the localization start-up registered (the sample group's
            // default is Turkish) and speaks its language.
            const auto localization = m_services->get<LocalizationService>();
            // Loading may still be under way when runBootstrap() returns, so this waits rather
            // than compares once.
            QTRY_COMPARE(localization->currentCode(), QStringLiteral("tr"));
            QTRY_COMPARE(root->locale().language(), QLocale::Turkish);
        }
        // The detached window is Turkish without asking the server; the main window asks exactly
        // once.
        QCOMPARE(m_server.requests(kLocalizationPath).size(), isDetached ? 0 : 1);
        // Start-up opened the store and installed the hooks on the way.
        QVERIFY(m_hooks->log()->appVersionText().has_value());
        QVERIFY(m_services->isRegistered<ApiClient>());
        // A start without failure sends no record.
        QVERIFY(m_server.requests(kLogPath).isEmpty());
    }

    void failureSendsOneRecordAndShowsTheErrorView_data()
    {
        QTest::addColumn<QString>("failingStep");
        // Rows follow the order of start-up. The version is known only once the hooks step has
        // succeeded, so it is false up to and including that row and true after it.
        QTest::addColumn<bool>("appVersionKnown");

        QTest::newRow("window definition can't be read") << QStringLiteral("launch") << false;
        QTest::newRow("window set-up") << QStringLiteral("window") << false;
        QTest::newRow("token load") << QStringLiteral("token") << false;
        QTest::newRow("preferences") << QStringLiteral("preferences") << false;
        QTest::newRow("error hooks") << QStringLiteral("hooks") << false;
        QTest::newRow("service registered twice") << QStringLiteral("registration") << true;
        QTest::newRow("root app") << QStringLiteral("root") << true;
    }

    void failureSendsOneRecordAndShowsTheErrorView()
    {
        QFETCH(QString, failingStep);
        QFETCH(bool, appVersionKnown);

        BootstrapSteps steps = BootstrapSteps::standard(*m_services, *m_hooks);
        QStringList arguments = args({});
        QString expectedError = QStringLiteral("step failed: ") + failingStep;
        // Each lambda below keeps its own copy, so the pointer from constData() stays valid while
        // the step runs.
        const QByteArray stepError = expectedError.toUtf8();
        if (failingStep == QLatin1String("launch")) {
            // Started as a window, but with no main window's bridge to ask.
            steps.readLaunch = [](QStringList launchArguments) {
                return readDetachedWindowLaunch(std::move(launchArguments), QByteArray());
            };
            // Looks like a detached window's command line, but the empty input above holds no
            // ticket.
            arguments = args({QStringLiteral("multi_window"), QStringLiteral("1")});
            expectedError = QStringLiteral("detached window started without its main window's bridge");
        } else if (failingStep == QLatin1String("window")) {
            steps.setUpWindow = [stepError](AppWindow &, bool) { return failWith(stepError.constData()); };
        } else if (failingStep == QLatin1String("token")) {
            steps.loadAccessToken = [stepError] { return failWith(stepError.constData()); };
        } else if (failingStep == QLatin1String("preferences")) {
            steps.warmPreferences = [stepError] { return failWith(stepError.constData()); };
        } else if (failingStep == QLatin1String("hooks")) {
            steps.installHooks = [stepError] { return failWith(stepError.constData()); };
        } else if (failingStep == QLatin1String("registration")) {
            // A real fault: something registered a service before start-up did.
            m_services->registerLazySingleton<AdRegistry>(
                [] { return std::make_shared<AdRegistry>(nullptr, nullptr); });
            // The text comes from the service locator, so only the "Bootstrap failed: " prefix is
            // checked for this row.
            expectedError.clear();
        } else if (failingStep == QLatin1String("root")) {
            // This step returns a widget, not a task, so it throws directly instead of using
            // failWith(). The return type is spelled out because a body that only throws would be
            // deduced as void.
            steps.createRootApp = [stepError](std::optional<DetachedWindowLaunch>) -> QWidget * {
                throw std::runtime_error(stepError.constData());
            };
        }
        // Copied before the step is replaced, or the wrapper would call itself. It comes after the
        // branches so that the failing root step is counted too.
        const auto realRoot = steps.createRootApp;
        steps.createRootApp = [this, realRoot](std::optional<DetachedWindowLaunch> launch) {
            // Counted before the call, so an attempt that throws still shows up.
            ++m_rootAppsCreated;
            return realRoot(std::move(launch));
        };

        AppWindow window;
        test::await(runBootstrap(window, arguments, steps));

        const auto recorded = m_server.requests(kLogPath);
        // One failure makes one record, whichever step broke.
        QCOMPARE(recorded.size(), 1);
        const Json record = recorded.first().json();
        const QString message = toQString(record["message"].get<std::string>());
        QVERIFY2(message.startsWith(QStringLiteral("Bootstrap failed: ")), qPrintable(message));
        if (!expectedError.isEmpty()) {
            QCOMPARE(message, QStringLiteral("Bootstrap failed: ") + expectedError);
        }
        QVERIFY(record["stackTrace"].is_string());
        // The context travels as JSON text inside a JSON string, so it needs a second parse.
        const Json context = Json::parse(record["contextJson"].get<std::string>());
        QCOMPARE(context["stage"], Json("main-bootstrap"));
        QCOMPARE(context["appVersion"].is_string(), appVersionKnown);

        auto *errorView = qobject_cast<StartupErrorApp *>(window.content());
        QVERIFY(errorView != nullptr);
        // The user sees the same error as the log, without the prefix. This also covers the
        // registration row, whose text isn't fixed here.
        QCOMPARE(QStringLiteral("Bootstrap failed: ") + errorView->errorText(), message);
        const auto *title = errorView->findChild<QLabel *>(QStringLiteral("startupErrorTitle"));
        QVERIFY(title != nullptr);
        QCOMPARE(title->text(), QStringLiteral("Lumo baslatilamadi"));
        QCOMPARE(errorView->findChild<QLabel *>(QStringLiteral("startupErrorText"))->text(), errorView->errorText());
        QTRY_VERIFY(window.isVisible());
        // A failure in an earlier step must keep the root app from being created at all.
        QCOMPARE(m_rootAppsCreated, failingStep == QLatin1String("root") ? 1 : 0);
        QVERIFY(window.findChild<RootApp *>() == nullptr);
    }

    void errorViewDoesNotWaitLongForTheServer_data()
    {
        QTest::addColumn<bool>("serverDown");
        QTest::newRow("server down") << true;
        QTest::newRow("server slow to answer") << false;
    }

    void errorViewDoesNotWaitLongForTheServer()
    {
        QFETCH(bool, serverDown);
        if (serverDown) {
            // Nothing is expected to listen on this port, so the connection fails. Changing the
            // address here still works because the endpoint is created lazily.
            m_baseUrl = QStringLiteral("http://127.0.0.1:1");
        } else {
            // The request arrives but its answer is held back, so start-up has to stop waiting by
            // itself.
            m_server.script("POST", kLogPath, 204, nullptr, 30000);
        }
        BootstrapSteps steps = BootstrapSteps::standard(*m_services, *m_hooks);
        // A different text per row, or the remote log's repeat rule would drop the second record.
        const QByteArray error = QByteArray("disk on fire: ") + QTest::currentDataTag();
        steps.loadAccessToken = [error] { return failWith(error.constData()); };
        // Caps the wait for the log request. The error view has to appear after this time even
        // without an answer.
        steps.failureLogWait = std::chrono::milliseconds(200);
        AppWindow window;
        test::await(runBootstrap(window, args({}), steps));
        auto *errorView = qobject_cast<StartupErrorApp *>(window.content());
        QVERIFY(errorView != nullptr);
        QCOMPARE(errorView->errorText(), QString::fromUtf8(error));
        if (!serverDown) {
            QCOMPARE(m_server.requests(kLogPath).size(), 1); // sent, only its answer is late
        }
    }

    void sessionsReportToTheHooksLog()
    {
        AppWindow window;
        test::await(runBootstrap(window, args({}), BootstrapSteps::standard(*m_services, *m_hooks)));
        QVERIFY(qobject_cast<RootApp *>(window.content()) != nullptr);
        const std::shared_ptr<RemoteLog> &log = m_hooks->log();
        // Compares pointers: start-up must register the hooks' own log, not a second one, and the
        // host, the viewer and the detached viewer below must all get that same object.
        QCOMPARE(m_services->get<RemoteLog>(), log);
        const ShellServices shell = shellServices(*m_services);
        QCOMPARE(shell.host.remoteLog, log);
        QCOMPARE(shell.viewer.remoteLog, log);
        QCOMPARE(detachedWindowServices(*m_services).viewer.remoteLog, log);
    }

    void uncaughtErrorLaterGoesToTheLocalLogOnly()
    {
        AppWindow window;
        test::await(runBootstrap(window, args({}), BootstrapSteps::standard(*m_services, *m_hooks)));
        // The list lives as long as the process, so earlier lines have to go before counting.
        capturedLog().clear();
        const QtMessageHandler previous = qInstallMessageHandler(&capturingHandler);
        // failWith() throws without suspending, so the error is reported before spawn() returns
        // and the handler can be put back straight away.
        spawn(failWith("late trouble"));
        // Restored before the checks, because a failing QCOMPARE leaves the function at once and
        // would leave the handler installed.
        qInstallMessageHandler(previous);

        QCOMPARE(capturedLog().size(), 1);
        QVERIFY2(capturedLog().first().startsWith(QStringLiteral("lumo.bootstrap Lumo bootstrap crashed")),
                 qPrintable(capturedLog().first()));
        QVERIFY(capturedLog().first().contains(QStringLiteral("late trouble")));
        // Gives a record sent by mistake time to arrive; without the pause the next check could
        // pass too early.
        QTest::qWait(100);
        QVERIFY(m_server.requests(kLogPath).isEmpty());
        QVERIFY(qobject_cast<RootApp *>(window.content()) != nullptr); // the window carries on
    }

private:
    test::BackendFixture m_backend;
    // Must stay below m_backend, since members are initialised in the order they are declared.
    DevServer &m_server = m_backend.server;
    QString m_baseUrl;
    int m_rootAppsCreated = 0;
    // Declared before m_hooks, so at destruction the hooks go first, the same order as in
    // cleanup().
    std::unique_ptr<ServiceLocator> m_services;
    std::unique_ptr<ErrorHooks> m_hooks;
};

// The tests show real widgets, so they need a full QApplication.
QTEST_MAIN(TestBootstrap)
#include "tst_bootstrap.moc"
