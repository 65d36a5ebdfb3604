// The main road with two real application processes on two X displays: the host starts sharing,
// the viewer joins with the code and password from the home page, the host accepts and picks its
// screen, the viewer shows the live picture, a click and typing on the picture arrive at the right
// place on the host's display, and the host leaving ends the viewer's session with the error face.
// Each step is its own test function, so a failure tells where the road stops; a step after a
// failed one is skipped.
#include "remote/session/session_code_format.h"
#include "support/dev_server.h"
#include "support/x_witness.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <memory>

using lumo::test::DevServer;
using lumo::test::XWitness;

namespace {

constexpr int kHostScreenWidth = 1280;
constexpr int kHostScreenHeight = 800;

QString tail(const QByteArray &text, qsizetype bytes = 6000)
{
    return QString::fromUtf8(text.size() > bytes ? text.right(bytes) : text);
}

// A private X server for the host, so that its screen, pointer and keyboard are its own.
class HostDisplay final {
public:
    HostDisplay() = default;
    HostDisplay(const HostDisplay &) = delete;
    HostDisplay &operator=(const HostDisplay &) = delete;
    ~HostDisplay() { stop(); }

    [[nodiscard]] bool start(QString *error)
    {
        // The server picks a free display number and writes it to its stdout (-displayfd 1).
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(kHostScreenWidth).arg(kHostScreenHeight),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000)) {
            *error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
            return false;
        }
        QByteArray output;
        QDeadlineTimer deadline(15000);
        while (!output.contains('\n') && !deadline.hasExpired()) {
            m_process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 15000)));
            output += m_process.readAllStandardOutput();
        }
        bool ok = false;
        const int number = QString::fromLatin1(output).trimmed().toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("Xvfb gave no display number: ") + QString::fromLatin1(output) +
                     QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        m_name = QStringLiteral(":%1").arg(number);
        return true;
    }

    [[nodiscard]] QString name() const { return m_name; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
    QString m_name;
};

// One real application steered over its stdin, one reply line per command.
class Peer final {
public:
    struct Reply {
        bool ok = false;
        QJsonObject result;
        QString error;
    };

    explicit Peer(QString role) : m_role(std::move(role)) { }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;
    ~Peer() { stop(); }

    [[nodiscard]] bool start(const QString &display, const QString &baseUrl, QString *error)
    {
        {
            QSettings settings(m_config.path() + QStringLiteral("/Lumo/LumoDesktop.ini"), QSettings::IniFormat);
            settings.setValue(QStringLiteral("lumo_api_base_url"), baseUrl);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_process.setProcessEnvironment(environment);
        // A file, not a pipe: a chatty peer can never block on a full pipe while the test waits.
        m_process.setStandardErrorFile(logPath());
        m_process.start(QStringLiteral(LUMO_E2E_PEER_PATH), {});
        if (!m_process.waitForStarted(5000)) {
            *error = m_role + QStringLiteral(" did not start: ") + m_process.errorString();
            return false;
        }
        return true;
    }

    Reply command(const QString &line, int timeoutMs = 10000)
    {
        if (m_process.state() != QProcess::Running) {
            return {false, {}, m_role + QStringLiteral(" is not running")};
        }
        // Tagged, so that a reply to an earlier command that timed out is not taken for this one.
        const QString tag = QStringLiteral("#%1 ").arg(++m_commands);
        m_process.write((tag + line).toUtf8() + '\n');
        QDeadlineTimer deadline(timeoutMs);
        while (true) {
            qsizetype end = 0;
            while ((end = m_output.indexOf('\n')) >= 0) {
                const QString answer = QString::fromUtf8(m_output.left(end)).trimmed();
                m_output.remove(0, end + 1);
                if (!answer.startsWith(tag)) {
                    continue; // a late reply, or the application's own output
                }
                const QString text = answer.mid(tag.size());
                if (text.startsWith(QLatin1String("ok "))) {
                    return {true, QJsonDocument::fromJson(text.mid(3).toUtf8()).object(), {}};
                }
                if (text.startsWith(QLatin1String("err "))) {
                    return {false, {}, text.mid(4)};
                }
            }
            if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
                return {false, {}, m_role + QStringLiteral(": no answer to ") + line};
            }
            m_process.waitForReadyRead(int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000)));
            m_output += m_process.readAllStandardOutput();
        }
    }

    // Asks `line` again every 100 ms until `done` holds for its result; the last result either way.
    Reply poll(const QString &line, const std::function<bool(const QJsonObject &)> &done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        Reply reply;
        do {
            reply = command(line);
            if (reply.ok && done(reply.result)) {
                return reply;
            }
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        reply.ok = false;
        if (reply.error.isEmpty()) {
            reply.error = m_role + QStringLiteral(": ") + line + QStringLiteral(" stayed at ") +
                          QString::fromUtf8(QJsonDocument(reply.result).toJson(QJsonDocument::Compact));
        }
        return reply;
    }

    // Clicks as soon as the widget is shown and enabled.
    Reply clickWhenReady(const QString &name, int timeoutMs = 15000)
    {
        Reply shown = command(QStringLiteral("wait-visible %1 %2").arg(name).arg(timeoutMs), timeoutMs + 5000);
        if (!shown.ok) {
            return shown;
        }
        const QString found = shown.result.value(QStringLiteral("name")).toString();
        QDeadlineTimer deadline(5000);
        Reply reply;
        do {
            reply = command(QStringLiteral("click ") + found);
            if (reply.ok) {
                return reply;
            }
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return reply;
    }

    [[nodiscard]] QByteArray log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }

    // Closing stdin ends the driver; a peer that hangs is killed.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    [[nodiscard]] QString logPath() const { return m_config.path() + QStringLiteral("/peer.log"); }

    QString m_role;
    QTemporaryDir m_config;
    QProcess m_process;
    QByteArray m_output;
    int m_commands = 0; // tags the commands
};

#define VERIFY_REPLY(expression)                                                                                       \
    do {                                                                                                               \
        const Peer::Reply reply_ = (expression);                                                                       \
        QVERIFY2(reply_.ok, qPrintable(reply_.error));                                                                 \
    } while (false)

} // namespace

class TestViewerRoad final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void hostCreatesSession();
    void viewerJoinsWithCodeAndPassword();
    void hostAcceptsAndSharesScreen();
    void viewerShowsLivePicture();
    void clickOnPictureLandsOnHostScreen();
    void typingOnPictureReachesHostWindow();
    void clipboardTextCrossesBothWays();
    void hostLeavingEndsViewerSession();

private:
    // Skips a step whose road was cut before it.
    [[nodiscard]] bool reached(int step) const { return m_reached >= step; }

    DevServer m_server;
    HostDisplay m_hostDisplay;
    Peer m_host{QStringLiteral("host")};
    Peer m_viewer{QStringLiteral("viewer")};
    std::unique_ptr<XWitness> m_witness;
    QString m_code;
    QString m_password;
    int m_reached = 0;
};

#define REQUIRE_STEP(step)                                                                                             \
    do {                                                                                                               \
        if (!reached(step)) {                                                                                          \
            QSKIP("the road stopped at an earlier step");                                                              \
        }                                                                                                              \
    } while (false)

void TestViewerRoad::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        QSKIP("needs an X server (run under xvfb-run)");
    }
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    QString error;
    QVERIFY2(m_hostDisplay.start(&error), qPrintable(error));
    QVERIFY2(m_host.start(m_hostDisplay.name(), m_server.baseUrl(), &error), qPrintable(error));
    QVERIFY2(m_viewer.start(qEnvironmentVariable("DISPLAY"), m_server.baseUrl(), &error), qPrintable(error));
}

void TestViewerRoad::cleanup()
{
    if (QTest::currentTestFailed()) {
        qWarning().noquote() << "---- host log (tail) ----\n" << tail(m_host.log());
        qWarning().noquote() << "---- viewer log (tail) ----\n" << tail(m_viewer.log());
    }
}

void TestViewerRoad::cleanupTestCase()
{
    m_witness.reset();
    m_viewer.stop();
    m_host.stop();
    m_hostDisplay.stop();
}

void TestViewerRoad::hostCreatesSession()
{
    // Past the splash the home page offers sharing; the host page then creates the session.
    VERIFY_REPLY(m_host.clickWhenReady(QStringLiteral("homeShareButton"), 30000));
    VERIFY_REPLY(m_host.clickWhenReady(QStringLiteral("hostShareButton")));
    const Peer::Reply state = m_host.poll(
        QStringLiteral("host-state"),
        [](const QJsonObject &s) {
            return !s.value(QStringLiteral("code")).toString().isEmpty() &&
                   !s.value(QStringLiteral("password")).toString().isEmpty();
        },
        15000);
    QVERIFY2(state.ok, qPrintable(state.error));
    m_code = state.result.value(QStringLiteral("code")).toString();
    m_password = state.result.value(QStringLiteral("password")).toString();

    // Mapped now, so it lies above the host's own window.
    m_witness = std::make_unique<XWitness>(m_hostDisplay.name(), QRect(880, 520, 240, 160));
    QVERIFY2(m_witness->isOpen(), "the host display can't be opened");
    QCOMPARE(m_witness->screenSize(), QSize(kHostScreenWidth, kHostScreenHeight));
    m_reached = 1;
}

void TestViewerRoad::viewerJoinsWithCodeAndPassword()
{
    REQUIRE_STEP(1);
    VERIFY_REPLY(m_viewer.clickWhenReady(QStringLiteral("homeJoinButton"), 30000));
    VERIFY_REPLY(m_viewer.command(QStringLiteral("wait-visible sessionCodeField 15000"), 20000));
    // As people read it out: "1 234 567".
    const Peer::Reply typed =
        m_viewer.command(QStringLiteral("type sessionCodeField ") + lumo::formatSessionCode(m_code));
    QVERIFY2(typed.ok, qPrintable(typed.error));
    QString digits = typed.result.value(QStringLiteral("text")).toString();
    digits.remove(QLatin1Char(' '));
    QCOMPARE(digits, m_code);
    // The whole password must fit the field, or the backend refuses the join.
    const Peer::Reply password = m_viewer.command(QStringLiteral("type sessionPasswordField ") + m_password);
    QVERIFY2(password.ok, qPrintable(password.error));
    QCOMPARE(password.result.value(QStringLiteral("text")).toString(), m_password);
    VERIFY_REPLY(m_viewer.clickWhenReady(QStringLiteral("connectButton")));
    // Validated, signaling open, the request sent: now it is the host's turn.
    const Peer::Reply state = m_viewer.poll(
        QStringLiteral("viewer-state"),
        [](const QJsonObject &s) {
            return s.value(QStringLiteral("statusText")).toString() == QStringLiteral("Host onayi bekleniyor...");
        },
        20000);
    QVERIFY2(state.ok, qPrintable(state.error));
    QCOMPARE(state.result.value(QStringLiteral("failed")).toBool(), false);
    m_reached = 2;
}

void TestViewerRoad::hostAcceptsAndSharesScreen()
{
    REQUIRE_STEP(2);
    VERIFY_REPLY(m_host.clickWhenReady(QStringLiteral("consentAccept"), 30000));
    // The first tile is the whole screen.
    VERIFY_REPLY(m_host.clickWhenReady(QStringLiteral("captureSourceTile"), 20000));
    VERIFY_REPLY(m_host.clickWhenReady(QStringLiteral("captureSourcePickerShare")));
    const Peer::Reply state = m_host.poll(
        QStringLiteral("host-state"),
        [](const QJsonObject &s) { return s.value(QStringLiteral("peerConnected")).toBool(); }, 30000);
    QVERIFY2(state.ok, qPrintable(state.error));
    QCOMPARE(state.result.value(QStringLiteral("statusText")).toString(),
             QStringLiteral("Baglanti kuruldu, ekran paylasiliyor."));
    m_reached = 3;
}

void TestViewerRoad::viewerShowsLivePicture()
{
    REQUIRE_STEP(3);
    const Peer::Reply state = m_viewer.poll(
        QStringLiteral("viewer-state"),
        [](const QJsonObject &s) {
            return s.value(QStringLiteral("connected")).toBool() &&
                   s.value(QStringLiteral("framesPainted")).toDouble() > 0;
        },
        30000);
    QVERIFY2(state.ok, qPrintable(state.error));
    QCOMPARE(state.result.value(QStringLiteral("statusText")).toString(), QStringLiteral("Ekran goruntuleniyor."));
    QCOMPARE(state.result.value(QStringLiteral("failed")).toBool(), false);
    QCOMPARE(state.result.value(QStringLiteral("surfaceVisible")).toBool(), true);
    m_reached = 4;
}

void TestViewerRoad::clickOnPictureLandsOnHostScreen()
{
    REQUIRE_STEP(4);
    m_witness->raise();
    (void)m_witness->takePointerPresses();
    // The whole host screen is the picture, so the witness's centre is at the same fraction of it.
    const QPoint target = m_witness->geometry().center();
    const double fx = double(target.x()) / kHostScreenWidth;
    const double fy = double(target.y()) / kHostScreenHeight;
    VERIFY_REPLY(m_viewer.command(QStringLiteral("surface-click %1 %2").arg(fx, 0, 'f', 6).arg(fy, 0, 'f', 6)));

    QList<XWitness::PointerPress> presses;
    QTRY_VERIFY_WITH_TIMEOUT((presses += m_witness->takePointerPresses(), !presses.isEmpty()), 10000);
    QCOMPARE(presses.first().button, 1u);
    // One pixel of the picture on the viewer covers about one pixel of the host screen; rounding
    // on both sides stays within a few.
    const QPoint landed = presses.first().root;
    QVERIFY2((landed - target).manhattanLength() <= 8,
             qPrintable(QStringLiteral("pressed at %1,%2, expected near %3,%4")
                            .arg(landed.x())
                            .arg(landed.y())
                            .arg(target.x())
                            .arg(target.y())));
}

void TestViewerRoad::typingOnPictureReachesHostWindow()
{
    REQUIRE_STEP(4);
    m_witness->focus();
    (void)m_witness->takeKeyPresses();
    VERIFY_REPLY(m_viewer.command(QStringLiteral("surface-type hello")));

    const QList<unsigned long> expected{XK_h, XK_e, XK_l, XK_l, XK_o};
    QList<unsigned long> keys;
    QTRY_VERIFY_WITH_TIMEOUT((keys += m_witness->takeKeyPresses(), keys.size() >= expected.size()), 10000);
    QCOMPARE(keys, expected);
}

void TestViewerRoad::clipboardTextCrossesBothWays()
{
    REQUIRE_STEP(4);
    // Each instance has its own X display, so each has its own CLIPBOARD selection.
    const auto copy = [](Peer &peer, const QString &text) {
        return peer.command(QStringLiteral("clipboard-set ") + QString::fromLatin1(text.toUtf8().toBase64()));
    };
    const auto holds = [](const QString &text) {
        return [text](const QJsonObject &s) { return s.value(QStringLiteral("text")).toString() == text; };
    };
    VERIFY_REPLY(copy(m_host, QString::fromUtf8("  host panosu: çğış  ")));
    VERIFY_REPLY(m_viewer.poll(QStringLiteral("clipboard-get"), holds(QString::fromUtf8("host panosu: çğış")), 10000));
    VERIFY_REPLY(copy(m_viewer, QStringLiteral("viewer panosu\nikinci satir")));
    VERIFY_REPLY(
        m_host.poll(QStringLiteral("clipboard-get"), holds(QStringLiteral("viewer panosu\nikinci satir")), 10000));
}

void TestViewerRoad::hostLeavingEndsViewerSession()
{
    REQUIRE_STEP(4);
    VERIFY_REPLY(m_host.clickWhenReady(QStringLiteral("hostBack")));
    const Peer::Reply state = m_viewer.poll(
        QStringLiteral("viewer-state"), [](const QJsonObject &s) { return s.value(QStringLiteral("failed")).toBool(); },
        20000);
    QVERIFY2(state.ok, qPrintable(state.error));
    QCOMPARE(state.result.value(QStringLiteral("statusText")).toString(), QStringLiteral("Host baglantiyi kapatti."));
    VERIFY_REPLY(m_viewer.command(QStringLiteral("wait-visible viewerErrorView 5000"), 10000));
}

QTEST_GUILESS_MAIN(TestViewerRoad)
#include "tst_viewer_road.moc"
