/*
 * Sends one file between a connected host and viewer and checks that it arrives whole or is
 * stopped by the size limit. For each row, both sessions are started with their channels attached,
 * the viewer's settings are awaited on the host, and only then is the file picked on the sending
 * side. The outcome is read from the notices of the sender and the received-file signal of the
 * other side. Fake folder pickers supply the file to send and the download folders, so no dialog
 * opens.
 */
#include "platform/folder_picker/fake/fake_folder_picker.h"
#include "remote/viewer/viewer_session_texts.h"
#include "remote/channels/file_transfer.h"
#include "remote/channels/host_channels.h"
#include "remote/channels/viewer_channels.h"
#include "remote/session/host_session.h"
#include "remote/session/remote_session_api.h"
#include "remote/session/viewer_command_bus.h"
#include "remote/session/viewer_session.h"
#include "support/await.h"
#include "support/backend_fixture.h"
#include "support/session_pair.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using lumo::HostChannels;
using lumo::HostSession;
using lumo::SessionSettings;
using lumo::ViewerChannels;
using lumo::ViewerSession;
using lumo::platform::FakeFolderPicker;
using lumo::test::await;

namespace {

// An upper bound and not a delay: the waits below return as soon as their condition holds.
constexpr int kTimeoutMs = 20000;

enum class Sender { hostButton, viewerCommand };

// A file that cannot be opened reads as empty. Its hash then differs from that of the 40000 bytes
// sent, so the test fails instead of passing by accident.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Stands after the unnamed namespace, because the macro must be used at global scope.
Q_DECLARE_METATYPE(Sender)

// Files between a real host session and a real viewer session whose channels are attached from
// outside, as the pages do it: the viewer's tab command reaches its transfer, and each side's limits
// and auto-accept follow the viewer's settings (sent to the host over the link, changed mid-session).
class TestSessionChannels final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString())); }
    void init();
    void cleanup();

    void fileFollowsTheViewersSettings_data();
    void fileFollowsTheViewersSettings();

private:
    // Declared before the session pair that is built on it, so it is destroyed after the pair.
    lumo::test::BackendFixture m_backend;
    std::optional<lumo::test::SessionPair> m_pair;
    std::shared_ptr<lumo::ViewerCommandBus> m_commands;
    std::shared_ptr<FakeFolderPicker> m_hostPicker;
    std::shared_ptr<FakeFolderPicker> m_viewerPicker;
};

void TestSessionChannels::init()
{
    // Qt Test calls this before each row. The backend keeps running between rows and is only
    // reset, while the pair, the command bus and the pickers are made anew, so no queued answer or
    // command carries over.
    m_backend.reset();
    m_pair.emplace(m_backend.server, m_backend.sessionApi());
    m_commands = std::make_shared<lumo::ViewerCommandBus>();
    m_hostPicker = std::make_shared<FakeFolderPicker>();
    m_viewerPicker = std::make_shared<FakeFolderPicker>();
}

void TestSessionChannels::cleanup()
{
    // Runs after a failed row as well, so the sessions of one row are gone before the next row
    // resets the backend.
    m_pair.reset();
}

void TestSessionChannels::fileFollowsTheViewersSettings_data()
{
    QTest::addColumn<Sender>("sender");
    QTest::addColumn<bool>("autoAccept");
    QTest::addColumn<int>("maxFileSizeMb");
    // Applied by the viewer after it connected; 0 keeps the first settings.
    QTest::addColumn<int>("laterMaxFileSizeMb");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("senderNotice"); // empty: the file arrives whole

    QTest::newRow("the viewer's tab command sends, the host auto-accepts as the viewer set")
        << Sender::viewerCommand << true << 200 << 0 << qint64(40000) << QString();
    QTest::newRow("the host's button sends, the viewer auto-accepts as it set")
        << Sender::hostButton << true << 200 << 0 << qint64(40000) << QString();
    // The limit of 1 MB is 1048576 bytes and the file has 2097152. The limit was set by the
    // viewer, yet the host, which sends here, has to apply it and show the notice.
    QTest::newRow("the host keeps to the limit the viewer set")
        << Sender::hostButton << true << 1 << 0 << qint64(2 * 1024 * 1024)
        << QStringLiteral("Dosya limiti asildi (1 MB).");
    // 200 MB would let this file pass, so the notice can only come from the later limit of 1 MB.
    QTest::newRow("the viewer keeps to the limit it set mid-session")
        << Sender::viewerCommand << true << 200 << 1 << qint64(2 * 1024 * 1024)
        << QStringLiteral("Dosya limiti asildi (1 MB).");
    QTest::newRow("the host keeps to the limit the viewer set mid-session")
        << Sender::hostButton << true << 200 << 1 << qint64(2 * 1024 * 1024)
        << QStringLiteral("Dosya limiti asildi (1 MB).");
}

void TestSessionChannels::fileFollowsTheViewersSettings()
{
    QFETCH(Sender, sender);
    QFETCH(bool, autoAccept);
    QFETCH(int, maxFileSizeMb);
    QFETCH(int, laterMaxFileSizeMb);
    QFETCH(qint64, size);
    QFETCH(QString, senderNotice);

    QTemporaryDir hostDownloads;
    QTemporaryDir viewerDownloads;
    QTemporaryDir source;
    m_hostPicker->downloads = hostDownloads.path().toStdString();
    m_viewerPicker->downloads = viewerDownloads.path().toStdString();

    lumo::HostServices hostServices = m_pair->hostServices();
    hostServices.folderPicker = m_hostPicker;
    HostChannels *hostChannels = nullptr;
    QStringList hostNotices;
    // The callback receives the session so that the channels and the notice handler can be
    // attached from outside. It also fills the pointer used below.
    m_pair->startHost(hostServices, [&](HostSession &host) {
        hostChannels = new HostChannels(host, m_pair->prompts);
        connect(hostChannels, &HostChannels::notice, this,
                [&hostNotices](lumo::NoticeKind, const QString &text) { hostNotices.append(text); });
    });

    SessionSettings settings;
    settings.autoAcceptFiles = autoAccept;
    settings.maxFileSizeMb = maxFileSizeMb;
    lumo::ViewerServices viewerServices = m_pair->viewerServices();
    viewerServices.commands = m_commands;
    viewerServices.folderPicker = m_viewerPicker;
    ViewerChannels *viewerChannels = nullptr;
    QStringList viewerNotices;
    m_pair->startViewer(viewerServices, settings, [&](ViewerSession &viewer) {
        viewerChannels = new ViewerChannels(viewer);
        connect(viewerChannels, &ViewerChannels::notice, this,
                [&viewerNotices](lumo::NoticeKind, const QString &text) { viewerNotices.append(text); });
    });
    // The callback must have run by now, since the waits below use the pointer.
    QVERIFY(viewerChannels);
    QVERIFY2(m_pair->waitConnected(kTimeoutMs), qPrintable(lumo::viewerStatusText(m_pair->viewer->status())));
    // A connected session does not yet say that the file channels are open, so both ends are
    // waited for separately.
    QVERIFY(QTest::qWaitFor(
        [&] { return hostChannels->files()->channelOpen() && viewerChannels->files()->channelOpen(); }, kTimeoutMs));
    // The cast comes first so that the product is computed in 64 bits: 2048 MB would already
    // overflow an int.
    const qint64 firstLimit = qint64(maxFileSizeMb) * 1024 * 1024;
    // The settings reach the host over the link some time after the connection. Sending earlier
    // could run under values that this row did not choose.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return m_pair->host->sessionValues().maxFileBytes == firstLimit &&
                   m_pair->host->sessionValues().autoAcceptFiles == autoAccept;
        },
        kTimeoutMs));
    if (laterMaxFileSizeMb > 0) {
        settings.maxFileSizeMb = laterMaxFileSizeMb;
        m_pair->viewer->updateSettings(settings);
        const qint64 laterLimit = qint64(laterMaxFileSizeMb) * 1024 * 1024;
        // Only the host needs a wait here, because the new limit has to travel to it. Without the
        // wait, a file sent by the host could still be measured against the first limit.
        QVERIFY(QTest::qWaitFor([&] { return m_pair->host->sessionValues().maxFileBytes == laterLimit; }, kTimeoutMs));
    }

    const QString path = source.filePath(QStringLiteral("rapor.bin"));
    {
        // The inner scope closes the file, so its bytes are on disk before the transfer opens the
        // same path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) {
            // The bytes run 7, 38, 69 and so on, so a stretch that arrived as zeros would change
            // the hash.
            bytes[i] = char(i * 31 + 7);
        }
        QCOMPARE(file.write(bytes), size);
    }

    const bool fromHost = sender == Sender::hostButton;
    QStringList &sendingNotices = fromHost ? hostNotices : viewerNotices;
    lumo::FileTransfer *receiving = fromHost ? viewerChannels->files() : hostChannels->files();
    // Received files go to a "LumoTransfers" folder inside the download folder that the receiver's
    // picker names.
    const QString receivedFolder =
        QDir(fromHost ? viewerDownloads.path() : hostDownloads.path()).filePath(QStringLiteral("LumoTransfers"));
    QStringList received;
    // Connected before anything is sent, so that the signal cannot be missed.
    connect(receiving, &lumo::FileTransfer::fileReceived, this,
            [&received](const QString &file) { received.append(file); });

    if (fromHost) {
        // The answer is queued before the pick, which takes it in place of a user's choice.
        m_hostPicker->fileAnswers.push_back([path] { return path.toStdString(); });
        await(hostChannels->files()->pickAndSendFile());
    } else {
        m_viewerPicker->fileAnswers.push_back([path] { return path.toStdString(); });
        // The viewer's path starts with a posted command and gives nothing to await, so its result
        // is seen only through the signals and notices below.
        m_commands->post(QStringLiteral("tab-1"), lumo::ViewerSessionCommand::sendFile);
    }

    if (!senderNotice.isEmpty()) {
        QVERIFY2(QTest::qWaitFor([&] { return sendingNotices.contains(senderNotice); }, kTimeoutMs),
                 qPrintable(sendingNotices.join(u'|')));
        QVERIFY(received.isEmpty());
        // QDir::Files would list a partial file too, so this also shows that no remains were left.
        // A folder that was never created gives an empty list as well.
        QVERIFY(QDir(receivedFolder).entryList(QDir::Files).isEmpty());
        return;
    }
    QVERIFY2(QTest::qWaitFor([&] { return received.size() == 1; }, kTimeoutMs), qPrintable(sendingNotices.join(u'|')));
    QCOMPARE(QFileInfo(received.first()).absolutePath(), QFileInfo(receivedFolder).absoluteFilePath());
    // Hashes keep a failure message short, where comparing the contents would print raw bytes.
    QCOMPARE(QCryptographicHash::hash(contentOf(received.first()), QCryptographicHash::Sha256),
             QCryptographicHash::hash(contentOf(path), QCryptographicHash::Sha256));
}

QTEST_GUILESS_MAIN(TestSessionChannels)
#include "tst_session_channels.moc"
