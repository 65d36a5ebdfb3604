// The main window's bridge leaves no socket file behind when the program is asked to end (SIGTERM at
// logout, Ctrl+C in a terminal, a closed terminal), not only when it quits by itself. The program is
// this test run again as a child that holds a real bridge and ends the way the application does.
#include "platform/system/termination_request.h"
#include "remote/workspace/viewer_window_bridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

constexpr char kChildArgument[] = "--bridge-child";

// Prints the bridge's socket path, then runs until asked to end.
int runChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    lumo::platform::quitOnTerminationRequest([] { QCoreApplication::exit(0); });
    int code = 0;
    {
        lumo::ViewerWindowBridge bridge;
        if (!bridge.registerHandler()) {
            return 2;
        }
        std::printf("%s\n", qPrintable(bridge.serverName()));
        std::fflush(stdout);
        code = app.exec();
    }
    return code;
}

} // namespace

class TestWindowBridgeExit final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void socketFileGoesWhenAskedToEnd_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM (logout)") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
        QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
    }

    void socketFileGoesWhenAskedToEnd()
    {
        QFETCH(int, signal);
        // The child's temporary folder, where the bridge's socket lives: nothing else uses it.
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildArgument)});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.waitForReadyRead(100), 15000);
        const QString socketPath = QString::fromUtf8(child.readLine()).trimmed();
        QVERIFY2(QFileInfo::exists(socketPath), qPrintable(socketPath));
        QVERIFY(socketPath.startsWith(temporary.path()));

        QCOMPARE(::kill(pid_t(child.processId()), signal), 0);
        QVERIFY(child.waitForFinished(15000));
        // It ended the ordinary way, and took its socket with it.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(socketPath));
        QVERIFY(QDir(temporary.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                    .isEmpty());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kChildArgument) == 0) {
        return runChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestWindowBridgeExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_bridge_exit.moc"
