// The main road with two real application processes on two X displays: the host starts sharing,
// the viewer joins with the code and password from the home page, the host accepts and picks its
// screen, the viewer shows the live picture, a click and typing on the picture arrive at the right
// place on the host's display, the clipboard text, files and recordings cross both ways, and the
// host leaving ends the viewer's session with the error face. On the way the live tab moves into a
// detached window (a third process) and back, with no consent asked again on the host.
// Each step is its own test function, so a failure tells where the road stops; a step after a
// failed one is skipped.
#include "remote/session/session_code_format.h"
#include "support/app_driver.h"
#include "support/dev_server.h"
#include "support/x_witness.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <X11/keysym.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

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

// One real application steered over its stdin, or a detached window it started.
class Peer final : public lumo::test::AppDriver {
public:
    explicit Peer(QString role) : AppDriver(std::move(role), QStringLiteral(LUMO_E2E_PEER_PATH)) { }
};

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return hash.result().toHex();
}

// A file of random bytes, so that a chunk lost, doubled or moved changes its hash.
bool writeRandomFile(const QString &path, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i) {
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == size;
}

QStringList recordingsIn(const QString &videos)
{
    return QDir(videos + QStringLiteral("/Lumo")).entryList({QStringLiteral("*.webm")}, QDir::Files, QDir::Name);
}

// The duration gst-discoverer-1.0 reads from a media file; none, with its words, when it can't.
std::optional<double> discoveredSeconds(const QString &path, QString *report)
{
    QProcess discoverer;
    discoverer.setProcessChannelMode(QProcess::MergedChannels);
    discoverer.start(QStringLiteral("gst-discoverer-1.0"), {path});
    if (!discoverer.waitForFinished(60000)) {
        *report = QStringLiteral("gst-discoverer-1.0 did not finish: ") + discoverer.errorString();
        discoverer.kill();
        discoverer.waitForFinished(5000);
        return std::nullopt;
    }
    *report = QString::fromUtf8(discoverer.readAll());
    if (discoverer.exitStatus() != QProcess::NormalExit || discoverer.exitCode() != 0 ||
        !report->contains(QLatin1String("Done discovering"))) {
        return std::nullopt;
    }
    static const QRegularExpression duration(QStringLiteral(R"(Duration: (\d+):(\d\d):(\d\d)\.(\d+))"));
    const QRegularExpressionMatch match = duration.match(*report);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toDouble() * 3600 + match.captured(2).toDouble() * 60 + match.captured(3).toDouble() +
           (QStringLiteral("0.") + match.captured(4)).toDouble();
}

// An EBML variable-size integer at `at`: its value, its length, and whether it says "size unknown".
struct EbmlNumber {
    quint64 value = 0;
    int length = 0;
    bool unknown = false;
};

std::optional<EbmlNumber> ebmlNumber(const QByteArray &bytes, qsizetype at, bool isSize)
{
    if (at < 0 || at >= bytes.size()) {
        return std::nullopt;
    }
    const auto first = quint8(bytes[at]);
    int length = 1;
    while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) {
        ++length;
    }
    if (length > 8 || at + length > bytes.size()) {
        return std::nullopt;
    }
    const quint8 marker = 0x80 >> (length - 1);
    EbmlNumber number{isSize ? quint64(first & (marker - 1)) : quint64(first), length, false};
    bool allOnes = (first & (marker - 1)) == marker - 1;
    for (int i = 1; i < length; ++i) {
        const auto byte = quint8(bytes[at + i]);
        number.value = (number.value << 8) | byte;
        allOnes = allOnes && byte == 0xff;
    }
    number.unknown = isSize && allOnes;
    return number;
}

// Whether a WebM file was closed: the muxer writes its segment's size only when it finishes the
// file, so a file cut off (or never finished) still says "size unknown" or ends short of it.
bool webmIsClosed(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    constexpr quint64 kEbmlId = 0x1A45DFA3;
    constexpr quint64 kSegmentId = 0x18538067;
    const auto headerId = ebmlNumber(bytes, 0, false);
    const auto headerSize = headerId ? ebmlNumber(bytes, headerId->length, true) : std::nullopt;
    if (!headerSize || headerId->value != kEbmlId || headerSize->unknown) {
        *why = QStringLiteral("no EBML header");
        return false;
    }
    const qsizetype segmentAt = headerId->length + headerSize->length + qsizetype(headerSize->value);
    const auto segmentId = ebmlNumber(bytes, segmentAt, false);
    const auto segmentSize = segmentId ? ebmlNumber(bytes, segmentAt + segmentId->length, true) : std::nullopt;
    if (!segmentSize || segmentId->value != kSegmentId) {
        *why = QStringLiteral("no segment");
        return false;
    }
    const qsizetype dataAt = segmentAt + segmentId->length + segmentSize->length;
    if (segmentSize->unknown || quint64(bytes.size() - dataAt) != segmentSize->value) {
        *why = QStringLiteral("segment size %1 (unknown: %2), %3 bytes follow")
                   .arg(segmentSize->value)
                   .arg(segmentSize->unknown)
                   .arg(bytes.size() - dataAt);
        return false;
    }
    return true;
}

// Whether the file plays to its end: demuxed and decoded until end-of-stream without an error.
bool playsToEnd(const QString &path, QString *report)
{
    QProcess player;
    player.setProcessChannelMode(QProcess::MergedChannels);
    player.start(QStringLiteral("gst-launch-1.0"),
                 {QStringLiteral("-q"), QStringLiteral("filesrc"), QStringLiteral("location=") + path,
                  QStringLiteral("!"), QStringLiteral("decodebin"), QStringLiteral("!"), QStringLiteral("fakesink"),
                  QStringLiteral("sync=false")});
    if (!player.waitForFinished(60000)) {
        *report = QStringLiteral("gst-launch-1.0 did not finish: ") + player.errorString();
        player.kill();
        player.waitForFinished(5000);
        return false;
    }
    *report = QString::fromUtf8(player.readAll());
    return player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

// The length of a recording that was closed, plays to its end and has a duration; none, with why
// not, otherwise.
std::optional<double> wholeRecordingSeconds(const QString &path, QString *why)
{
    if (!webmIsClosed(path, why) || !playsToEnd(path, why)) {
        return std::nullopt;
    }
    return discoveredSeconds(path, why);
}

// The one recording in `videos` that isn't among `before`.
std::optional<QString> newRecording(const QString &videos, const QStringList &before)
{
    QStringList made = recordingsIn(videos);
    for (const QString &old : before) {
        made.removeOne(old);
    }
    if (made.size() != 1) {
        return std::nullopt;
    }
    return videos + QStringLiteral("/Lumo/") + made.first();
}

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
    void turkishTextReachesHostTextField();
    void clipboardTextCrossesBothWays();
    void fileCrossesAfterConfirmation_data();
    void fileCrossesAfterConfirmation();
    void fileIsAutoAcceptedWhenSettingsAllow_data();
    void fileIsAutoAcceptedWhenSettingsAllow();
    void recordingWithConsentPlaysToItsEnd_data();
    void recordingWithConsentPlaysToItsEnd();
    void tabMovesIntoItsOwnWindow();
    void windowHandsTheSessionBack();
    void hostLeavingEndsViewerSession();

private:
    // Sender and receiver of a file, or recorder and consenting side, from a table's "fromHost".
    std::pair<Peer *, Peer *> sides(bool fromHost)
    {
        return fromHost ? std::pair(&m_host, &m_viewer) : std::pair(&m_viewer, &m_host);
    }
    // The viewer's session settings allow files in without asking, or stop allowing it.
    [[nodiscard]] Peer::Reply switchAutoAccept();

    // Skips a step whose road was cut before it.
    [[nodiscard]] bool reached(int step) const { return m_reached >= step; }

    DevServer m_server;
    HostDisplay m_hostDisplay;
    Peer m_host{QStringLiteral("host")};
    Peer m_viewer{QStringLiteral("viewer")};
    // Where the viewer's detached window reports for its commands.
    QTemporaryDir m_windowDir;
    QLocalServer m_windowCommands;
    Peer m_window{QStringLiteral("detached window")};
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
    const QString windowSocket = m_windowDir.path() + QStringLiteral("/window.sock");
    QVERIFY2(m_windowCommands.listen(windowSocket), qPrintable(m_windowCommands.errorString()));
    m_viewer.setExtraEnvironment(QStringLiteral("LUMO_E2E_CHILD_DRIVER"), windowSocket);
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
    m_window.stop();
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

// Letters the host's keymap lacks (its X server has a US one) arrive as typed, in the host's own
// focused text field.
void TestViewerRoad::turkishTextReachesHostTextField()
{
    REQUIRE_STEP(4);
    VERIFY_REPLY(m_host.command(QStringLiteral("text-probe")));
    const auto closeProbe = qScopeGuard([this] { (void)m_host.command(QStringLiteral("text-probe-close")); });
    VERIFY_REPLY(m_host.poll(
        QStringLiteral("text-probe-get"),
        [](const QJsonObject &s) { return s.value(QStringLiteral("focused")).toBool(); }, 10000));
    const QString text = QString::fromUtf8("çğışöü ÇĞİŞÖÜ Iıİi");
    VERIFY_REPLY(m_viewer.command(QStringLiteral("surface-chars ") + QString::fromLatin1(text.toUtf8().toBase64())));

    QString arrived;
    const Peer::Reply typed = m_host.poll(
        QStringLiteral("text-probe-get"),
        [&](const QJsonObject &s) {
            arrived = s.value(QStringLiteral("text")).toString();
            return arrived.size() >= text.size();
        },
        10000);
    QVERIFY2(typed.ok, qPrintable(typed.error + QStringLiteral(", arrived: ") + arrived));
    QCOMPARE(arrived, text);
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

void TestViewerRoad::fileCrossesAfterConfirmation_data()
{
    QTest::addColumn<bool>("fromHost");
    QTest::addColumn<qsizetype>("size");
    // Several megabytes, so that the transfer takes many chunks and its progress is painted; not a
    // whole number of chunks, so that the last one is short.
    QTest::newRow("host to viewer") << true << qsizetype(3 * 1024 * 1024 + 4321);
    QTest::newRow("viewer to host") << false << qsizetype(2 * 1024 * 1024 + 77);
}

void TestViewerRoad::fileCrossesAfterConfirmation()
{
    REQUIRE_STEP(4);
    QFETCH(bool, fromHost);
    QFETCH(qsizetype, size);
    const auto [sender, receiver] = sides(fromHost);
    QTemporaryDir source;
    QTemporaryDir chosen;
    const QString name = fromHost ? QStringLiteral("yol-host-viewer.bin") : QStringLiteral("yol-viewer-host.bin");
    const QString path = source.filePath(name);
    QVERIFY(writeRandomFile(path, size));
    VERIFY_REPLY(sender->command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(receiver->command(QStringLiteral("forget-seen")));

    // The desktop's dialogs answer: this file to send, that folder to keep it in.
    VERIFY_REPLY(sender->command(QStringLiteral("pick-file ") + path));
    VERIFY_REPLY(receiver->command(QStringLiteral("pick-folder ") + chosen.path()));
    VERIFY_REPLY(sender->pressWhenReady(QStringLiteral("Dosya Gonder")));
    VERIFY_REPLY(receiver->waitSeen(QStringLiteral("\"%1\" dosyasini gondermek istiyor").arg(name)));
    VERIFY_REPLY(receiver->pressWhenReady(QStringLiteral("Kabul Et")));

    const QString arrived = chosen.filePath(name);
    VERIFY_REPLY(receiver->waitSeen(QStringLiteral("Dosya alindi: ") + name, 60000));
    // The receiver's toast names where the file is, and stays on screen to be read.
    VERIFY_REPLY(receiver->waitToast(QStringLiteral("Dosya alindi: ") + arrived));
    VERIFY_REPLY(sender->waitSeen(QStringLiteral("Gonderildi: ") + name));
    QVERIFY2(QFileInfo::exists(arrived), qPrintable(QDir(chosen.path()).entryList().join(QLatin1Char(','))));
    QCOMPARE(QFileInfo(arrived).size(), size);
    QCOMPARE(sha256Of(arrived), sha256Of(path));
    // Only the finished file is left in the folder, no partial one beside it.
    QCOMPARE(QDir(chosen.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    // Both banners showed the transfer under way, not only its end.
    VERIFY_REPLY(sender->waitSeen(QStringLiteral("Gonderiliyor: ") + name, 1000));
    VERIFY_REPLY(receiver->waitSeen(QStringLiteral("Aliniyor: ") + name, 1000));
    const Peer::Reply picks = receiver->command(QStringLiteral("picks"));
    QVERIFY2(picks.ok, qPrintable(picks.error));
    QCOMPARE(picks.result.value(QStringLiteral("foldersQueued")).toInt(), 0);
}

Peer::Reply TestViewerRoad::switchAutoAccept()
{
    Peer::Reply reply = m_viewer.clickWhenReady(QStringLiteral("tabSettingsButton"));
    if (reply.ok) {
        reply = m_viewer.clickWhenReady(QStringLiteral("autoAcceptFilesSwitch"));
    }
    if (reply.ok) {
        reply = m_viewer.clickWhenReady(QStringLiteral("connectionSettingsCloseButton"));
    }
    return reply;
}

void TestViewerRoad::fileIsAutoAcceptedWhenSettingsAllow_data()
{
    QTest::addColumn<bool>("fromHost");
    QTest::newRow("host to viewer") << true;
    QTest::newRow("viewer to host") << false;
}

void TestViewerRoad::fileIsAutoAcceptedWhenSettingsAllow()
{
    REQUIRE_STEP(4);
    QFETCH(bool, fromHost);
    const auto [sender, receiver] = sides(fromHost);
    QTemporaryDir source;
    const QString name =
        fromHost ? QStringLiteral("kendiliginden-host.bin") : QStringLiteral("kendiliginden-viewer.bin");
    const QString path = source.filePath(name);
    QVERIFY(writeRandomFile(path, 300 * 1024 + 5));
    VERIFY_REPLY(sender->command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(receiver->command(QStringLiteral("forget-seen")));
    const Peer::Reply before = receiver->command(QStringLiteral("picks"));
    QVERIFY2(before.ok, qPrintable(before.error));

    VERIFY_REPLY(switchAutoAccept());
    // Switched back however the row ends, so that the other cases are asked as usual.
    struct SwitchBack {
        TestViewerRoad *test;
        ~SwitchBack()
        {
            const Peer::Reply reply = test->switchAutoAccept();
            if (!reply.ok) {
                qWarning().noquote() << "auto-accept stays on:" << reply.error;
            }
        }
    } switchBack{this};

    VERIFY_REPLY(sender->command(QStringLiteral("pick-file ") + path));
    VERIFY_REPLY(sender->pressWhenReady(QStringLiteral("Dosya Gonder")));
    VERIFY_REPLY(receiver->waitSeen(QStringLiteral("Dosya alindi: ") + name, 60000));
    VERIFY_REPLY(receiver->waitToast(QStringLiteral("Dosya alindi: ") + receiver->downloadsPath() +
                                     QStringLiteral("/LumoTransfers/") + name));
    VERIFY_REPLY(sender->waitSeen(QStringLiteral("Gonderildi: ") + name));
    // Nobody was asked: no dialog, no folder question; the file went to the transfers folder.
    const Peer::Reply asked = receiver->command(QStringLiteral("seen gondermek istiyor"));
    QVERIFY2(asked.ok, qPrintable(asked.error));
    QCOMPARE(asked.result.value(QStringLiteral("texts")).toArray().size(), 0);
    const Peer::Reply after = receiver->command(QStringLiteral("picks"));
    QVERIFY2(after.ok, qPrintable(after.error));
    QCOMPARE(after.result.value(QStringLiteral("folders")).toInt(),
             before.result.value(QStringLiteral("folders")).toInt());
    const QString arrived = receiver->downloadsPath() + QStringLiteral("/LumoTransfers/") + name;
    QVERIFY2(QFileInfo::exists(arrived), qPrintable(arrived));
    QCOMPARE(sha256Of(arrived), sha256Of(path));
}

void TestViewerRoad::recordingWithConsentPlaysToItsEnd_data()
{
    QTest::addColumn<bool>("fromHost");
    QTest::addColumn<QString>("startLabel");
    QTest::addColumn<QString>("stopLabel");
    // What the consenting side is told when the recording starts and stops.
    QTest::addColumn<QString>("startedNotice");
    QTest::addColumn<QString>("stoppedNotice");
    QTest::newRow("host records, viewer consents")
        << true << QStringLiteral("Kaydi Baslat") << QStringLiteral("Kaydi Durdur")
        << QStringLiteral("host tarafi kaydi baslatti.") << QStringLiteral("host tarafi kaydi durdurdu.");
    QTest::newRow("viewer records, host consents")
        << false << QStringLiteral("Kaydi Baslat / Durdur") << QStringLiteral("Kaydi Baslat / Durdur")
        << QStringLiteral("viewer tarafi oturumu kayda baslatti.") << QStringLiteral("viewer tarafi kaydi durdurdu.");
}

void TestViewerRoad::recordingWithConsentPlaysToItsEnd()
{
    REQUIRE_STEP(4);
    QFETCH(bool, fromHost);
    QFETCH(QString, startLabel);
    QFETCH(QString, stopLabel);
    QFETCH(QString, startedNotice);
    QFETCH(QString, stoppedNotice);
    const auto [recorder, other] = sides(fromHost);
    const QStringList before = recordingsIn(recorder->videosPath());
    VERIFY_REPLY(recorder->command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(other->command(QStringLiteral("forget-seen")));

    VERIFY_REPLY(recorder->pressWhenReady(startLabel));
    VERIFY_REPLY(other->waitSeen(QStringLiteral("oturumu kayda almak istiyor")));
    VERIFY_REPLY(other->pressWhenReady(QStringLiteral("Evet")));
    VERIFY_REPLY(recorder->waitSeen(QStringLiteral("Kayit basladi.")));
    VERIFY_REPLY(other->waitSeen(startedNotice));
    // About three seconds of picture.
    QTest::qWait(3000);
    VERIFY_REPLY(recorder->pressWhenReady(stopLabel));
    // Said once the file is closed.
    VERIFY_REPLY(recorder->waitSeen(QStringLiteral("Kayit durduruldu.")));
    VERIFY_REPLY(other->waitSeen(stoppedNotice));

    const std::optional<QString> recording = newRecording(recorder->videosPath(), before);
    QVERIFY2(recording, qPrintable(recordingsIn(recorder->videosPath()).join(QLatin1Char(','))));
    QString report;
    const std::optional<double> seconds = wholeRecordingSeconds(*recording, &report);
    QVERIFY2(seconds, qPrintable(report));
    // Not only the first frames: about three seconds went in.
    QVERIFY2(*seconds >= 1.0, qPrintable(report));
}

void TestViewerRoad::tabMovesIntoItsOwnWindow()
{
    REQUIRE_STEP(4);
    VERIFY_REPLY(m_host.command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(m_viewer.command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(m_viewer.pressWhenReady(QStringLiteral("Ayri Pencereye Tas")));

    // A third process of the viewer's program, steered from here once it reports in.
    QTRY_VERIFY_WITH_TIMEOUT(m_windowCommands.hasPendingConnections(), 30000);
    m_window.attach(m_windowCommands.nextPendingConnection());
    const Peer::Reply state = m_window.poll(
        QStringLiteral("viewer-state"),
        [](const QJsonObject &s) {
            return s.value(QStringLiteral("connected")).toBool() &&
                   s.value(QStringLiteral("framesPainted")).toDouble() > 0;
        },
        30000);
    QVERIFY2(state.ok, qPrintable(state.error));
    QCOMPARE(state.result.value(QStringLiteral("failed")).toBool(), false);
    VERIFY_REPLY(m_window.command(QStringLiteral("wait-button 10000 Ana pencereye geri al"), 15000));
    VERIFY_REPLY(m_viewer.waitSeen(QStringLiteral("Oturum yeni pencereye tasindi.")));

    // The host took the window as the viewer it had admitted: no consent asked again.
    VERIFY_REPLY(m_host.waitSeen(QStringLiteral("detached pencereye tasindi")));
    const Peer::Reply names = m_host.command(QStringLiteral("names"));
    QVERIFY2(names.ok, qPrintable(names.error));
    QVERIFY(!names.result.value(QStringLiteral("names")).toArray().contains(QStringLiteral("consentAccept")));
    // The tab went: its session is the window's now.
    const Peer::Reply tab = m_viewer.command(QStringLiteral("viewer-state"));
    QVERIFY2(!tab.ok || tab.result.value(QStringLiteral("views")).toInt() == 0,
             qPrintable(QJsonDocument(tab.result).toJson(QJsonDocument::Compact)));
    m_reached = 5;
}

void TestViewerRoad::windowHandsTheSessionBack()
{
    REQUIRE_STEP(5);
    VERIFY_REPLY(m_host.command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(m_viewer.command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(m_window.pressWhenReady(QStringLiteral("Ana pencereye geri al")));

    // The window closes once the main window took the session.
    QTRY_VERIFY_WITH_TIMEOUT(!m_window.isRunning(), 20000);
    const Peer::Reply state = m_viewer.poll(
        QStringLiteral("viewer-state"),
        [](const QJsonObject &s) {
            return s.value(QStringLiteral("connected")).toBool() &&
                   s.value(QStringLiteral("framesPainted")).toDouble() > 0;
        },
        30000);
    QVERIFY2(state.ok, qPrintable(state.error));
    // One tab, taken once.
    QCOMPARE(state.result.value(QStringLiteral("views")).toInt(), 1);
    const Peer::Reply returned = m_viewer.waitSeen(QStringLiteral("Oturum ana pencereye geri alindi."));
    QVERIFY2(returned.ok, qPrintable(returned.error));
    QCOMPARE(returned.result.value(QStringLiteral("texts")).toArray().size(), 1);
    const Peer::Reply names = m_host.command(QStringLiteral("names"));
    QVERIFY2(names.ok, qPrintable(names.error));
    QVERIFY(!names.result.value(QStringLiteral("names")).toArray().contains(QStringLiteral("consentAccept")));
    const Peer::Reply host = m_host.poll(
        QStringLiteral("host-state"),
        [](const QJsonObject &s) { return s.value(QStringLiteral("peerConnected")).toBool(); }, 20000);
    QVERIFY2(host.ok, qPrintable(host.error));
}

void TestViewerRoad::hostLeavingEndsViewerSession()
{
    REQUIRE_STEP(4);
    // The viewer is recording when the session ends under it: its file must still be finished.
    const QStringList before = recordingsIn(m_viewer.videosPath());
    VERIFY_REPLY(m_viewer.command(QStringLiteral("forget-seen")));
    VERIFY_REPLY(m_viewer.pressWhenReady(QStringLiteral("Kaydi Baslat / Durdur")));
    VERIFY_REPLY(m_host.pressWhenReady(QStringLiteral("Evet")));
    VERIFY_REPLY(m_viewer.waitSeen(QStringLiteral("Kayit basladi.")));
    QTest::qWait(1500);

    VERIFY_REPLY(m_host.clickWhenReady(QStringLiteral("hostBack")));
    const Peer::Reply state = m_viewer.poll(
        QStringLiteral("viewer-state"), [](const QJsonObject &s) { return s.value(QStringLiteral("failed")).toBool(); },
        20000);
    QVERIFY2(state.ok, qPrintable(state.error));
    QCOMPARE(state.result.value(QStringLiteral("statusText")).toString(), QStringLiteral("Host baglantiyi kapatti."));
    VERIFY_REPLY(m_viewer.command(QStringLiteral("wait-visible viewerErrorView 5000"), 10000));

    const std::optional<QString> recording = newRecording(m_viewer.videosPath(), before);
    QVERIFY2(recording, qPrintable(recordingsIn(m_viewer.videosPath()).join(QLatin1Char(','))));
    // The teardown closes the file in the background.
    QString report;
    QTRY_VERIFY2_WITH_TIMEOUT(webmIsClosed(*recording, &report), qPrintable(report), 15000);
    const std::optional<double> seconds = wholeRecordingSeconds(*recording, &report);
    QVERIFY2(seconds && *seconds > 0.0, qPrintable(report));
}

QTEST_GUILESS_MAIN(TestViewerRoad)
#include "tst_viewer_road.moc"
