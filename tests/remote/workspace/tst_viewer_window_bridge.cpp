// The window bridge in-process, over a real local socket: a child's payload is handed out once, only
// against its token and only to the process started for it, a session comes back once and only
// from the window it went to, a refused return can be tried again, a peer that sends too much or
// too little is cut off, and idle connections can't lock windows out.
#include "remote/workspace/detached_window_launch.h"
#include "remote/workspace/viewer_window_bridge.h"
#include "remote/workspace/viewer_window_bridge_client.h"
#include "remote/workspace/window_bridge_frames.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <optional>
#include <vector>

using namespace lumo;
using Outcome = ViewerWindowBridge::ReturnOutcome;

// Lets QVariant carry the answers, which the return test keeps as a QList in a column.
Q_DECLARE_METATYPE(lumo::ReturnAnswer)

namespace {

// Each field has its own value, so a comparison after the round trip shows fields that were lost
// or swapped.
const DetachedSessionHandoff kSession{QStringLiteral("tab-1"), QStringLiteral("1234567"), QStringLiteral("0042"),
                                      QStringLiteral("token-from-host")};

// Builds only the length prefix of a frame, four bytes with the highest first, so 3 becomes 00 00
// 00 03. Tests use it to announce a length that the bytes behind it don't honour.
QByteArray frameHeader(quint32 length)
{
    // Uninitialized is fine because qToBigEndian writes all four bytes.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian(length, header.data());
    return header;
}

// A child that took its payload: the connection that may hand the session back.
struct TakenWindow {
    // Has to be kept: the bridge accepts a return only on the connection that took the payload, so
    // a fresh client can't stand in for it.
    std::shared_ptr<ViewerWindowBridgeClient> client;
    QString payload;
};

// This process plays the child that was started for the window.
ViewerWindowBridge::WindowTicket prepareOwnWindow(ViewerWindowBridge &bridge, const DetachedSessionHandoff &handoff)
{
    // The order matters: prepareWindow creates the window id that setWindowProcess needs. Until a
    // process is named for the window, even the right token gets nothing.
    const ViewerWindowBridge::WindowTicket ticket = bridge.prepareWindow(handoff);
    bridge.setWindowProcess(ticket.windowId, QCoreApplication::applicationPid());
    return ticket;
}

// What a child reads on its stdin: the bridge's name, then its token.
QString tokenIn(const QByteArray &input)
{
    // value(1) gives an empty array when there is no second line, so malformed input yields an
    // empty token instead of an out-of-range access.
    return QString::fromUtf8(input.split('\n').value(1));
}

// Goes through a whole detach as the child would: ticket, connection, payload. Callers register
// the bridge's handler first, so there is a server to connect to. A refused payload comes out as
// an exception and fails the calling test.
TakenWindow takeWindow(ViewerWindowBridge &bridge, const DetachedSessionHandoff &handoff)
{
    const ViewerWindowBridge::WindowTicket ticket = prepareOwnWindow(bridge, handoff);
    TakenWindow window;
    window.client = test::await(ViewerWindowBridgeClient::open(bridge.serverName()));
    window.payload = test::await(window.client->takePayload(ticket.windowId, ticket.token));
    return window;
}

} // namespace

// Bridge and clients share this process. The bridge compares the asking process with the one named
// for the window, so tests that want a payload name their own pid, and tests that want a refusal
// name another or none.
class TestViewerWindowBridge final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // chunk is how many bytes the reader gets at a time, and frames counts the complete frames it
    // must deliver before it runs dry or breaks.
    void framesAreSplitWhereverTheBytesBreak_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("broken");

        const QByteArray one = encodeBridgeFrame(Json{{"method", "a"}});
        const QByteArray two = encodeBridgeFrame(Json{{"method", "b"}, {"n", 2}});
        QTest::newRow("byte by byte") << one + two << 1 << 2 << false;
        QTest::newRow("two frames in one read") << one + two << 4096 << 2 << false;
        // One byte short is not an error: the reader reports no frame and waits for the rest.
        QTest::newRow("half a frame") << one.left(one.size() - 1) << 4096 << 0 << false;
        // The header alone must be enough to give up, so an oversized body is never waited for.
        QTest::newRow("header over the limit, no body yet")
            << frameHeader(quint32(kMaxBridgeFrameBytes) + 1) << 4096 << 0 << true;
        // Read as a signed 32-bit number this length would be -1 and slip under an upper limit, so
        // it has to be treated as unsigned.
        QTest::newRow("4 GiB header") << frameHeader(0xFFFFFFFFU) + QByteArray("{}") << 4096 << 0 << true;
        QTest::newRow("not JSON") << frameHeader(3) + QByteArray("{x}") << 4096 << 0 << true;
        QTest::newRow("JSON but not an object") << frameHeader(2) + QByteArray("[]") << 4096 << 0 << true;
        // Frames ahead of the damage still count: one is delivered, then the one-byte body x fails
        // to parse.
        QTest::newRow("good frame, then garbage") << one + frameHeader(1) + QByteArray("x") << 4096 << 1 << true;
    }

    void framesAreSplitWhereverTheBytesBreak()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, chunk);
        QFETCH(int, frames);
        QFETCH(bool, broken);

        BridgeFrameReader reader;
        int seen = 0;
        bool wasBroken = false;
        Json frame;
        // Stops feeding once the reader is broken, as a connection would be closed at that point.
        for (qsizetype at = 0; at < bytes.size() && !wasBroken; at += chunk) {
            reader.append(bytes.mid(at, chunk));
            // One append can complete several frames, so the reader is drained before it gets more
            // bytes. With both frames in one chunk, next gives a frame twice and then something
            // else.
            for (;;) {
                const auto status = reader.next(frame);
                if (status == BridgeFrameReader::Status::frame) {
                    ++seen;
                    QVERIFY(frame.is_object());
                    continue;
                }
                // Leaving the drain means either broken or waiting for more bytes; only the first
                // ends the outer loop.
                wasBroken = status == BridgeFrameReader::Status::broken;
                break;
            }
        }
        QCOMPARE(seen, frames);
        QCOMPARE(wasBroken, broken);
    }

    void serverIsPrivateAndNamedAtRandom()
    {
        // Two bridges at once show that the names differ per instance and that both can listen
        // side by side.
        ViewerWindowBridge first;
        ViewerWindowBridge second;
        QVERIFY(first.registerHandler());
        QVERIFY(second.registerHandler());
        QVERIFY(first.registerHandler()); // a second opening of a page changes nothing
        QVERIFY(first.serverName() != second.serverName());
        // A name containing the fixed channel name would be partly predictable.
        QVERIFY(!first.serverName().contains(QLatin1String(ViewerWindowBridge::kChannelName)));
#ifdef Q_OS_UNIX
        // On Unix the server name is also the path of the socket file, so its permissions can be
        // read from disk.
        const QFileInfo socket(first.serverName());
        QVERIFY2(socket.exists(), qPrintable(first.serverName()));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        // The mask drops the owner's bits; what remains for group and others must be empty.
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
        // Gone with the bridge: no stale socket files pile up.
        auto third = std::make_unique<ViewerWindowBridge>();
        QVERIFY(third->registerHandler());
        const QString thirdPath = third->serverName();
        QVERIFY(QFileInfo::exists(thirdPath));
        third.reset();
        QVERIFY(!QFileInfo::exists(thirdPath));
#endif
    }

    // asking is a keyword that tells the test body which single detail to get wrong; the rest of
    // the request stays valid.
    void payloadIsHandedOutOnceAgainstItsToken_data()
    {
        QTest::addColumn<QString>("asking");
        QTest::addColumn<bool>("handedOut");

        QTest::newRow("its own token") << QStringLiteral("right") << true;
        QTest::newRow("wrong token") << QStringLiteral("wrong") << false;
        QTest::newRow("empty token") << QStringLiteral("empty") << false;
        QTest::newRow("unknown window") << QStringLiteral("unknown") << false;
        QTest::newRow("token used a second time") << QStringLiteral("again") << false;
        // The token leaked (another process of the user read it first): the asker isn't the child.
        QTest::newRow("right token, another process than the child") << QStringLiteral("stranger") << false;
        QTest::newRow("right token, no child started yet") << QStringLiteral("no child") << false;
    }

    void payloadIsHandedOutOnceAgainstItsToken()
    {
        QFETCH(QString, asking);
        QFETCH(bool, handedOut);

        ViewerWindowBridge bridge;
        QVERIFY(bridge.registerHandler());
        // The ticket exists before any process is named for it, and the "no child" row leaves it
        // in that state.
        const ViewerWindowBridge::WindowTicket ticket = bridge.prepareWindow(kSession);
        QString windowId = ticket.windowId;
        QString token = ticket.token;
        // The window's child: this process, or a real other one while this process asks.
        QProcess child;
        if (asking == QLatin1String("stranger")) {
            // A real process with a pid of its own, living long enough for the request. The token
            // is right, so only the pid can be the reason for the refusal.
            child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(child.waitForStarted());
            bridge.setWindowProcess(windowId, child.processId());
        } else if (asking != QLatin1String("no child")) {
            bridge.setWindowProcess(windowId, QCoreApplication::applicationPid());
        }
        // A failing QVERIFY returns early, and this guard still ends the child then. It is
        // declared after child, so it runs before the QProcess is destroyed.
        const auto stopChild = qScopeGuard([&child] {
            child.kill();
            child.waitForFinished();
        });
        if (asking == QLatin1String("wrong")) {
            // Changes one character and keeps the length. Picking b when the token starts with a,
            // and a otherwise, makes sure that the result differs.
            token[0] = token[0] == QLatin1Char('a') ? QLatin1Char('b') : QLatin1Char('a');
        } else if (asking == QLatin1String("empty")) {
            token.clear();
        } else if (asking == QLatin1String("unknown")) {
            windowId = QStringLiteral("not-a-window");
        } else if (asking == QLatin1String("again")) {
            // Uses the ticket up properly first. The second request below comes on a new
            // connection with the same id and token.
            const auto first = test::await(ViewerWindowBridgeClient::open(bridge.serverName()));
            QVERIFY(!test::await(first->takePayload(windowId, token)).isEmpty());
        }

        const auto client = test::await(ViewerWindowBridgeClient::open(bridge.serverName()));
        // An optional keeps a refusal apart from a payload that arrived but is empty.
        std::optional<QString> payload;
        try {
            // A refusal is thrown as WindowBridgeError and leaves payload unset; an exception of
            // another type still fails the test.
            payload = test::await(client->takePayload(windowId, token));
        } catch (const WindowBridgeError &) {
        }
        QCOMPARE(payload.has_value(), handedOut);
        if (handedOut) {
            // Parsing the payload back must give the whole session, not just some text.
            QCOMPARE(parseDetachedWindowArgument(*payload), std::optional<DetachedSessionHandoff>(kSession));
        } else {
            // A refused asker is shown the door.
            QTRY_VERIFY(!client->isConnected());
        }
    }

    // answers lists the replies to successive returns on one connection. received counts calls of
    // the receiver, including those it turned down.
    void sessionComesBackOnceFromItsWindow_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QList<ReturnAnswer>>("answers");
        QTest::addColumn<int>("received");

        using A = ReturnAnswer;
        QTest::newRow("taken") << QStringLiteral("accept") << QList<A>{A::accepted} << 1;
        QTest::newRow("second return of the same window")
            << QStringLiteral("accept") << QList<A>{A::accepted, A::refused} << 1;
        QTest::newRow("no workspace open, then one opens")
            << QStringLiteral("no page first") << QList<A>{A::noWorkspace, A::accepted} << 1;
        // The receiver is asked both times, first saying tooManyTabs and then accepted, hence two
        // calls but one accepted answer.
        QTest::newRow("8 tabs open, then one closes")
            << QStringLiteral("full first") << QList<A>{A::tooManyTabs, A::accepted} << 2;
        QTest::newRow("another session's id") << QStringLiteral("other session") << QList<A>{A::refused} << 0;
        QTest::newRow("from a connection that took no payload")
            << QStringLiteral("stranger") << QList<A>{A::refused} << 0;
        QTest::newRow("from another connection of the window's process")
            << QStringLiteral("second connection") << QList<A>{A::refused} << 0;
    }

    void sessionComesBackOnceFromItsWindow()
    {
        QFETCH(QString, scenario);
        QFETCH(QList<ReturnAnswer>, answers);
        QFETCH(int, received);

        ViewerWindowBridge bridge;
        QVERIFY(bridge.registerHandler());
        QObject page;
        QList<DetachedSessionHandoff> taken;
        bool full = scenario == QLatin1String("full first");
        const auto receiver = [&taken, &full](const DetachedSessionHandoff &handoff) {
            taken.append(handoff);
            // exchange returns the old flag and clears it, so only the first call reports full
            // tabs and a retry is accepted.
            return std::exchange(full, false) ? Outcome::tooManyTabs : Outcome::accepted;
        };
        if (scenario != QLatin1String("no page first")) {
            bridge.addReturnReceiver(&page, receiver);
        }

        std::shared_ptr<ViewerWindowBridgeClient> client;
        TakenWindow window;
        if (scenario == QLatin1String("stranger")) {
            // Knows the server's name, but never took a payload.
            client = test::await(ViewerWindowBridgeClient::open(bridge.serverName()));
        } else if (scenario == QLatin1String("second connection")) {
            // The window took its payload on one connection; another one speaks for it.
            window = takeWindow(bridge, kSession);
            // It has the right process and the right session but not the connection that took the
            // payload, so it must be refused. The first connection stays open in window meanwhile.
            client = test::await(ViewerWindowBridgeClient::open(bridge.serverName()));
        } else {
            client = takeWindow(bridge, kSession).client;
        }
        DetachedSessionHandoff handing = kSession;
        // Differs from the token handed out, which shows that the receiver gets what the window
        // sends back and not a copy the bridge kept.
        handing.resumeToken = QStringLiteral("newer-token");
        if (scenario == QLatin1String("other session")) {
            handing.id = QStringLiteral("tab-2");
        }
        // Created before the first return, so no signal is missed.
        QSignalSpy returned(&bridge, &ViewerWindowBridge::sessionReturned);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            QCOMPARE(test::await(client->returnSession(handing)), answers.at(i));
            // The workspace appears between the two attempts. The second is accepted only if
            // noWorkspace did not use up the window's one return.
            if (i == 0 && scenario == QLatin1String("no page first")) {
                bridge.addReturnReceiver(&page, receiver);
            }
        }
        // The signal follows accepted returns, not receiver calls: with full tabs at first there
        // are two calls but one signal.
        const int accepted = int(std::count(answers.begin(), answers.end(), ReturnAnswer::accepted));
        QCOMPARE(taken.size(), received);
        QCOMPARE(returned.size(), accepted);
        if (!taken.isEmpty()) {
            // The host's newest token comes back with the session.
            QCOMPARE(taken.last().resumeToken, QStringLiteral("newer-token"));
        }
    }

    void receiverThatWentAwayRefusesAsNoWorkspace()
    {
        ViewerWindowBridge bridge;
        QVERIFY(bridge.registerHandler());
        auto page = std::make_unique<QObject>();
        // page is the receiver's context object: the receiver may be called only while it lives,
        // and nobody has to unregister it.
        bridge.addReturnReceiver(page.get(), [](const DetachedSessionHandoff &) { return Outcome::accepted; });
        const TakenWindow window = takeWindow(bridge, kSession);
        // Destroyed after the payload was taken, so the window itself is still entitled to return
        // its session and only the receiver is gone.
        page.reset();
        QCOMPARE(test::await(window.client->returnSession(kSession)), ReturnAnswer::noWorkspace);
    }

    void oversizedMessageClosesTheConnection()
    {
        ViewerWindowBridge bridge;
        QVERIFY(bridge.registerHandler());
        QObject page;
        int received = 0;
        bridge.addReturnReceiver(&page, [&received](const DetachedSessionHandoff &) {
            ++received;
            return Outcome::accepted;
        });
        // An orderly window connected beforehand, to show later that cutting off the other peer
        // leaves it alone.
        const TakenWindow window = takeWindow(bridge, kSession);
        // Someone on the socket sending a frame past the limit.
        QLocalSocket raw;
        raw.connectToServer(bridge.serverName());
        QVERIFY(raw.waitForConnected(5000));
        // Set up before the write, so an early disconnect is counted as well.
        QSignalSpy closed(&raw, &QLocalSocket::disconnected);
        // Announces 64 times the limit but sends only 64 KiB, so the close must come from the
        // announced length and not from the body's arrival.
        raw.write(frameHeader(quint32(kMaxBridgeFrameBytes) * 64));
        raw.write(QByteArray(64 * 1024, 'x'));
        raw.flush();
        QTRY_COMPARE(closed.size(), 1);
        QCOMPARE(received, 0);
        // Others are unaffected.
        QCOMPARE(test::await(window.client->returnSession(kSession)), ReturnAnswer::accepted);
    }

    void openWindowPutsNoSecretOnTheCommandLine()
    {
        ViewerWindowBridge bridge;
        // Filled later by the child coroutine, so it has to outlive that coroutine's work.
        std::optional<DetachedWindowLaunch> launch;
        QStringList seenArguments;
        QByteArray seenInput;
        // Plays the child in this process: its stdin is all it gets besides its arguments.
        bridge.setProcessStarter([&](const QStringList &arguments, const QByteArray &input) -> std::optional<qint64> {
            seenArguments = arguments;
            seenInput = input;
            // The child's reader expects a full argument list with the program name first, while
            // the starter is given only what follows it.
            QStringList argv{QStringLiteral("LumoDesktop")};
            argv.append(arguments);
            // Runs the child up to its first suspension and returns, so the starter can report the
            // pid while the child's request is still under way.
            spawnChild(argv, input, launch);
            return QCoreApplication::applicationPid();
        });
        // No registerHandler call comes before this: openWindow has to get the server listening
        // itself, or the child could not connect.
        QVERIFY(test::await(bridge.openWindow(kSession)));
        // openWindow may finish as soon as the payload is handed out, a little before the child
        // has stored its launch.
        QTRY_VERIFY(launch.has_value());
        QCOMPARE(launch->session, kSession);
        // Exactly two arguments, the mode and the window id. The id alone gets no payload, so it
        // may be visible to others.
        QCOMPARE(seenArguments.size(), 2);
        QCOMPARE(seenArguments.first(), QStringLiteral("multi_window"));
        QCOMPARE(seenArguments.at(1), launch->windowId);
        for (const QString &argument : std::as_const(seenArguments)) {
            QVERIFY(!argument.contains(kSession.password));
            QVERIFY(!argument.contains(kSession.resumeToken));
        }
        // The ticket travels on the child's own stdin, not in an environment others can read.
        QVERIFY(seenInput.startsWith(bridge.serverName().toUtf8() + '\n'));
        // Checked before the loop below, because every string contains the empty one and the loop
        // would then fail for a misleading reason.
        QVERIFY(!tokenIn(seenInput).isEmpty());
        const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
        for (const QString &variable : environment) {
            QVERIFY(!variable.contains(tokenIn(seenInput)));
        }
        // The launch keeps the connection open, since the session can later be returned only over
        // it.
        QVERIFY(launch->bridge && launch->bridge->isConnected());
    }

    // The first row makes the starter report that no process exists; the second reports a pid, but
    // nobody ever connects.
    void openWindowFailsWhenTheChildNeverAsks_data()
    {
        QTest::addColumn<bool>("starts");
        QTest::newRow("process did not start") << false;
        QTest::newRow("started, never asked") << true;
    }

    void openWindowFailsWhenTheChildNeverAsks()
    {
        QFETCH(bool, starts);
        ViewerWindowBridge bridge;
        // Short, so that the row in which nobody asks ends quickly.
        bridge.setPayloadTimeout(std::chrono::milliseconds(300));
        QByteArray given;
        QString windowId;
        bridge.setProcessStarter([&](const QStringList &arguments, const QByteArray &input) -> std::optional<qint64> {
            // The id and the input are kept so that a late child can be played with the real
            // ticket.
            windowId = arguments.value(1);
            given = input;
            return starts ? std::optional<qint64>(QCoreApplication::applicationPid()) : std::nullopt;
        });
        // Both failures come back as false, not as an exception.
        QVERIFY(!test::await(bridge.openWindow(kSession)));
        if (!starts) {
            return;
        }
        // A child that comes after the main window gave up finds nothing to take.
        const auto late = test::await(ViewerWindowBridgeClient::open(bridge.serverName()));
        // Id, token and pid are all right here, so the refusal shows that the ticket was withdrawn
        // when the wait ran out.
        QVERIFY_THROWS_EXCEPTION(WindowBridgeError, test::await(late->takePayload(windowId, tokenIn(given))));
    }

    void mainWindowGoingAwayIsNoticed()
    {
        auto bridge = std::make_unique<ViewerWindowBridge>();
        QVERIFY(bridge->registerHandler());
        const TakenWindow window = takeWindow(*bridge, kSession);
        QSignalSpy gone(window.client.get(), &ViewerWindowBridgeClient::mainWindowGone);
        // Destroying the bridge closes its connections, and that is the client's only notice of
        // it.
        bridge.reset();
        QTRY_COMPARE(gone.size(), 1);
        QVERIFY(!window.client->isConnected());
        // Returning a session over a dead connection gives an answer of its own, so the window can
        // tell a lost main window from a refusal.
        QCOMPARE(test::await(window.client->returnSession(kSession)), ReturnAnswer::unreachable);
    }

    void connectionsThatSayNothingAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("tookPayload");

        // Seven bytes are the four of the header and three of the body, so the frame has begun but
        // can't be complete.
        const QByteArray half = encodeBridgeFrame(Json{{"method", ViewerWindowBridge::kReturnSessionMethod}}).left(7);
        QTest::newRow("connects, sends nothing") << QByteArray() << false;
        QTest::newRow("half a frame, never the rest") << half << false;
        // Having taken a payload allows a window to be silent, but not to leave a frame
        // unfinished.
        QTest::newRow("a window's connection, half a frame") << half << true;
    }

    void connectionsThatSayNothingAreClosed()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, tookPayload);

        ViewerWindowBridge bridge;
        bridge.setFrameTimeout(std::chrono::milliseconds(200));
        QVERIFY(bridge.registerHandler());
        QObject page;
        bridge.addReturnReceiver(&page, [](const DetachedSessionHandoff &) { return Outcome::accepted; });
        QLocalSocket raw;
        raw.connectToServer(bridge.serverName());
        QVERIFY(raw.waitForConnected(5000));
        // Takes the payload by hand on the raw socket, because the client class offers no way to
        // send half a frame afterwards.
        if (tookPayload) {
            const ViewerWindowBridge::WindowTicket ticket = prepareOwnWindow(bridge, kSession);
            Json request = Json::object();
            request["method"] = ViewerWindowBridge::kPayloadMethod;
            request["windowId"] = toUtf8(ticket.windowId);
            request["token"] = toUtf8(ticket.token);
            raw.write(encodeBridgeFrame(request));
            // Waits for the reply, so that the half frame below is sent on a connection already
            // accepted as a window's.
            QTRY_VERIFY(raw.bytesAvailable() > 0);
            // A refused asker would be disconnected, so still being connected confirms that the
            // payload was granted.
            QCOMPARE(raw.state(), QLocalSocket::ConnectedState);
        }
        QSignalSpy closed(&raw, &QLocalSocket::disconnected);
        // Empty in the first row, where the connection stays silent from the start and the timeout
        // alone must close it.
        raw.write(sent);
        raw.flush();
        QTRY_COMPARE(closed.size(), 1);
    }

    void quietWindowKeepsItsConnection()
    {
        ViewerWindowBridge bridge;
        // The wait below lasts 400 ms, four times this timeout, so a timer still running on the
        // window's connection would have closed it.
        bridge.setFrameTimeout(std::chrono::milliseconds(100));
        QVERIFY(bridge.registerHandler());
        QObject page;
        bridge.addReturnReceiver(&page, [](const DetachedSessionHandoff &) { return Outcome::accepted; });
        const TakenWindow window = takeWindow(bridge, kSession);
        // A window may say nothing for its whole life and still hand its session back.
        QTest::qWait(400);
        QVERIFY(window.client->isConnected());
        QCOMPARE(test::await(window.client->returnSession(kSession)), ReturnAnswer::accepted);
    }

    void idleConnectionsDoNotLockWindowsOut()
    {
        ViewerWindowBridge bridge;
        QVERIFY(bridge.registerHandler());
        QObject page;
        bridge.addReturnReceiver(&page, [](const DetachedSessionHandoff &) { return Outcome::accepted; });
        // A running window, then the bridge's fill of idle connections.
        const TakenWindow running = takeWindow(bridge, kSession);
        // Owns the sockets until the test ends; letting them go earlier would free their places
        // and prove nothing.
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        // With the running window this opens one connection more than kMaxConnections, and the
        // next detach adds another. Idle ones must give way, not the window.
        for (int i = 0; i < ViewerWindowBridge::kMaxConnections; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(bridge.serverName());
            // With the event loop running, so the server takes each in as it comes.
            QTRY_COMPARE(socket->state(), QLocalSocket::ConnectedState);
            idle.push_back(std::move(socket));
        }

        // The next detach still gets its payload, and the running window keeps its line.
        DetachedSessionHandoff second = kSession;
        // A second id, so this is a session of its own beside the running one.
        second.id = QStringLiteral("tab-2");
        const TakenWindow next = takeWindow(bridge, second);
        QCOMPARE(parseDetachedWindowArgument(next.payload), std::optional<DetachedSessionHandoff>(second));
        // The running window was silent too, but it had taken its payload, so it must not be
        // dropped to make room.
        QVERIFY(running.client->isConnected());
        QCOMPARE(test::await(running.client->returnSession(kSession)), ReturnAnswer::accepted);
    }

private:
    // Starts the child's side without waiting for it. The coroutine writes through a pointer to
    // launch, so launch must still exist when the payload arrives.
    static void spawnChild(QStringList argv, QByteArray input, std::optional<DetachedWindowLaunch> &launch)
    {
        // Captures nothing and takes its data by value: the closure is gone once spawnChild
        // returns, while the coroutine may still be suspended and needs its own copies.
        auto run = [](QStringList arguments, QByteArray stdinBytes,
                      std::optional<DetachedWindowLaunch> *out) -> QCoro::Task<> {
            *out = co_await readDetachedWindowLaunch(std::move(arguments), std::move(stdinBytes));
        };
        // Stored so that the task outlives this call. Another call replaces the task of the one
        // before.
        m_child = std::make_unique<QCoro::Task<>>(run(std::move(argv), std::move(input), &launch));
    }

    // Static because spawnChild is; it holds one child at a time.
    static inline std::unique_ptr<QCoro::Task<>> m_child;
};

QTEST_GUILESS_MAIN(TestViewerWindowBridge)
#include "tst_viewer_window_bridge.moc"
