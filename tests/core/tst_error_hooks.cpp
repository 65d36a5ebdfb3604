/*
 * Checks that critical log messages and exceptions thrown in event handlers become records on a
 * development server, without silencing the message handler that was there before. One set of
 * hooks is created in main(), given to both the application and the test object, and installed
 * once in initTestCase(), so the tests share it. Each test produces a message, waits until the
 * server has received a request on the log path, and then compares the record with what the
 * recording handler saw locally.
 */
#include "app/lumo_application.h"
#include "core/api_client.h"
#include "core/async.h"
#include "core/error_hooks.h"
#include "core/remote_log.h"
#include "support/backend_fixture.h"
#include "support/await.h"
#include "support/json_compare.h"

#include <QLoggingCategory>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

using namespace lumo;
using lumo::test::DevServer;

namespace {

const QString kLogPath = QStringLiteral("/api/diagnostics/client-log");

// What ran before our hook, in order: the previous handler must see every message first.
QStringList &previousHandlerLog()
{
    // A function-local static, because the message handler is a plain function pointer and has no
    // object to keep its list in.
    static QStringList log;
    return log;
}

void recordingPreviousHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    previousHandlerLog().append(message);
}

Json contextOf(const DevServer::Recorded &recorded)
{
    // The context travels as JSON text inside a JSON string, so it needs a second parse after the
    // record itself.
    return Json::parse(recorded.json()["contextJson"].get<std::string>());
}

// An object whose event handler throws, as a careless slot might.
class ThrowingObject final : public QObject {
public:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User) {
            throw std::runtime_error("handler exploded");
        }
        // Other events keep their normal handling; only the posted User event throws.
        return QObject::event(event);
    }
};

} // namespace

class TestErrorHooks final : public QObject {
    Q_OBJECT

public:
    explicit TestErrorHooks(ErrorHooks &hooks) : m_hooks(hooks) { }

private Q_SLOTS:
    void initTestCase()
    {
        // When this check fails, QTest skips the test functions, so none of them runs without a
        // server.
        QVERIFY2(m_backend.start(), qPrintable(m_server.errorString()));
        m_backend.reset();
        m_hooks.log()->setApiClient(m_backend.client);
        // The recording handler has to be in place before install(), since the hooks pass messages
        // on to the handler they find at that moment.
        qInstallMessageHandler(&recordingPreviousHandler);
        test::await(m_hooks.install());
    }

    void init()
    {
        // Several tests expect exactly one record or one local line, so leftovers of an earlier
        // test would break their counts.
        m_server.reset();
        previousHandlerLog().clear();
    }

    void criticalMessageRunsPreviousHandlerThenSendsOneRecord()
    {
        QLoggingCategory category("lumo.test.widget");
        qCCritical(category) << "something broke";
        QCOMPARE(previousHandlerLog(), QStringList{QStringLiteral("something broke")});
        QVERIFY(m_server.waitForRequests(kLogPath, 1));
        const auto recorded = m_server.requests(kLogPath);
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded.first().json()["level"], Json("error"));
        QCOMPARE(recorded.first().json()["message"], Json("something broke"));
        // A plain log message carries no stack trace; the exception test below expects a string in
        // the same field.
        QVERIFY(recorded.first().json()["stackTrace"].is_null());
        const Json context = contextOf(recorded.first());
        QCOMPARE(context["library"], Json("lumo.test.widget"));
        QCOMPARE(context["qtError"], Json(true));
    }

    void messagesThatAreNotSent_data()
    {
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<bool>("critical");
        // The first row is held back by its level. The other three are critical, so only their
        // category can keep them from being sent.
        QTest::newRow("warning") << QByteArray("lumo.test") << false;
        QTest::newRow("network category") << QByteArray("qt.network.ssl") << true;
        QTest::newRow("own network category") << QByteArray("lumo.network.api") << true;
        QTest::newRow("bootstrap guard") << QByteArray("lumo.bootstrap") << true;
    }

    void messagesThatAreNotSent()
    {
        QFETCH(QByteArray, category);
        QFETCH(bool, critical);
        // QLoggingCategory keeps the name pointer without copying the text, so the byte array has
        // to outlive it.
        const QLoggingCategory loggingCategory(category.constData());
        if (critical) {
            qCCritical(loggingCategory) << "quiet";
        } else {
            qCWarning(loggingCategory) << "quiet";
        }
        QCOMPARE(previousHandlerLog().size(), 1); // still printed locally
        // A marker sent afterwards proves the quiet one would have arrived first.
        const std::string marker = std::string("marker ") + QTest::currentDataTag();
        // Named: the logging macros keep a reference to the category past the full expression.
        const QLoggingCategory markerCategory("lumo.test.marker");
        // Without noquote() the QString would be logged in quotation marks and would not equal the
        // plain marker compared below.
        qCCritical(markerCategory).noquote() << QString::fromStdString(marker);
        QVERIFY(m_server.waitForRequests(kLogPath, 1));
        // Leaves time for a surplus record to arrive; without the pause a count of one might just
        // mean the second was still on its way.
        QTest::qWait(50);
        const auto recorded = m_server.requests(kLogPath);
        QCOMPARE(recorded.size(), 1);
        QCOMPARE(recorded.first().json()["message"], Json(marker));
    }

    void criticalFromAWorkerThreadIsSentFromTheGuiThread()
    {
        QThread *worker = QThread::create([] {
            const QLoggingCategory workerCategory("lumo.test.worker");
            qCCritical(workerCategory) << "from worker";
        });
        worker->start();
        // The worker has ended before the main thread waits for the request, so the sending cannot
        // depend on the worker still being alive.
        QVERIFY(worker->wait(5000));
        delete worker;
        QVERIFY(m_server.waitForRequests(kLogPath, 1));
        QCOMPARE(m_server.requests(kLogPath).first().json()["message"], Json("from worker"));
    }

    void secondInstallDoesNothing()
    {
        test::await(m_hooks.install());
        // Nor does installing other hooks while these are in.
        ErrorHooks other(std::make_shared<RemoteLog>());
        test::await(other.install());
        QVERIFY(!other.isInstalled());
        const QLoggingCategory twiceCategory("lumo.test.twice");
        qCCritical(twiceCategory) << "once";
        // Installed twice, the hook would chain to itself and run the previous handler twice.
        QCOMPARE(previousHandlerLog().size(), 1);
        QVERIFY(m_server.waitForRequests(kLogPath, 1));
        QTest::qWait(50);
        QCOMPARE(m_server.requests(kLogPath).size(), 1);
    }

    void exceptionFromAnEventHandlerIsReportedAndTheAppGoesOn()
    {
        ThrowingObject target;
        // postEvent() takes ownership of the event and delivers it from the event loop, so the
        // exception is thrown during dispatch and not inside this function.
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QVERIFY(m_server.waitForRequests(kLogPath, 1));
        const auto recorded = m_server.requests(kLogPath);
        QCOMPARE(recorded.first().json()["message"], Json("handler exploded"));
        QVERIFY(recorded.first().json()["stackTrace"].is_string());
        QCOMPARE(contextOf(recorded.first())["zoneError"], Json(true));
        // And it still reaches the local log, which the hook keeps to itself.
        const QStringList local = previousHandlerLog().filter(QStringLiteral("Lumo bootstrap crashed"));
        QCOMPARE(local.size(), 1);
        QVERIFY2(local.first().contains(QStringLiteral("| error: handler exploded |")), qPrintable(local.first()));

        // The event loop still runs.
        bool ticked = false;
        QTimer::singleShot(0, this, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
    }

private:
    ErrorHooks &m_hooks;
    test::BackendFixture m_backend;
    // Refers into m_backend, which therefore has to be declared first.
    DevServer &m_server = m_backend.server;
};

int main(int argc, char **argv)
{
    // The hooks are declared before the application and the test, which both receive them by
    // reference, so they are destroyed last.
    ErrorHooks hooks(std::make_shared<RemoteLog>());
    LumoApplication app(argc, argv, hooks);
    TestErrorHooks test(hooks);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_error_hooks.moc"
