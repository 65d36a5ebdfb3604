// What the real application keeps after its sessions end. Two real instances (the application with
// the line-command driver on stdin), each on this X display, against a dev backend on loopback:
//   host:   N shares (session created, a viewer admitted, the whole screen streamed, stopped from
//           the page) and then M resumes of one share (the same viewer asks again with its token,
//           the host tears its connection down and offers a new one). The viewer is scripted in
//           this process.
//   viewer: rounds of T tabs (up to 8) opened to T hosts of this process, which stream a test
//           picture, then closed, then the workspace left once at the end.
// It samples the instances' resident memory, threads and descriptors from /proc and, from the
// driver's "memory" command, how much of the heap is in use and how much the allocator holds free.
// It prints figures next to their goals; it never fails on them.
//
// Run it through scripts/bench.sh (LUMO_BENCH=memory): Xvfb inside a private network namespace
// with only lo.

#include "core/preferences.h"
#include "bench_peers.h"
#include "support/app_driver.h"
#include "platform/capture/fake/fake_capture_backend.h"
#include "platform/input/fake/recording_user32_input.h"
#include "remote/session/host_session.h"
#include "remote/session/input_injector.h"
#include "remote/session/session_code_format.h"
#include "support/scripted_viewer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace lumo::bench;

namespace {

constexpr double kGoalMib = 30.0;

int entriesIn(const QString &path)
{
    return int(QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

struct Sample {
    double rssMib = 0;
    double shmemMib = 0; // of it, shared memory (X11 images)
    // Of it, anonymous pages and pages this process wrote to; the rest are mapped files (the code of
    // libraries and plugins, loaded once and clean).
    double anonMib = 0;
    double privateDirtyMib = 0;
    int threads = 0;
    int fds = 0;
    // From the instance's allocator: in use, free but kept, mapped directly.
    double heapUsedMib = 0;
    double heapFreeMib = 0;
    double mappedMib = 0;
};

// One real application steered over its stdin; the bench's own event loop runs while it waits (its
// hosts and its scripted viewer live there).
class Instance final : public lumo::test::AppDriver {
public:
    explicit Instance(QString role)
        : AppDriver(std::move(role), QStringLiteral(LUMO_BENCH_PEER_PATH), Waiting::eventLoop, 20000)
    {
    }

    [[nodiscard]] bool start(const QString &baseUrl)
    {
        QString error;
        return AppDriver::start({}, baseUrl, &error);
    }

    // Settled first: the freed heap the allocator hands back is not counted.
    Sample sample()
    {
        QTest::qWait(1500);
        Sample sample;
        const Reply memory = command(QStringLiteral("memory"));
        if (memory.ok) {
            sample.heapUsedMib = memory.result.value(QStringLiteral("usedKib")).toDouble() / 1024.0;
            sample.heapFreeMib = memory.result.value(QStringLiteral("freeKib")).toDouble() / 1024.0;
            sample.mappedMib = memory.result.value(QStringLiteral("mappedKib")).toDouble() / 1024.0;
        }
        const QString proc = QStringLiteral("/proc/%1").arg(processId());
        sample.threads = entriesIn(proc + QStringLiteral("/task"));
        sample.fds = entriesIn(proc + QStringLiteral("/fd"));
        if (!m_smapsDir.isEmpty()) {
            // Read through: a /proc file reports no size, which a file copy would take at its word.
            QFile smaps(proc + QStringLiteral("/smaps"));
            QFile copy(
                QStringLiteral("%1/%2-%3.smaps").arg(m_smapsDir, role()).arg(++m_samples, 2, 10, QLatin1Char('0')));
            if (smaps.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly)) {
                copy.write(smaps.readAll());
            }
        }
        QFile rollup(proc + QStringLiteral("/smaps_rollup"));
        if (rollup.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : rollup.readAll().split('\n')) {
                const double mib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
                if (line.startsWith("Anonymous:")) {
                    sample.anonMib = mib;
                } else if (line.startsWith("Private_Dirty:")) {
                    sample.privateDirtyMib = mib;
                }
            }
        }
        QFile status(proc + QStringLiteral("/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    sample.rssMib = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
                } else if (line.startsWith("RssShmem:")) {
                    sample.shmemMib = line.mid(9).trimmed().split(' ').value(0).toDouble() / 1024.0;
                }
            }
        }
        return sample;
    }

    // Each sample also copies the instance's memory map there, for a diff by mapping.
    void setSmapsDir(const QString &dir) { m_smapsDir = dir; }

    [[nodiscard]] QString logTail() const { return QString::fromUtf8(log().right(3000)); }

private:
    QString m_smapsDir;
    int m_samples = 0;
};

void printSample(const char *label, const Sample &s)
{
    std::printf("  %-34s RSS %6.1f MiB (shm %5.1f, anon %6.1f, private dirty %6.1f)  heap used %6.1f  free %6.1f  "
                "mmapped %5.1f  threads %3d  fds %3d\n",
                label, s.rssMib, s.shmemMib, s.anonMib, s.privateDirtyMib, s.heapUsedMib, s.heapFreeMib, s.mappedMib,
                s.threads, s.fds);
    std::fflush(stdout);
}

void printGrowth(const char *label, const Sample &from, const Sample &to)
{
    std::printf("  %-34s RSS %+6.1f MiB (goal: within +%.0f)  anon %+6.1f  private dirty %+6.1f  heap used %+6.1f  "
                "threads %+d  fds %+d\n",
                label, to.rssMib - from.rssMib, kGoalMib, to.anonMib - from.anonMib,
                to.privateDirtyMib - from.privateDirtyMib, to.heapUsedMib - from.heapUsedMib, to.threads - from.threads,
                to.fds - from.fds);
    std::fflush(stdout);
}

bool check(const Instance::Reply &reply, const char *what, const Instance &instance)
{
    if (!reply.ok) {
        std::fprintf(stderr, "%s failed: %s\n---- log ----\n%s\n", what, qPrintable(reply.error),
                     qPrintable(instance.logTail()));
    }
    return reply.ok;
}

std::optional<QString> stringOf(const lumo::Json &message, const char *key)
{
    if (!message.is_object() || !message.contains(key) || !message[key].is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(message[key].get<std::string>());
}

// ---- The host: shares and resumes ------------------------------------------------------------------

class HostLoop final {
public:
    explicit HostLoop(QString baseUrl) : m_baseUrl(std::move(baseUrl)) { }

    bool run(int shares, int resumes, const QString &smapsDir)
    {
        m_host.setSmapsDir(smapsDir);
        std::printf("Host instance: %d shares, then %d resumes of one share\n", shares, resumes);
        if (!m_host.start(m_baseUrl) ||
            !check(m_host.clickWhenReady(QStringLiteral("homeShareButton"), 60000), "opening the host page", m_host)) {
            return false;
        }
        printSample("host page open", m_host.sample());
        if (!share(nullptr)) {
            return false;
        }
        const Sample first = m_host.sample();
        printSample("after the first share", first);
        for (int i = 1; i < shares; ++i) {
            if (!share(nullptr)) {
                return false;
            }
            if ((i + 1) % 10 == 0) {
                printSample(qPrintable(QStringLiteral("after %1 shares").arg(i + 1)), m_host.sample());
            }
        }
        const Sample afterShares = m_host.sample();
        printSample("after the shares", afterShares);
        printGrowth("shares: growth since the first", first, afterShares);

        const auto resumeLoop = [this, resumes](lumo::test::ScriptedViewer &viewer) {
            const Sample before = m_host.sample();
            printSample("resumes: share running", before);
            for (int i = 0; i < resumes; ++i) {
                if (!resume(viewer)) {
                    return false;
                }
            }
            const Sample during = m_host.sample();
            printSample("after the resumes (share running)", during);
            printGrowth("resumes: growth, share running", before, during);
            return true;
        };
        if (!share(resumeLoop)) {
            return false;
        }
        const Sample afterResumes = m_host.sample();
        printSample("after the resumes (share ended)", afterResumes);
        printGrowth("resumes: growth since the first", first, afterResumes);
        return true;
    }

private:
    // A session created, one viewer admitted and shown the whole screen, then stopped from the page.
    bool share(const std::function<bool(lumo::test::ScriptedViewer &)> &meanwhile)
    {
        if (!check(m_host.clickWhenReady(QStringLiteral("hostShareButton")), "starting a session", m_host)) {
            return false;
        }
        const Instance::Reply state = m_host.poll(
            QStringLiteral("host-state"),
            [](const QJsonObject &s) { return s.value(QStringLiteral("sessionId")).isString(); }, 20000);
        if (!check(state, "the session", m_host)) {
            return false;
        }
        lumo::test::ScriptedViewer viewer(m_baseUrl, state.result.value(QStringLiteral("sessionId")).toString());
        bool connected = false;
        lumo::spawn([](lumo::test::ScriptedViewer *viewer, bool *connected) -> QCoro::Task<> {
            co_await viewer->connectSignaling();
            *connected = true;
        }(&viewer, &connected));
        if (!QTest::qWaitFor([&] { return connected; }, 10000)) {
            std::fprintf(stderr, "the scripted viewer's signaling did not open\n");
            return false;
        }
        viewer.sendConnectRequest();
        if (!check(m_host.clickWhenReady(QStringLiteral("consentAccept")), "consent", m_host) ||
            !check(m_host.clickWhenReady(QStringLiteral("captureSourceTile")), "the picker's tile", m_host) ||
            !check(m_host.clickWhenReady(QStringLiteral("captureSourcePickerShare")), "the picker's Paylas", m_host)) {
            return false;
        }
        if (!QTest::qWaitFor([&] { return viewer.framesReceived() > 10; }, 30000)) {
            std::fprintf(stderr, "no picture reached the scripted viewer\n%s\n", qPrintable(m_host.logTail()));
            return false;
        }
        QTest::qWait(1000);
        if (meanwhile && !meanwhile(viewer)) {
            return false;
        }
        // Stopped from the page, as its user does.
        if (!check(m_host.clickWhenReady(QStringLiteral("hostShareButton")), "stopping", m_host) ||
            !check(m_host.clickWhenReady(QStringLiteral("confirmDialogConfirm")), "confirming the stop", m_host)) {
            return false;
        }
        const Instance::Reply idle = m_host.poll(
            QStringLiteral("host-state"),
            [](const QJsonObject &s) {
                return !s.value(QStringLiteral("sessionId")).isString() && !s.value(QStringLiteral("sharing")).toBool();
            },
            20000);
        return check(idle, "the stop", m_host);
    }

    // The viewer asks again with its latest token; the host answers with a new connection.
    bool resume(lumo::test::ScriptedViewer &viewer)
    {
        const QList<lumo::Json> decisions = viewer.receivedOfType(QStringLiteral("connect-decision"));
        const std::optional<QString> token =
            decisions.isEmpty() ? std::nullopt : stringOf(decisions.last(), "resumeToken");
        if (!token) {
            std::fprintf(stderr, "no resume token\n");
            return false;
        }
        const qsizetype offers = viewer.receivedOfType(QStringLiteral("offer")).size();
        viewer.sendConnectRequest(true, *token);
        if (!viewer.waitForType(QStringLiteral("offer"), int(offers) + 1, 15000)) {
            std::fprintf(stderr, "no new offer for a resume\n%s\n", qPrintable(m_host.logTail()));
            return false;
        }
        if (!QTest::qWaitFor([&] { return viewer.framesReceived() > 10; }, 30000)) {
            std::fprintf(stderr, "no picture after a resume\n%s\n", qPrintable(m_host.logTail()));
            return false;
        }
        return true;
    }

    QString m_baseUrl;
    Instance m_host{QStringLiteral("host")};
};

// ---- The viewer: tabs opened and closed ------------------------------------------------------------

class ViewerLoop final {
public:
    ViewerLoop(QString baseUrl, std::shared_ptr<lumo::RemoteSessionApi> api)
        : m_baseUrl(std::move(baseUrl)), m_api(std::move(api))
    {
    }

    bool run(int tabs, int rounds, const QString &smapsDir)
    {
        m_viewer.setSmapsDir(smapsDir);
        std::printf("Viewer instance: %d rounds of %d tabs opened and closed, then the workspace left\n", rounds, tabs);
        if (!m_viewer.start(m_baseUrl) || !check(m_viewer.clickWhenReady(QStringLiteral("homeJoinButton"), 60000),
                                                 "opening the workspace", m_viewer)) {
            return false;
        }
        // The workspace opens its dialog by itself when no tab is open.
        if (!check(m_viewer.clickWhenReady(QStringLiteral("newConnectionCloseButton")), "closing the first dialog",
                   m_viewer)) {
            return false;
        }
        const Sample before = m_viewer.sample();
        printSample("workspace open, no tab", before);
        Sample afterFirst;
        for (int round = 0; round < rounds; ++round) {
            if (!openTabs(tabs)) {
                return false;
            }
            printSample(qPrintable(QStringLiteral("round %1: %2 tabs live").arg(round + 1).arg(tabs)),
                        m_viewer.sample());
            if (!closeTabs()) {
                return false;
            }
            const Sample closed = m_viewer.sample();
            printSample(qPrintable(QStringLiteral("round %1: tabs closed").arg(round + 1)), closed);
            if (round == 0) {
                afterFirst = closed;
            }
        }
        const Sample after = m_viewer.sample();
        printGrowth("tabs closed: growth since before", before, after);
        if (rounds > 1) {
            printGrowth("  since the first round closed", afterFirst, after);
        }
        if (!check(m_viewer.clickWhenReady(QStringLiteral("viewerBackButton")), "leaving the workspace", m_viewer)) {
            return false;
        }
        const Sample left = m_viewer.sample();
        printSample("workspace left", left);
        printGrowth("workspace left: growth since before", before, left);
        return true;
    }

private:
    bool openTabs(int count)
    {
        m_hosts.clear();
        for (int i = 0; i < count; ++i) {
            const lumo::HostServices services{m_api, m_capturer, m_injector, {}, {}, lumo::Preferences::openDefault()};
            auto host = std::make_unique<lumo::HostSession>(services, m_prompts);
            lumo::HostSession *session = host.get();
            // Started once its signaling is open: a request that comes before would find no host.
            auto started = std::make_shared<bool>(false);
            lumo::spawn([](lumo::HostSession *session, std::shared_ptr<bool> started) -> QCoro::Task<> {
                co_await session->start();
                *started = true;
            }(session, started));
            if (!QTest::qWaitFor([&] { return *started && session->code() && session->password(); }, 10000)) {
                std::fprintf(stderr, "a host of the bench got no session\n");
                return false;
            }
            if (!check(m_viewer.clickWhenReady(QStringLiteral("newConnectionButton")), "the new-tab button",
                       m_viewer) ||
                !check(m_viewer.command(QStringLiteral("wait-visible sessionCodeField 15000"), 20000), "the dialog",
                       m_viewer) ||
                !check(m_viewer.command(QStringLiteral("clear sessionCodeField")), "clearing the code", m_viewer) ||
                !check(m_viewer.command(QStringLiteral("clear sessionPasswordField")), "clearing the password",
                       m_viewer) ||
                !check(m_viewer.command(QStringLiteral("type sessionCodeField ") +
                                        lumo::formatSessionCode(*session->code())),
                       "typing the code", m_viewer) ||
                !check(m_viewer.command(QStringLiteral("type sessionPasswordField ") + *session->password()),
                       "typing the password", m_viewer) ||
                !check(m_viewer.clickWhenReady(QStringLiteral("connectButton")), "connecting", m_viewer)) {
                return false;
            }
            // Once connected counts: on a busy machine a host may report its path lost for a moment.
            auto connected = std::make_shared<bool>(false);
            QObject::connect(session, &lumo::HostSession::stateChanged, session,
                             [session, connected] { *connected = *connected || session->peerConnected(); });
            if (!QTest::qWaitFor([connected] { return *connected; }, 30000)) {
                std::fprintf(stderr, "tab %d did not connect\n%s\n", i + 1, qPrintable(m_viewer.logTail()));
                return false;
            }
            m_hosts.push_back(std::move(host));
        }
        // Every tab's picture runs for a while (only the selected one is painted).
        QTest::qWait(3000);
        return true;
    }

    bool closeTabs()
    {
        // Bounded: a tab that does not go would keep the loop here for ever.
        for (int attempt = 0;; ++attempt) {
            if (attempt > 3 * int(m_hosts.size()) + 5) {
                std::fprintf(stderr, "the tabs did not close\n");
                return false;
            }
            const Instance::Reply names = m_viewer.command(QStringLiteral("names"));
            if (!names.ok) {
                return check(names, "listing the widgets", m_viewer);
            }
            if (!names.result.value(QStringLiteral("names")).toArray().contains(QStringLiteral("tabCloseButton"))) {
                break;
            }
            if (!check(m_viewer.command(QStringLiteral("click tabCloseButton")), "closing a tab", m_viewer)) {
                return false;
            }
            QTest::qWait(300);
        }
        // The hosts end with their viewers gone.
        for (auto &host : m_hosts) {
            host->dispose();
        }
        QTest::qWait(500);
        m_hosts.clear();
        return true;
    }

    QString m_baseUrl;
    std::shared_ptr<lumo::RemoteSessionApi> m_api;
    Instance m_viewer{QStringLiteral("viewer")};
    // The viewer sends no input here; its hosts need no real injection.
    lumo::platform::RecordingUser32Input m_input;
    std::shared_ptr<lumo::InputInjector> m_injector = std::make_shared<lumo::InputInjector>(m_input);
    // The hosts stand for other machines and show a test picture of a full-HD screen. Several X
    // captures in one process deadlock in Xlib: one grabs the server while another opens a
    // connection under Xlib's process-wide lock, which the grabbing one needs next.
    std::shared_ptr<lumo::DesktopCapturer> m_capturer = [] {
        auto desktop = std::make_unique<lumo::platform::FakeCaptureBackend>();
        desktop->setTarget({"screen:0", "Ekran 1", lumo::platform::CaptureKind::screen, 0, 0, 1920, 1080});
        return std::make_shared<lumo::DesktopCapturer>(std::move(desktop));
    }();
    AutoHostPrompts m_prompts{m_capturer};
    std::vector<std::unique_ptr<lumo::HostSession>> m_hosts;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The hosts and the scripted viewer of this process would drown the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("lumo.*.info=false\nlumo.*.debug=false"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sharesOption(QStringLiteral("shares"), QStringLiteral("Shares on the host (50)."),
                                          QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption resumesOption(QStringLiteral("resumes"), QStringLiteral("Resumes on the host (40)."),
                                           QStringLiteral("n"), QStringLiteral("40"));
    const QCommandLineOption tabsOption(QStringLiteral("tabs"), QStringLiteral("Tabs open at once (4)."),
                                        QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Tab rounds (3)."),
                                          QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption onlyOption(QStringLiteral("only"), QStringLiteral("host or viewer."),
                                        QStringLiteral("side"));
    const QCommandLineOption smapsOption(QStringLiteral("smaps"),
                                         QStringLiteral("Folder that receives each sampled instance's memory map."),
                                         QStringLiteral("dir"));
    parser.addOptions({sharesOption, resumesOption, tabsOption, roundsOption, onlyOption, smapsOption});
    parser.process(app);
    const int shares = std::clamp(parser.value(sharesOption).toInt(), 1, 1000);
    const int resumes = std::clamp(parser.value(resumesOption).toInt(), 0, 1000);
    const int tabs = std::clamp(parser.value(tabsOption).toInt(), 1, 8);
    const int rounds = std::clamp(parser.value(roundsOption).toInt(), 1, 100);
    const QString only = parser.value(onlyOption);

    SessionBackend backend;
    if (!backend.start(false)) {
        return 1;
    }
    const QString baseUrl = backend.baseUrl();
    int exitCode = 0;
    if (only.isEmpty() || only == QLatin1String("host")) {
        HostLoop host(baseUrl);
        exitCode |= host.run(shares, resumes, parser.value(smapsOption)) ? 0 : 1;
    }
    if (only.isEmpty() || only == QLatin1String("viewer")) {
        ViewerLoop viewer(baseUrl, backend.api());
        exitCode |= viewer.run(tabs, rounds, parser.value(smapsOption)) ? 0 : 1;
    }
    return exitCode;
}
