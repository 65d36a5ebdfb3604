#pragma once

#include "core/json.h"
#include "remote/session/rtc/peer_connection.h"
#include "remote/session/signaling_channel.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace lumo::test {

// A viewer without a user interface: the signaling channel and an engine peer that answers every
// offer it is handed, trickles its candidates and binds the host's channels by label. Tests script
// the rest (requests, input messages) and look at what arrived.
class ScriptedViewer final : public QObject {
    Q_OBJECT

public:
    // `baseUrl`: the backend whose relay it joins.
    ScriptedViewer(const QString &baseUrl, QString sessionId, QObject *parent = nullptr);
    ~ScriptedViewer() override;

    // Throws SignalingError.
    QCoro::Task<> connectSignaling();
    QCoro::Task<> closeSignaling();
    void send(const Json &message);
    void sendConnectRequest(bool silentReconnect = false, const QString &resumeToken = {});

    // Every message received, in order.
    [[nodiscard]] const QList<Json> &received() const { return m_received; }
    [[nodiscard]] QList<Json> receivedOfType(const QString &type) const;
    // Polls the event loop until `count` messages of `type` have arrived.
    [[nodiscard]] bool waitForType(const QString &type, int count = 1, int timeoutMs = 10000) const;

    // Offers are answered automatically unless switched off (then answerLatestOffer() does it).
    void setAutoAnswer(bool on) { m_autoAnswer = on; }
    QCoro::Task<> answerLatestOffer();
    // The answer SDP of the current peer, once made.
    [[nodiscard]] QString lastAnswer() const { return m_lastAnswer; }

    // How often its receiver sends RTCP reports, from the next answer on; zero keeps the engine's
    // default (every 2.5 to 7.5 s), as a viewer that sets nothing has it.
    void setReportInterval(std::chrono::milliseconds interval) { m_reportInterval = interval; }

    [[nodiscard]] rtc::PeerConnection *peer() const { return m_peer.get(); }
    [[nodiscard]] rtc::DataChannel *channel(const QString &label) const { return m_channels.value(label); }
    [[nodiscard]] qint64 framesReceived() const;
    [[nodiscard]] bool iceConnected() const;
    [[nodiscard]] QStringList errors() const { return m_errors; }

private:
    void onMessage(const Json &message);
    QCoro::Task<> answer(QString offerSdp);
    void resetPeer();

    QString m_sessionId;
    std::unique_ptr<SignalingChannel> m_signaling;
    std::unique_ptr<rtc::PeerConnection> m_peer;
    QMap<QString, QPointer<rtc::DataChannel>> m_channels;
    QPointer<rtc::RemoteVideoTrack> m_track;
    QList<rtc::IceCandidateInit> m_heldCandidates;
    bool m_hasRemoteDescription = false;
    bool m_autoAnswer = true;
    std::chrono::milliseconds m_reportInterval{0};
    QString m_latestOffer;
    QString m_lastAnswer;
    QList<Json> m_received;
    QStringList m_errors;
};

} // namespace lumo::test
