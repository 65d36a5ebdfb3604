/*
 * Sends files between two FileTransfer objects over a locally negotiated pair of peer links, and
 * checks what lands on disk and what each user is told. init() builds a Session for each test row,
 * with links that hand descriptions and candidates straight to each other and an End on either
 * side. Some tests call sendFile() on one End and inspect the other; others let the host link send
 * hand-written JSON, so that bad frames reach the viewer's transfer. A transfer goes through
 * offer, decision, start, chunks and end, and an unfinished file carries the .lumopart suffix.
 */
#include "core/async.h"
#include "platform/folder_picker/fake/fake_folder_picker.h"
#include "remote/channels/file_transfer.h"
#include "remote/session/peer_link.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/session_banner_state.h"
#include "support/await.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <deque>
#include <memory>

using namespace lumo;

namespace {

// Answers offers: at once with `answer`, or (when holding) only when the test releases them, as a
// dialog that stays open.
class ScriptedFilePrompts final : public FileTransferPrompts {
public:
    using Pending = std::shared_ptr<rtc::PendingOp<std::optional<bool>>>;

    // The name is taken by value because the coroutine may stay suspended as long as the dialog is
    // open, when a reference could have gone stale.
    QCoro::Task<std::optional<bool>> askAcceptIncomingFile(QString name, qint64 size) override
    {
        Q_UNUSED(size)
        asked.append(name);
        if (!holding) {
            co_return answer;
        }
        // The deque and this coroutine share the operation, so the test can complete it while the
        // coroutine waits on it.
        const Pending pending = rtc::PendingOp<std::optional<bool>>::create();
        open.push_back(pending);
        const std::optional<bool> answered = co_await *pending;
        co_return answered;
    }

    // Three answers are possible: true accepts, false refuses, and nullopt is a dialog closed
    // without an answer.
    std::optional<bool> answer = true;
    bool holding = false;
    // Entries stay here after completion, so the size counts the held dialogs so far and front()
    // is the first of them.
    std::deque<Pending> open;
    QStringList asked;
};

// One end of a session: its transfer with a scripted user, a fake picker and a Downloads folder.
struct End {
    // The transfer works on this End's own prompts and picker, so a test can still change them
    // after construction.
    explicit End(PeerLink::Side side) : files(side, prompts, picker, banner)
    {
        picker.downloads = downloads.path().toStdString();
        QObject::connect(&files, &FileTransfer::notice, &files, [this](NoticeKind kind, const QString &text) {
            notices.append({kind, text});
        });
    }

    [[nodiscard]] QString transfers() const { return QDir(downloads.path()).filePath(QStringLiteral("LumoTransfers")); }
    [[nodiscard]] bool told(const QString &text) const
    {
        // Compares the start only, since some notices end in a path or a cause. An empty text
        // matches any notice, so a caller that expects none must not ask.
        return std::any_of(notices.begin(), notices.end(), [&](const auto &n) { return n.second.startsWith(text); });
    }

    // The order of these members matters: files is built from the prompts, picker and banner above
    // it and is destroyed before them.
    QTemporaryDir downloads;
    platform::FakeFolderPicker picker;
    ScriptedFilePrompts prompts;
    SessionBannerState banner;
    FileTransfer files;
    QList<std::pair<NoticeKind, QString>> notices;
};

// Stands in for signalling: whatever one link produces is handed directly to the other, with no
// server between them.
struct Session {
    Session()
        : hostLink(std::make_unique<PeerLink>(PeerLink::Side::host, rtc::RtcConfiguration{})),
          viewerLink(std::make_unique<PeerLink>(PeerLink::Side::viewer, rtc::RtcConfiguration{})),
          host(PeerLink::Side::host), viewer(PeerLink::Side::viewer)
    {
        QObject::connect(
            hostLink.get(), &PeerLink::localCandidate, viewerLink.get(), [this](const rtc::IceCandidateInit &c) {
                // A candidate can appear as soon as a local description is set, so this may run
                // before negotiate() has applied that description here. The slot cannot wait for
                // the coroutine, so it is spawned.
                spawn(viewerLink->addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
            });
        QObject::connect(
            viewerLink.get(), &PeerLink::localCandidate, hostLink.get(), [this](const rtc::IceCandidateInit &c) {
                spawn(hostLink->addRemoteCandidate(PendingIceCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex}));
            });
        // Both transfers are attached before negotiate() creates the channels, so they are in
        // place when the channels open.
        host.files.attach(hostLink.get());
        viewer.files.attach(viewerLink.get());
    }

    QCoro::Task<> negotiate()
    {
        // The channels must exist before createOffer(), because an offer describes only what the
        // connection holds at that moment.
        hostLink->createChannels();
        const rtc::SessionDescription offer = co_await hostLink->peer()->createOffer();
        co_await hostLink->peer()->setLocalDescription(offer);
        co_await viewerLink->applyRemoteDescription(offer);
        // An answer can be made only once the remote offer is applied, and the host takes it last,
        // which completes the exchange.
        const rtc::SessionDescription answer = co_await viewerLink->peer()->createAnswer();
        co_await viewerLink->peer()->setLocalDescription(answer);
        co_await hostLink->applyRemoteDescription(answer);
    }

    [[nodiscard]] bool open() const
    {
        return hostLink->isOpen(PeerChannel::files) && viewerLink->isOpen(PeerChannel::files);
    }

    // Declared before the ends, so the links are destroyed after them and each transfer goes while
    // its link still exists.
    std::unique_ptr<PeerLink> hostLink;
    std::unique_ptr<PeerLink> viewerLink;
    End host;
    End viewer;
};

// Gives an empty array if the file cannot be opened; a real digest has 32 bytes. The hash reads
// from the device, so even the largest file is not held in memory whole.
QByteArray sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

// Returns an empty path if the file cannot be opened, otherwise a file of exactly the given size.
// Size 0 skips the loop and leaves the empty file that open() created.
QString writeFile(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    // The seed depends on the size alone, so a size yields the same bytes in every run. Content
    // without a pattern makes a lost, repeated or swapped chunk show in the hash.
    QRandomGenerator random{quint32(size) + 1};
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0;) {
        // fillRange() counts 32-bit values: a block of 1048576 bytes takes 262144 of them. The
        // block is filled whole even when less is written, as with size 1536, where n is 1536.
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const qint64 n = std::min<qint64>(left, block.size());
        file.write(block.constData(), n);
        left -= n;
    }
    return path;
}

QStringList filesIn(const QString &folder)
{
    // Hidden files are included so that leftovers under such names count too. A folder that does
    // not exist gives an empty list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestFileTransfer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void filesArriveWhole_data();
    void filesArriveWhole();
    void unacceptedOffersSendNothing_data();
    void unacceptedOffersSendNothing();
    void peerFramesAreChecked_data();
    void peerFramesAreChecked();
    void writeFailuresAreShown_data();
    void writeFailuresAreShown();
    void oneOfferDialogAtATime();
    void folderChoiceDoesNotHoldTheDecision();
    void cutTransferLeavesNoFinishedFile();
    void clipboardFileIsSentOnRequest();

private:
    QCoro::Task<> connectSession();
    std::unique_ptr<Session> m_session;
    // Shared by all tests and rows, unlike the session: a later file of the same name overwrites
    // the earlier one.
    QTemporaryDir m_sources;
};

void TestFileTransfer::init()
{
    // Runs before each data row as well, so no row sees the limits, notices or open dialogs of
    // another.
    m_session = std::make_unique<Session>();
    test::await(m_session->negotiate());
    QTRY_VERIFY_WITH_TIMEOUT(m_session->open(), 20000);
}

void TestFileTransfer::cleanup()
{
    m_session.reset();
}

void TestFileTransfer::filesArriveWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("fromHost");

    for (const bool fromHost : {true, false}) {
        const char *way = fromHost ? "host to viewer" : "viewer to host";
        QTest::addRow("empty, %s", way) << qint64(0) << fromHost;
        QTest::addRow("one byte, %s", way) << qint64(1) << fromHost;
        QTest::addRow("one whole chunk, %s", way) << kFileChunkBytes << fromHost;
        // The smallest size that needs a second chunk, and that chunk carries a single byte.
        QTest::addRow("one byte over a chunk, %s", way) << kFileChunkBytes + 1 << fromHost;
    }
    // The largest size that still goes through; one byte more is refused in
    // unacceptedOffersSendNothing(). One direction is enough for so large a file.
    QTest::newRow("the stream bound, host to viewer") << kMaxStreamBytes << true;
}

void TestFileTransfer::filesArriveWhole()
{
    QFETCH(qint64, size);
    QFETCH(bool, fromHost);
    End &sender = fromHost ? m_session->host : m_session->viewer;
    End &receiver = fromHost ? m_session->viewer : m_session->host;
    const QString source = writeFile(m_sources, QStringLiteral("payload.bin"), size);
    QVERIFY(!source.isEmpty());
    // Set up before sending, since the receiver may finish before sendFile() has returned.
    QSignalSpy received(&receiver.files, &FileTransfer::fileReceived);

    // True tells only that the sender is done; the receiver may still be writing, hence the
    // separate wait for its signal.
    QVERIFY(test::await(sender.files.sendFile(source)));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 30000);

    const QString written = received.at(0).at(0).toString();
    QCOMPARE(written, QDir(receiver.transfers()).filePath(QStringLiteral("payload.bin")));
    QCOMPARE(QFileInfo(written).size(), size);
    QCOMPARE(sha256(written), sha256(source));
    // The exact list also shows that no partial file was left beside the finished one.
    QCOMPARE(filesIn(receiver.transfers()), QStringList{QStringLiteral("payload.bin")});
    QVERIFY(sender.told(QStringLiteral("Gonderildi: payload.bin")));
    QVERIFY(receiver.told(QStringLiteral("Dosya alindi: ") + written));
}

void TestFileTransfer::unacceptedOffersSendNothing_data()
{
    QTest::addColumn<QString>("receiverScript");
    QTest::addColumn<qint64>("receiverLimit");
    QTest::addColumn<qint64>("senderLimit");
    QTest::addColumn<QString>("senderTold");
    QTest::addColumn<QString>("receiverTold");
    QTest::addColumn<qint64>("size");

    // 200 MB lies above both file sizes used here, so a row with this limit on both sides must
    // fail for another reason.
    const qint64 big = 200LL * 1024 * 1024;
    const qint64 two = 2 * 1024 * 1024;
    QTest::newRow("refused by the user") << "refuse" << big << big << "Karsi taraf dosya transferini reddetti."
                                         << "" << two;
    // The sender cannot tell a closed dialog from a refusal: both give it the same notice.
    QTest::newRow("dialog closed without an answer")
        << "close" << big << big << "Karsi taraf dosya transferini reddetti."
        << "" << two;
    QTest::newRow("decided after the time-out") << "late" << big << big << "Karsi taraf dosya transferini reddetti."
                                                << "" << two;
    // The script would accept, so the refusal can come only from the limit: 2097152 bytes against
    // 1000.
    QTest::newRow("over the receiver's limit")
        << "accept" << qint64(1000) << big << "Karsi taraf dosya transferini reddetti."
        << "Dosya reddedildi: boyut limiti asildi." << two;
    QTest::newRow("over the sender's limit: refused up front")
        << "accept" << big << qint64(1024 * 1024) << "Dosya limiti asildi (1 MB)."
        << "" << two;
    // The lower of the two bounds counts and is the one named: the limit would allow 200 MB, but
    // the notice says 80 MB.
    QTest::newRow("over the stream bound within the limit: refused up front")
        << "accept" << big << big << "Dosya limiti asildi (80 MB)."
        << "" << kMaxStreamBytes + 1;
}

void TestFileTransfer::unacceptedOffersSendNothing()
{
    QFETCH(QString, receiverScript);
    QFETCH(qint64, receiverLimit);
    QFETCH(qint64, senderLimit);
    QFETCH(QString, senderTold);
    QFETCH(QString, receiverTold);
    QFETCH(qint64, size);
    End &sender = m_session->viewer;
    End &receiver = m_session->host;
    sender.files.setLimits(senderLimit, false);
    receiver.files.setLimits(receiverLimit, false);
    // "accept" and "late" both end up as true; they differ only in the holding flag set next.
    receiver.prompts.answer = receiverScript == QLatin1String("refuse")  ? std::optional<bool>(false)
                              : receiverScript == QLatin1String("close") ? std::nullopt
                                                                         : std::optional<bool>(true);
    receiver.prompts.holding = receiverScript == QLatin1String("late");
    // Shortens the wait for the "late" row, whose dialog stays open until sendFile() has given up.
    sender.files.setDecisionTimeout(std::chrono::milliseconds(500));
    const QString source = writeFile(m_sources, QStringLiteral("doc.pdf"), size);
    // The viewer is the sender here, so the host link hears each frame that the sender lets out.
    QSignalSpy hostHeard(m_session->hostLink.get(), &PeerLink::messageReceived);

    QVERIFY(!test::await(sender.files.sendFile(source)));
    if (receiverScript == QLatin1String("late")) {
        QCOMPARE(receiver.prompts.open.size(), size_t(1));
        // The user accepts after all, but sendFile() has already returned false.
        receiver.prompts.open.front()->complete(true);
    }
    // Whatever the receiver does now, the sender must have moved on without streaming.
    QSignalSpy viewerHeard(m_session->viewerLink.get(), &PeerLink::messageReceived);
    // A fixed wait, because a missing frame gives no signal: a stray fileStart gets time to arrive
    // before the checks.
    QTest::qWait(300);
    QVERIFY(sender.told(senderTold));
    if (!receiverTold.isEmpty()) {
        QVERIFY(receiver.told(receiverTold));
    }
    QVERIFY(!sender.told(QStringLiteral("Gonderildi")));
    QVERIFY(filesIn(receiver.transfers()).isEmpty());
    // Argument 1 of messageReceived is the data. In the rows refused up front no start may appear
    // either.
    for (const QList<QVariant> &message : hostHeard) {
        QVERIFY2(!message.at(1).toByteArray().contains("fileStart"), message.at(1).toByteArray().constData());
    }
}

void TestFileTransfer::peerFramesAreChecked_data()
{
    QTest::addColumn<QString>("offer"); // sent first; the rest follows the decision
    QTest::addColumn<QStringList>("frames"); // "ID" stands for the offer's id
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("writtenName"); // empty: nothing may be written
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("told");

    // These frames form one valid transfer of four bytes; most rows below change a single thing in
    // it.
    const QString offer4 = R"({"type":"file-offer","id":"ID","name":"a.txt","size":4})";
    const QString start4 = R"({"type":"fileStart","id":"ID","name":"a.txt","size":4})";
    const QString chunk4 = R"({"type":"fileChunk","id":"ID","index":0,"data":"YWJjZA=="})"; // "abcd"
    const QString end = R"({"type":"fileEnd","id":"ID"})";

    QTest::newRow("the accepted file") << offer4 << QStringList{start4, chunk4, end} << QStringList{} << "a.txt"
                                       << QByteArray("abcd") << "Dosya alindi: ";
    // The user agreed to the name in the offer, so a start with another one must not use that
    // consent.
    QTest::newRow("start with another name than offered")
        << offer4 << QStringList{R"({"type":"fileStart","id":"ID","name":"b.exe","size":4})", chunk4, end}
        << QStringList{} << "" << QByteArray() << "Gecersiz dosya baslatma";
    // Two chunks of four bytes do match the declared 8, so the frames agree with each other and
    // only the offer's 4 gives them away.
    QTest::newRow("start with another size than offered")
        << offer4 << QStringList{R"({"type":"fileStart","id":"ID","name":"a.txt","size":8})", chunk4, chunk4, end}
        << QStringList{} << "" << QByteArray() << "Gecersiz dosya baslatma";
    QTest::newRow("frames for an id never accepted")
        << offer4
        << QStringList{R"({"type":"fileStart","id":"other","name":"a.txt","size":4})",
                       R"({"type":"fileChunk","id":"other","index":0,"data":"YWJjZA=="})",
                       R"({"type":"fileEnd","id":"other"})"}
        << QStringList{} << "" << QByteArray() << "Gecersiz dosya baslatma";
    // No end frame: the excess alone must end the transfer.
    QTest::newRow("bytes beyond the declared size") << offer4 << QStringList{start4, chunk4, chunk4} << QStringList{}
                                                    << "" << QByteArray() << "Dosya boyutu uyusmadi: a.txt";
    QTest::newRow("fewer bytes than declared")
        << offer4 << QStringList{start4, R"({"type":"fileChunk","id":"ID","index":0,"data":"YWI="})", end}
        << QStringList{} << "" << QByteArray() << "Dosya boyutu uyusmadi: a.txt";
    // A file of size 0 needs no chunk: start and end are enough to create it.
    QTest::newRow("empty file is written")
        << R"({"type":"file-offer","id":"ID","name":"empty.txt","size":0})"
        << QStringList{R"({"type":"fileStart","id":"ID","name":"empty.txt","size":0})", end} << QStringList{}
        << "empty.txt" << QByteArray() << "Dosya alindi: ";
    // The number goes before the extension, and the old file must keep its content.
    QTest::newRow("existing file is kept") << offer4 << QStringList{start4, chunk4, end} << QStringList{"a.txt"}
                                           << "a (1).txt" << QByteArray("abcd") << "Dosya alindi: ";
    // Each slash and the colon become an underscore, so "../../x:y.txt" turns into the plain name
    // ".._.._x_y.txt" with no path left in it.
    QTest::newRow("hostile name stays inside the folder")
        << R"({"type":"file-offer","id":"ID","name":"../../x:y.txt","size":4})"
        << QStringList{R"({"type":"fileStart","id":"ID","name":"../../x:y.txt","size":4})", chunk4, end}
        << QStringList{} << ".._.._x_y.txt" << QByteArray("abcd") << "Dosya alindi: ";
    // Windows reserves CON even with an extension; the underscore in front makes it an ordinary
    // name.
    QTest::newRow("device name") << R"({"type":"file-offer","id":"ID","name":"CON.txt","size":4})"
                                 << QStringList{R"({"type":"fileStart","id":"ID","name":"CON.txt","size":4})", chunk4,
                                                end}
                                 << QStringList{} << "_CON.txt" << QByteArray("abcd") << "Dosya alindi: ";
    // The bad frame is reported but does not end the transfer: the chunk and the end after it
    // still complete the file.
    QTest::newRow("malformed frame") << offer4 << QStringList{start4, "{not json", chunk4, end} << QStringList{}
                                     << "a.txt" << QByteArray("abcd") << "Dosya mesaji hatasi: ";
}

void TestFileTransfer::peerFramesAreChecked()
{
    QFETCH(QString, offer);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, existing);
    QFETCH(QString, writtenName);
    QFETCH(QByteArray, content);
    QFETCH(QString, told);
    // The host link plays a hand-written peer; the viewer's transfer receives.
    End &receiver = m_session->viewer;
    // Created up front so that the existing files can be placed in it before the offer arrives.
    QVERIFY(QDir().mkpath(receiver.transfers()));
    for (const QString &name : existing) {
        QFile file(QDir(receiver.transfers()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    QSignalSpy heard(m_session->hostLink.get(), &PeerLink::messageReceived);
    const QString id = QStringLiteral("4f1c-test");
    // replace() is case-sensitive, so it changes the placeholder and leaves the key "id" alone.
    // Frames with the id "other" pass through unchanged.
    QVERIFY(m_session->hostLink->send(PeerChannel::files, QString(offer).replace("ID", id)));
    QTRY_COMPARE(heard.size(), 1);
    // Every offer in the table is accepted, so a row that fails does so on the frames that follow.
    QVERIFY(heard.at(0).at(1).toByteArray().contains(R"("accepted":true)"));
    for (const QString &frame : frames) {
        QVERIFY(m_session->hostLink->send(PeerChannel::files, QString(frame).replace("ID", id)));
    }
    QTRY_VERIFY(receiver.told(told));
    QTest::qWait(200); // frames after the one that was told about must change nothing
    // The whole folder is compared, so a leftover partial file fails a row just as a wrongly
    // written one does. Both lists are sorted because the new name was simply appended.
    QStringList expected = existing;
    if (!writtenName.isEmpty()) {
        expected.append(writtenName);
        QFile written(QDir(receiver.transfers()).filePath(writtenName));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), content);
    } else {
        QVERIFY(!receiver.told(QStringLiteral("Dosya alindi")));
    }
    expected.sort();
    QStringList actual = filesIn(receiver.transfers());
    actual.sort();
    QCOMPARE(actual, expected);
    for (const QString &name : existing) {
        QFile kept(QDir(receiver.transfers()).filePath(name));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
    }
}

void TestFileTransfer::writeFailuresAreShown_data()
{
    QTest::addColumn<QString>("downloads"); // "none": the system knows no Downloads folder
    QTest::addColumn<QString>("told");

    QTest::newRow("no Downloads folder") << "none"
                                         << "Dosya kaydedilemedi: Indirilenler klasoru bulunamadi.";
    // With a plain file in place of the folder, nothing can be created below it.
    QTest::newRow("Downloads is a file") << "file"
                                         << "Dosya kaydedilemedi: klasor olusturulamadi: ";
}

void TestFileTransfer::writeFailuresAreShown()
{
    QFETCH(QString, downloads);
    QFETCH(QString, told);
    End &receiver = m_session->viewer;
    receiver.files.setLimits(FileTransfer::kDefaultMaxFileBytes, true);
    if (downloads == QLatin1String("none")) {
        // The empty optional is how the fake picker reports that there is no such folder.
        receiver.picker.downloads.reset();
    } else {
        const QString file = writeFile(m_sources, QStringLiteral("not-a-folder"), 1);
        receiver.picker.downloads = file.toStdString();
    }
    QSignalSpy heard(m_session->hostLink.get(), &PeerLink::messageReceived);
    m_session->hostLink->send(PeerChannel::files, R"({"type":"file-offer","id":"w","name":"a.txt","size":4})");
    // The start has to wait for the decision, as it is valid only for an accepted id.
    QTRY_COMPARE(heard.size(), 1);
    // All three frames go out without a pause, so the peer carries on even if the receiver has
    // already failed.
    m_session->hostLink->send(PeerChannel::files, R"({"type":"fileStart","id":"w","name":"a.txt","size":4})");
    m_session->hostLink->send(PeerChannel::files, R"({"type":"fileChunk","id":"w","index":0,"data":"YWJjZA=="})");
    m_session->hostLink->send(PeerChannel::files, R"({"type":"fileEnd","id":"w"})");
    QTRY_VERIFY(receiver.told(told));
    QTest::qWait(200);
    QVERIFY(!receiver.told(QStringLiteral("Dosya alindi")));
    // The failure must also be the last notice: the frames that came after it may not add another
    // one on top.
    QCOMPARE(receiver.notices.constLast().second.left(told.size()), told);
}

void TestFileTransfer::oneOfferDialogAtATime()
{
    End &receiver = m_session->viewer;
    receiver.prompts.holding = true;
    QSignalSpy heard(m_session->hostLink.get(), &PeerLink::messageReceived);
    m_session->hostLink->send(PeerChannel::files, R"({"type":"file-offer","id":"one","name":"a","size":1})");
    // The first dialog must be open before the second offer goes out, or the two would not
    // overlap.
    QTRY_COMPARE(receiver.prompts.open.size(), size_t(1));
    m_session->hostLink->send(PeerChannel::files, R"({"type":"file-offer","id":"two","name":"b","size":1})");
    QTRY_COMPARE(heard.size(), 1);
    // "two" is answered while "one" is still open, so the decisions arrive in the reverse order of
    // the offers.
    QVERIFY(heard.at(0).at(1).toByteArray().contains(R"({"type":"file-decision","id":"two","accepted":false})"));
    QCOMPARE(receiver.prompts.asked, QStringList{QStringLiteral("a")});
    receiver.prompts.open.front()->complete(true);
    QTRY_COMPARE(heard.size(), 2);
    // The refusal of the second offer must not have disturbed the first, which is still decided by
    // its own dialog.
    QVERIFY(heard.at(1).at(1).toByteArray().contains(R"({"type":"file-decision","id":"one","accepted":true})"));
}

void TestFileTransfer::folderChoiceDoesNotHoldTheDecision()
{
    // The folder dialog stays open until the whole file has come: the sender must have had its
    // decision first, and the held bytes land in the folder chosen at last.
    End &sender = m_session->host;
    End &receiver = m_session->viewer;
    // Five full chunks and a last one of 3 bytes, so the receiver has to hold several chunks in
    // order while no folder is known.
    const QString source = writeFile(m_sources, QStringLiteral("held.bin"), 5 * kFileChunkBytes + 3);
    QTemporaryDir chosen;
    bool streamedWhileOpen = false;
    receiver.picker.folderAnswers.push_back([&]() -> std::optional<std::string> {
        // Waits inside the picker's call and keeps the event loop running, so the transfer goes on
        // while the dialog counts as open. If the decision waited for the folder, the sender would
        // not finish and this would give false after 20 seconds.
        streamedWhileOpen = QTest::qWaitFor([&] { return sender.told(QStringLiteral("Gonderildi")); }, 20000);
        return chosen.path().toStdString();
    });
    QSignalSpy received(&receiver.files, &FileTransfer::fileReceived);
    QVERIFY(test::await(sender.files.sendFile(source)));
    QTRY_COMPARE(received.size(), 1);
    QVERIFY(streamedWhileOpen);
    QCOMPARE(receiver.picker.lastTitle, std::string("Kaydetme klasoru secin"));
    QCOMPARE(received.at(0).at(0).toString(), QDir(chosen.path()).filePath(QStringLiteral("held.bin")));
    QCOMPARE(sha256(received.at(0).at(0).toString()), sha256(source));
}

void TestFileTransfer::cutTransferLeavesNoFinishedFile()
{
    End &sender = m_session->host;
    End &receiver = m_session->viewer;
    receiver.files.setLimits(200LL * 1024 * 1024, true);
    // 40 MB leaves time to cut the transfer midway, yet stays under the 200 MB limit and the bound
    // for streams.
    const QString source = writeFile(m_sources, QStringLiteral("cut.bin"), 40LL * 1024 * 1024);
    // Spawned, not awaited, since it has to be running when the link closes. The lambda captures
    // nothing: its parameters are copied into the coroutine, while captures would vanish with the
    // temporary lambda at the end of this statement.
    spawn([](FileTransfer *files, QString path) -> QCoro::Task<> { co_await files->sendFile(path); }(&sender.files,
                                                                                                     source));
    // Kill the sending peer once part of the file is on the receiver's disk.
    QTRY_VERIFY_WITH_TIMEOUT(
        !filesIn(receiver.transfers()).isEmpty() &&
            QFileInfo(QDir(receiver.transfers()).filePath(filesIn(receiver.transfers()).first())).size() > 0,
        20000);
    // Reached only once a file with content exists, so there is a partial file for the checks
    // below.
    m_session->hostLink->close();
    QTest::qWait(500);
    // Cut off: whatever is on disk must not look like a finished file.
    for (const QString &name : filesIn(receiver.transfers())) {
        // An empty list passes as well: the receiver may have noticed the cut and removed its file
        // by now.
        QVERIFY2(name.endsWith(QLatin1String(".lumopart")), qPrintable(name));
    }
    // The receiving session tears down once it learns that the peer is gone.
    receiver.files.detach();
    // After detach() the partial file must be gone too, not merely carry its suffix.
    QCOMPARE(filesIn(receiver.transfers()), QStringList{});
    QVERIFY(!sender.told(QStringLiteral("Gonderildi")));
}

void TestFileTransfer::clipboardFileIsSentOnRequest()
{
    End &owner = m_session->host;
    End &asker = m_session->viewer;
    // 1536 / 1024 = 1.5, the "1.5 KB" expected in the banner below.
    const QString source = writeFile(m_sources, QStringLiteral("clip.txt"), 1536);
    owner.picker.fileAnswers.push_back([&] { return std::optional<std::string>(source.toStdString()); });
    owner.files.copyFileToRemoteClipboard();
    // Copying gives the asker a name and a size; the file itself is received after
    // requestRemoteClipboardFile().
    QTRY_COMPARE(asker.files.remoteClipboardFileName(), std::optional<QString>(QStringLiteral("clip.txt")));
    QCOMPARE(asker.files.remoteClipboardFileSize(), qint64(1536));
    QCOMPARE(asker.banner.text(), std::optional<QString>(QStringLiteral("Host panoya dosya aldi: clip.txt (1.5 KB)")));

    QSignalSpy received(&asker.files, &FileTransfer::fileReceived);
    QVERIFY(asker.files.requestRemoteClipboardFile());
    // The viewer's shortcut repeats quickly: a second press within the spacing asks nothing.
    QVERIFY(!asker.files.requestRemoteClipboardFile());
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 20000);
    QCOMPARE(sha256(received.at(0).at(0).toString()), sha256(source));
    // A requested file still goes through the accept prompt, and one entry shows that the second
    // press led to no second offer.
    QCOMPARE(asker.prompts.asked, QStringList{QStringLiteral("clip.txt")});
}

QTEST_GUILESS_MAIN(TestFileTransfer)
#include "tst_file_transfer.moc"
