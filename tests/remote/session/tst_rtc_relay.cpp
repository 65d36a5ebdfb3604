#include "core/async.h"
#include "remote/session/host_data_channels.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/signaling_channel.h"
#include "remote/session/signaling_messages.h"
#include "support/await.h"
#include "support/backend_fixture.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <exception>
#include <memory>

using lumo::Json;
using lumo::SignalingChannel;
using lumo::test::await;
using namespace lumo::rtc;

namespace {

const QSize kVideoSize(640, 360);

IceCandidateInit toInit(const lumo::PendingIceCandidate &candidate)
{
    return IceCandidateInit{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
}

lumo::PendingIceCandidate toPending(const IceCandidateInit &candidate)
{
    return lumo::PendingIceCandidate{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex};
}

// One side of the session: its signaling channel, its engine peer and the remote candidates held
// until its remote description is in place (they may overtake it on the relay).
struct Side {
    Side(lumo::SignalingRole role, const QString &baseUrl)
        : role(role), signaling(std::make_unique<SignalingChannel>(baseUrl))
    {
    }

    lumo::SignalingRole role;
    std::unique_ptr<SignalingChannel> signaling;
    std::unique_ptr<PeerConnection> peer = std::make_unique<PeerConnection>(RtcConfiguration{});
    QList<IceCandidateInit> heldCandidates;
    QList<IceCandidateInit> unsentCandidates;
    bool hasRemoteDescription = false;
    bool hasSentOffer = false;
    QStringList errors;
    QStringList receivedTypes;

    [[nodiscard]] bool isHost() const { return role == lumo::SignalingRole::host; }

    void sendCandidate(const IceCandidateInit &candidate)
    {
        // The relay starts a new candidate list with each offer: the host's go out after it.
        if (isHost() && !hasSentOffer) {
            unsentCandidates.append(candidate);
            return;
        }
        const lumo::IceMessage message{.candidate = toPending(candidate),
                                       .sender = isHost() ? lumo::IceSender::host : lumo::IceSender::viewer};
        signaling->sendSignal(message.toJson());
    }

    void receiveCandidate(const IceCandidateInit &candidate)
    {
        if (hasRemoteDescription) {
            run(peer->addIceCandidate(candidate));
        } else {
            heldCandidates.append(candidate);
        }
    }

    QCoro::Task<> takeRemoteDescription(SessionDescription description)
    {
        co_await peer->setRemoteDescription(description);
        hasRemoteDescription = true;
        for (const auto &candidate : std::exchange(heldCandidates, {})) {
            co_await peer->addIceCandidate(candidate);
        }
    }

    // Failures land in `errors`, which the tests check, instead of the uncaught-error handler.
    void run(QCoro::Task<> task)
    {
        lumo::spawn([](QCoro::Task<> task, QStringList *errors) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                errors->append(lumo::describeException(std::current_exception()));
            }
        }(std::move(task), &errors));
    }
};

// Host and viewer of one dev-backend session, negotiating only through the backend's relay.
struct RelayedSession {
    Side host;
    Side viewer;
    QList<DataChannel *> hostChannels;
    QHash<QString, QPointer<DataChannel>> viewerChannels;
    VideoSender *sender = nullptr;
    QPointer<RemoteVideoTrack> track;

    explicit RelayedSession(const QString &baseUrl)
        : host(lumo::SignalingRole::host, baseUrl), viewer(lumo::SignalingRole::viewer, baseUrl)
    {
        for (const auto &spec : lumo::hostDataChannels()) {
            hostChannels.append(host.peer->createDataChannel(spec.label, spec.init));
        }
        sender = host.peer->addVideoTrack(
            VideoSourceSpec{QStringLiteral("videotestsrc is-live=true pattern=ball"), kVideoSize, 30},
            QStringLiteral("screen"));
        QObject::connect(viewer.peer.get(), &PeerConnection::dataChannel, viewer.peer.get(),
                         [this](DataChannel *channel) { viewerChannels.insert(channel->label(), channel); });
        QObject::connect(viewer.peer.get(), &PeerConnection::remoteVideoTrack, viewer.peer.get(),
                         [this](RemoteVideoTrack *t) { track = t; });
        for (Side *side : {&host, &viewer}) {
            QObject::connect(side->peer.get(), &PeerConnection::localIceCandidate, side->peer.get(),
                             [side](const IceCandidateInit &candidate) { side->sendCandidate(candidate); });
        }
    }

    void onHostMessage(const Json &message)
    {
        const QString type = lumo::signalingMessageType(message);
        host.receivedTypes.append(type);
        if (type == QLatin1String(lumo::AnswerMessage::kType)) {
            const auto answer = lumo::AnswerMessage::fromJson(message);
            host.run(host.takeRemoteDescription({QStringLiteral("answer"), answer.sdp}));
        } else if (type == QLatin1String(lumo::IceMessage::kType)) {
            const auto ice = lumo::IceMessage::fromJson(message);
            if (ice.isUsedByHost()) {
                host.receiveCandidate(toInit(ice.candidate));
            }
        }
    }

    void onViewerMessage(const Json &message)
    {
        const QString type = lumo::signalingMessageType(message);
        viewer.receivedTypes.append(type);
        if (type == QLatin1String(lumo::OfferMessage::kType)) {
            viewer.run(answer(lumo::OfferMessage::fromJson(message).sdp));
        } else if (type == QLatin1String(lumo::IceMessage::kType)) {
            const auto ice = lumo::IceMessage::fromJson(message);
            if (ice.isUsedByViewer()) {
                viewer.receiveCandidate(toInit(ice.candidate));
            }
        }
    }

    QCoro::Task<> answer(QString offerSdp)
    {
        // Named, not a braced temporary: g++ 12 destroys such temporaries twice inside co_await.
        const SessionDescription offer{QStringLiteral("offer"), offerSdp};
        co_await viewer.takeRemoteDescription(offer);
        const SessionDescription answer = co_await viewer.peer->createAnswer();
        co_await viewer.peer->setLocalDescription(answer);
        viewer.signaling->sendSignal(lumo::AnswerMessage{.sdp = answer.sdp}.toJson());
    }

    void connectAndOffer(const QString &sessionId)
    {
        const auto errorSink = [](Side *side) { return [side](const QString &error) { side->errors.append(error); }; };
        await(viewer.signaling->connectSignaling(
            sessionId, QStringLiteral("viewer"), [this](const Json &m) { onViewerMessage(m); }, errorSink(&viewer)));
        await(host.signaling->connectSignaling(
            sessionId, QStringLiteral("host"), [this](const Json &m) { onHostMessage(m); }, errorSink(&host)));
        const auto offer = await(host.peer->createOffer());
        await(host.peer->setLocalDescription(offer));
        host.signaling->sendSignal(lumo::OfferMessage{.sdp = offer.sdp}.toJson());
        host.hasSentOffer = true;
        for (const auto &candidate : std::exchange(host.unsentCandidates, {})) {
            host.sendCandidate(candidate);
        }
    }

    [[nodiscard]] bool allViewerChannelsOpen() const
    {
        for (const auto &spec : lumo::hostDataChannels()) {
            const auto channel = viewerChannels.value(spec.label);
            if (!channel || channel->state() != DataChannelState::open) {
                return false;
            }
        }
        return true;
    }

    [[nodiscard]] QString errorText() const { return (host.errors + viewer.errors).join(QLatin1Char('\n')); }
};

} // namespace

class TestRtcRelay final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void channelsOpenOnAnswererWithHostOptions();
    void messagesCrossBothWays_data();
    void messagesCrossBothWays();
    void videoFramesDecodeAtSentSize();

private:
    lumo::test::BackendFixture m_backend;
    lumo::test::DevServer::RemoteSession m_session;
    // One negotiated session shared by the checks: setting up WebRTC twice proves nothing more.
    std::unique_ptr<RelayedSession> m_pair;
};

void TestRtcRelay::initTestCase()
{
    QVERIFY2(m_backend.start(), qPrintable(m_backend.server.errorString()));
    m_backend.reset();
    m_session = m_backend.server.createRemoteSession();
    m_pair = std::make_unique<RelayedSession>(m_backend.server.baseUrl());
    m_pair->connectAndOffer(m_session.sessionId);
    QTRY_VERIFY2_WITH_TIMEOUT(m_pair->allViewerChannelsOpen(), qPrintable(m_pair->errorText()), 30000);
    QVERIFY2(m_pair->errorText().isEmpty(), qPrintable(m_pair->errorText()));
}

void TestRtcRelay::cleanupTestCase()
{
    // Ended as a session ends: channels and pipelines closed first, then the objects go.
    if (m_pair) {
        m_pair->viewer.peer->close();
        m_pair->host.peer->close();
    }
    m_pair.reset();
}

void TestRtcRelay::channelsOpenOnAnswererWithHostOptions()
{
    // Everything went through the relay: it holds the host's offer and trickled candidates, and
    // each side heard the other's description and candidates.
    const auto state = m_backend.server.remoteSessionState(m_session.sessionId);
    QVERIFY(state.value("offer", nlohmann::ordered_json()).is_string());
    QVERIFY(state.value("hostIce", 0) > 0);
    QVERIFY(m_pair->viewer.receivedTypes.contains(QStringLiteral("offer")));
    QVERIFY(m_pair->viewer.receivedTypes.contains(QStringLiteral("ice")));
    QVERIFY(m_pair->host.receivedTypes.contains(QStringLiteral("answer")));
    QVERIFY(m_pair->host.receivedTypes.contains(QStringLiteral("ice")));

    QCOMPARE(m_pair->viewerChannels.size(), lumo::hostDataChannels().size());
    for (const auto &spec : lumo::hostDataChannels()) {
        const QString label = spec.label;
        const auto channel = m_pair->viewerChannels.value(label);
        QVERIFY2(channel, qPrintable(label));
        QCOMPARE(channel->state(), DataChannelState::open);
        QCOMPARE(channel->ordered(), spec.init.ordered);
        QCOMPARE(channel->maxRetransmits(), spec.init.maxRetransmits.value_or(-1));
    }
    for (auto *channel : std::as_const(m_pair->hostChannels)) {
        QTRY_COMPARE_WITH_TIMEOUT(channel->state(), DataChannelState::open, 10000);
    }
}

void TestRtcRelay::messagesCrossBothWays_data()
{
    QTest::addColumn<QString>("label");
    for (const auto &spec : lumo::hostDataChannels()) {
        QTest::newRow(qPrintable(spec.label)) << spec.label;
    }
}

void TestRtcRelay::messagesCrossBothWays()
{
    QFETCH(QString, label);
    DataChannel *hostChannel = nullptr;
    for (auto *channel : std::as_const(m_pair->hostChannels)) {
        if (channel->label() == label) {
            hostChannel = channel;
        }
    }
    QVERIFY(hostChannel);
    QTRY_COMPARE_WITH_TIMEOUT(hostChannel->state(), DataChannelState::open, 10000);
    const QPointer<DataChannel> viewerChannel = m_pair->viewerChannels.value(label);
    QVERIFY(viewerChannel);

    QSignalSpy atViewer(viewerChannel.data(), &DataChannel::messageReceived);
    QSignalSpy atHost(hostChannel, &DataChannel::messageReceived);
    const QString text = QStringLiteral(R"({"type":"ping","label":"%1","text":"çğış ✓"})").arg(label);
    const QByteArray binary("\x00\xff\x01 bytes of ", 12);
    QVERIFY(hostChannel->send(text));
    QVERIFY(hostChannel->send(binary + label.toUtf8()));
    QVERIFY(viewerChannel->send(binary));
    QVERIFY(viewerChannel->send(text));

    QTRY_COMPARE_WITH_TIMEOUT(atViewer.size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(atHost.size(), 2, 10000);
    // "inputRealtime" is unordered: compare what arrived, not in which order.
    const auto received = [](const QSignalSpy &spy) {
        QList<QPair<QByteArray, bool>> list;
        for (const auto &args : spy) {
            list.append({args.at(0).toByteArray(), args.at(1).toBool()});
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    QList<QPair<QByteArray, bool>> expectedAtViewer{{text.toUtf8(), false}, {binary + label.toUtf8(), true}};
    QList<QPair<QByteArray, bool>> expectedAtHost{{binary, true}, {text.toUtf8(), false}};
    std::sort(expectedAtViewer.begin(), expectedAtViewer.end());
    std::sort(expectedAtHost.begin(), expectedAtHost.end());
    QCOMPARE(received(atViewer), expectedAtViewer);
    QCOMPARE(received(atHost), expectedAtHost);
}

void TestRtcRelay::videoFramesDecodeAtSentSize()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_pair->track, 20000);
    const QPointer<RemoteVideoTrack> track = m_pair->track;
    QSignalSpy frames(track.data(), &RemoteVideoTrack::frameReady);
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 5, 20000);
    QCOMPARE(track->frameSize(), kVideoSize);
    const QImage frame = track->latestFrame();
    QVERIFY(!frame.isNull());
    // A decoded picture of the ball is not one flat colour (a broken decoder gives flat frames).
    bool hasDetail = false;
    for (int y = 0; y < frame.height() && !hasDetail; y += 4) {
        for (int x = 0; x < frame.width() && !hasDetail; x += 4) {
            hasDetail = qGray(frame.pixel(x, y)) > 128;
        }
    }
    QVERIFY(hasDetail);
    QVERIFY(m_pair->sender->framesEncoded() >= 5);
    QVERIFY2(m_pair->errorText().isEmpty(), qPrintable(m_pair->errorText()));
}

QTEST_MAIN(TestRtcRelay)
#include "tst_rtc_relay.moc"
