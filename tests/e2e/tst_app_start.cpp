/*
 * Runs the built application as a separate process and watches it from outside. Each data row
 * points a temporary settings file at the dev server, starts the program, and polls the X window
 * tree until a window with the expected title appears. It then compares the window's size, checks
 * that the process still runs and that the server recorded no client log, and asks the process to
 * quit. The detached row also needs a ticket from a bridge in this test, handed over on stdin once
 * the process id is known.
 */
#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_window_bridge.h"
#include "support/dev_server.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace lumo;
using lumo::test::DevServer;

namespace {

struct X11Window {
    QString title;
    QSize size;
};

// Top-level windows on the X display as xwininfo reports them.
QList<X11Window> listWindows()
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    // False on a timeout and also when xwininfo can't be started; the empty list then reads as "no
    // window yet" to a caller that polls.
    if (!xwininfo.waitForFinished(5000)) {
        return {};
    }
    // 0x200007 "Lumo Desktop": ("LumoDesktop" "LumoDesktop")  1280x720+0+0  +320+180
    static const QRegularExpression line(
        QString::fromLatin1("0x[0-9a-f]+ \"([^\"]*)\":.*\\s(\\d+)x(\\d+)[+-]\\d+[+-]\\d+"));
    QList<X11Window> windows;
    // The sample line above gives "Lumo Desktop" and 1280x720. A window without a quoted name
    // doesn't match and is left out.
    for (const QString &text : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto match = line.match(text);
        if (match.hasMatch()) {
            windows.append({match.captured(1), QSize(match.captured(2).toInt(), match.captured(3).toInt())});
        }
    }
    return windows;
}

std::optional<X11Window> findWindow(const QString &title)
{
    for (const auto &window : listWindows()) {
        // A viewer window's title goes on with its session's code.
        if (window.title == title || window.title.startsWith(title + QLatin1Char(' '))) {
            return window;
        }
    }
    return std::nullopt;
}

} // namespace

// Starts the real LumoDesktop binary on the X server (Xvfb in CI) against the dev backend.
class TestAppStart final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips the test functions too, not just this set-up.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X server (run under xvfb-run)");
        }
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void startsItsWindowAgainstTheDevBackend_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");

        QTest::newRow("main window") << QStringList{} << QStringLiteral("Lumo Desktop") << QSize(1280, 720);
        // Its window id and bridge come from this test, standing in for the main window.
        QTest::newRow("detached viewer window")
            << QStringList{QStringLiteral("multi_window")} << QStringLiteral("Lumo Viewer") << QSize(1280, 800);
    }

    void startsItsWindowAgainstTheDevBackend()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        m_server.reset();

        QTemporaryDir config;
        {
            // The inner scope matters: the destructor of QSettings writes the file, which must be
            // on disk before the application starts.
            QSettings settings(config.path() + QStringLiteral("/Lumo/LumoDesktop.ini"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("lumo_api_base_url"), m_server.baseUrl());
        }
        // Declared after `config`, so when a failed check returns early the process is killed
        // before its settings directory is removed.
        QProcess app;
        ViewerWindowBridge bridge;
        std::optional<ViewerWindowBridge::WindowTicket> ticket;
        // Only the detached row has arguments; they become "multi_window" followed by the window
        // id. For the main window `ticket` stays empty.
        if (!arguments.isEmpty()) {
            QVERIFY(bridge.registerHandler());
            ticket = bridge.prepareWindow({QStringLiteral("s"), QStringLiteral("1234567"), QStringLiteral("p")});
            arguments.append(ticket->windowId);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        // Overrides an inherited platform such as offscreen, whose windows xwininfo couldn't see.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        app.setProcessEnvironment(environment);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(LUMO_APP_PATH), arguments);
        QVERIFY(app.waitForStarted());
        // Must follow waitForStarted(), since the process id isn't known earlier.
        if (ticket) {
            // As the main window starts a window: the ticket on its stdin, taken only by that process.
            bridge.setWindowProcess(ticket->windowId, app.processId());
            app.write(bridge.childInput(*ticket));
        }
        // QProcess closes the pipe only after the queued bytes are written, so the ticket isn't
        // cut off.
        app.closeWriteChannel();

        QTRY_VERIFY_WITH_TIMEOUT(findWindow(title).has_value(), 15000);
        QCOMPARE(findWindow(title)->size, size);
        QCOMPARE(app.state(), QProcess::Running);
        // A clean start reports nothing.
        QVERIFY(m_server.requests(QStringLiteral("/api/diagnostics/client-log")).isEmpty());

        app.terminate();
        QVERIFY(app.waitForFinished(10000));
    }

private:
    DevServer m_server;
};

QTEST_GUILESS_MAIN(TestAppStart)
#include "tst_app_start.moc"
