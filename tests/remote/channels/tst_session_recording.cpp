/*
 * Drives one recording from request to finished file, once per data row. Each row builds a fresh
 * host and viewer pair on a shared backend, gives both recorders a scripted consent prompt and
 * their own temporary folder, and collects the notice texts of each side in a list. The row's
 * asker picks which recorder is toggled, whose prompt answers, and which lists and folder are
 * checked. A refused row ends once no file is found; a granted row records for a while, ends in
 * one of three ways, and then has its file probed.
 */
#include "remote/host/host_session_texts.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/channels/host_channels.h"
#include "remote/channels/viewer_channels.h"
#include "remote/session/host_session.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/channels/session_recorder.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_session.h"

#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/media_probe.h"
#include "support/session_pair.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using lumo::HostSession;
using lumo::NoticeKind;
using lumo::SessionRecorder;
using lumo::ViewerSession;
using lumo::test::await;
using lumo::test::probeMedia;

namespace {

// Stands in for the user at the consent prompt. The coroutine never suspends, so the answer is
// ready as soon as it is asked for, and `asked` lets a test prove how often the prompt was
// reached.
class ScriptedConsent final : public lumo::RecordConsentPrompt {
public:
    QCoro::Task<bool> askRecordConsent() override
    {
        ++asked;
        co_return answer;
    }
    bool answer = true;
    int asked = 0;
};

enum class Asker { host, viewer };
// With `button` the asking side toggles its recorder a second time. The other two values end the
// recording from outside, without that second toggle.
enum class Ending { button, hostStops, viewerResumes };

} // namespace

// Lets QTest store the enums in data columns and QFETCH read them back. The macro has to stand at
// global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Asker)
Q_DECLARE_METATYPE(Ending)

// Recording between a real host session and a real viewer session over the dev backend and WebRTC:
// the request crosses the relay, the other side's user answers, and the asking side's file is a
// finished WebM of the picture.
class TestSessionRecording final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The backend starts once for all rows. A failure here makes QTest skip the test functions,
    // and the message carries the server's own error.
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    void init();
    void cleanup();
    void recordingWithTheOthersConsent_data();
    void recordingWithTheOthersConsent();

private:
    // Joins the names into one string, so a single comparison checks both the number of files and
    // their names. An empty folder gives an empty string; subfolders are not listed.
    [[nodiscard]] static QString filesIn(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files).join(u',');
    }

    // Declared before m_pair, so it is destroyed after it: the pair is built on this fixture's
    // server.
    lumo::test::BackendFixture m_backend;
    std::optional<lumo::test::SessionPair> m_pair;
    ScriptedConsent m_hostConsent;
    ScriptedConsent m_viewerConsent;
    QStringList m_hostNotices;
    QStringList m_viewerNotices;
};

void TestSessionRecording::init()
{
    // The backend is cleared before the new pair is built on it, so no row starts with server
    // state from the row before.
    m_backend.reset();
    m_pair.emplace(m_backend.server, m_backend.sessionApi());
    m_hostNotices.clear();
    m_viewerNotices.clear();
    // Assigning a fresh value sets `asked` back to 0 and `answer` back to true, while the object
    // keeps the address that is later passed to setPrompt().
    m_hostConsent = {};
    m_viewerConsent = {};
}

void TestSessionRecording::cleanup()
{
    // Ends the sessions here rather than in the next init(), so they are gone before the backend
    // is reset and before the consent objects their recorders were given are destroyed.
    m_pair.reset();
}

void TestSessionRecording::recordingWithTheOthersConsent_data()
{
    QTest::addColumn<Asker>("asker");
    QTest::addColumn<bool>("consent");
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("startedNotice"); // what the other side shows
    QTest::addColumn<QString>("stoppedNotice");
    QTest::addColumn<QString>("refusalNotice"); // what the asking side shows when refused

    QTest::newRow("viewer records, host agrees")
        << Asker::viewer << true << Ending::button << QStringLiteral("viewer tarafi oturumu kayda baslatti.")
        << QStringLiteral("viewer tarafi kaydi durdurdu.") << QString();
    QTest::newRow("host records, viewer agrees")
        << Asker::host << true << Ending::button << QStringLiteral("host tarafi kaydi baslatti.")
        << QStringLiteral("host tarafi kaydi durdurdu.") << QString();
    QTest::newRow("host stops sharing while recording")
        << Asker::host << true << Ending::hostStops << QStringLiteral("host tarafi kaydi baslatti.")
        << QStringLiteral("host tarafi kaydi durdurdu.") << QString();
    // The resumed viewer gets a new connection: the host's file must not wait for the old one's frames.
    QTest::newRow("host records, the viewer resumes")
        << Asker::host << true << Ending::viewerResumes << QStringLiteral("host tarafi kaydi baslatti.")
        << QStringLiteral("host tarafi kaydi durdurdu.") << QString();
    // In the refusal rows the ending and the two empty notices are never checked, because the test
    // returns right after the refusal.
    QTest::newRow("viewer asks, host refuses") << Asker::viewer << false << Ending::button << QString() << QString()
                                               << QStringLiteral("Host kayit izni vermedi.");
    QTest::newRow("host asks, viewer refuses") << Asker::host << false << Ending::button << QString() << QString()
                                               << QStringLiteral("Viewer kayit izni vermedi.");
}

void TestSessionRecording::recordingWithTheOthersConsent()
{
    QFETCH(Asker, asker);
    QFETCH(bool, consent);
    QFETCH(Ending, ending);
    QFETCH(QString, startedNotice);
    QFETCH(QString, stoppedNotice);
    QFETCH(QString, refusalNotice);
    QTemporaryDir hostFolder;
    QTemporaryDir viewerFolder;

    lumo::HostChannels *hostChannels = nullptr;
    m_pair->startHost(m_pair->hostServices(), [&](HostSession &host) {
        hostChannels = new lumo::HostChannels(host, m_pair->prompts);
        hostChannels->recorder()->setPrompt(&m_hostConsent);
        hostChannels->recorder()->setFolder(hostFolder.path());
        // Session notices and channel notices go into the same list, so the checks below need not
        // know which of the two objects reported a text.
        connect(&host, &HostSession::notice, this,
                [this](const lumo::HostNotice &notice) { m_hostNotices.append(lumo::hostNoticeText(notice).text); });
        connect(hostChannels, &lumo::HostChannels::notice, this,
                [this](NoticeKind, const QString &text) { m_hostNotices.append(text); });
    });
    lumo::ViewerServices viewerServices = m_pair->viewerServices();
    viewerServices.commands = std::make_shared<lumo::ViewerCommandBus>();
    lumo::ViewerChannels *viewerChannels = nullptr;
    m_pair->startViewer(viewerServices, std::nullopt, [&](ViewerSession &viewer) {
        viewerChannels = new lumo::ViewerChannels(viewer);
        viewerChannels->recorder()->setPrompt(&m_viewerConsent);
        viewerChannels->recorder()->setFolder(viewerFolder.path());
        connect(&viewer, &ViewerSession::notice, this, [this](const lumo::ViewerNotice &notice) {
            m_viewerNotices.append(lumo::viewerNoticeText(notice).text);
        });
        connect(viewerChannels, &lumo::ViewerChannels::notice, this,
                [this](NoticeKind, const QString &text) { m_viewerNotices.append(text); });
    });
    QVERIFY(viewerChannels);
    QVERIFY(m_pair->waitConnected(30000));

    // From here on the test speaks only of an asking and an answering side. For Asker::host that
    // means the host's recorder, notices and folder, but the viewer's consent prompt and the
    // viewer's notices as the other side.
    SessionRecorder *asking = asker == Asker::host ? hostChannels->recorder() : viewerChannels->recorder();
    ScriptedConsent &answering = asker == Asker::host ? m_viewerConsent : m_hostConsent;
    QStringList &askingNotices = asker == Asker::host ? m_hostNotices : m_viewerNotices;
    QStringList &otherNotices = asker == Asker::host ? m_viewerNotices : m_hostNotices;
    const QString folder = asker == Asker::host ? hostFolder.path() : viewerFolder.path();
    // Must be set before the toggle, since the prompt reads it at the moment it is asked.
    answering.answer = consent;

    await(asking->toggle());
    // Polls the flag too, so the checks below do not depend on toggle() finishing only after the
    // other side has answered.
    QTRY_VERIFY_WITH_TIMEOUT(!asking->awaitingConsent(), 10000);
    QCOMPARE(answering.asked, 1);
    if (!consent) {
        // The list lookup matches whole strings, so the text in the data row has to equal the
        // notice exactly.
        QVERIFY(askingNotices.contains(refusalNotice));
        QVERIFY(!asking->recording());
        QCOMPARE(filesIn(folder), QString());
        return;
    }
    QVERIFY(asking->recording());
    QVERIFY(askingNotices.contains(QStringLiteral("Kayit basladi.")));
    // This notice appears on the other side of the connection, so it is waited for, while the
    // asking side's own state is checked at once.
    QTRY_VERIFY_WITH_TIMEOUT(otherNotices.contains(startedNotice), 10000);
    // Kept while the recording runs, because the file is probed only after the recording has
    // ended.
    const QString path = asking->filePath();
    // Three seconds of recording against the 2000 ms minimum checked at the end leave about one
    // second for a slow start.
    QTest::qWait(3000);

    if (ending == Ending::hostStops) {
        await(m_pair->host->stop());
    } else if (ending == Ending::viewerResumes) {
        // A QPointer turns null if the old connection is deleted. A raw pointer could compare
        // equal to a new connection allocated at the same address, and the wait below would then
        // never end.
        QPointer<lumo::rtc::PeerConnection> first = m_pair->host->peerConnection();
        // Only the viewer's signaling is cut; the host session keeps running and has to come up
        // with a different, connected peer connection.
        m_backend.server.dropSignaling(*m_pair->viewer->sessionId(), QStringLiteral("viewer"));
        QTRY_VERIFY_WITH_TIMEOUT(m_pair->host->peerConnection() != first && m_pair->host->peerConnected(), 30000);
        // The resume finishes the file first; its notice may come after the new link is up.
        QTRY_VERIFY_WITH_TIMEOUT(askingNotices.contains(QStringLiteral("Kayit durduruldu.")), 10000);
    } else {
        await(asking->toggle());
        QVERIFY(askingNotices.contains(QStringLiteral("Kayit durduruldu.")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(otherNotices.contains(stoppedNotice), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!asking->recording(), 10000);
    // Closed properly: the file reads to its end, with a duration.
    QTRY_VERIFY_WITH_TIMEOUT(probeMedia(path).duration.has_value(), 10000);
    const auto probe = probeMedia(path);
    // The probe's output is the failure message, which shows what was found in the file.
    QVERIFY2(probe.hasVp8Video && probe.duration->count() >= 2000, qPrintable(probe.output));
    // Exactly one file may remain, so a leftover temporary file or a second recording begun after
    // the resume would fail here.
    QCOMPARE(filesIn(folder), QFileInfo(path).fileName());
}

QTEST_GUILESS_MAIN(TestSessionRecording)
#include "tst_session_recording.moc"
