/*
 * Runs the offer/answer and ICE candidate exchange with webrtcbin as coroutines. A description
 * request emits a webrtcbin signal with a promise, whose reply is copied on the engine's thread,
 * posted back through the poster and awaited as a PendingOp. Remote descriptions are checked
 * before the engine sees them, and an answer it still refuses leads to the stored local offer
 * being applied again. Applied descriptions leave behind their lists of mids, which the candidate
 * methods use to translate between m-line indexes and mids, so a remote description must be
 * applied before remote candidates are added.
 */
#include "remote/session/rtc/peer_connection_parts.h"

#include "core/async.h"

#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

namespace lumo::rtc {

namespace {

constexpr qsizetype kMaxSdpBytes = 1024 * 1024;
constexpr qsizetype kMaxCandidateBytes = 4096;
// Each remote video section gets its own decoding branch (with threads): a peer may not ask for many.
constexpr guint kMaxMediaSections = 32;

} // namespace

// Pairs a new promise with the op that its reply will settle. The caller owns the returned promise
// reference and passes the promise to one webrtcbin signal, then awaits the op. m_pendingOps holds
// weak pointers only, so a finished op is not kept alive by the list; expired entries are swept on
// each call.
std::shared_ptr<PendingOp<PeerConnection::SharedStructure>> PeerConnection::startPromise(GstPromise *&promise)
{
    auto op = PendingOp<SharedStructure>::create();
    m_pendingOps.push_back(op);
    std::erase_if(m_pendingOps, [](const auto &weak) { return weak.expired(); });
    struct Context {
        PosterRef poster;
        std::shared_ptr<PendingOp<SharedStructure>> op;
    };
    // The context belongs to the promise and is deleted by its destroy notify, so the callback
    // must not free it. It holds the op strongly and carries no pointer to the connection, which
    // may be gone by the time the engine answers.
    promise = gst_promise_new_with_change_func(
        [](GstPromise *changed, gpointer data) {
            // webrtcbin's thread: copy the reply and hand it over.
            auto *context = static_cast<Context *>(data);
            if (gst_promise_wait(changed) == GST_PROMISE_RESULT_REPLIED) {
                // Only a replied promise has a reply to ask for (else GStreamer logs a critical).
                const GstStructure *reply = gst_promise_get_reply(changed);
                // The reply belongs to the promise, so a copy is what crosses to the other thread.
                // A reply without a structure becomes an empty one, so that awaitPromise can look
                // up fields without a null check.
                SharedStructure copy(reply ? gst_structure_copy(reply) : gst_structure_new_empty("reply"),
                                     [](GstStructure *s) { gst_structure_free(s); });
                context->poster->post([op = context->op, copy] { op->complete(copy); });
            } else {
                context->poster->post([op = context->op] { op->fail(QStringLiteral("the engine gave no answer")); });
            }
        },
        new Context{m_poster, op}, [](gpointer data) { delete static_cast<Context *>(data); });
    return op;
}

// Waits for the op and turns both kinds of failure into an exception: an op that failed throws
// from the co_await, and a reply with an "error" field throws here with its text scrubbed. The
// returned structure is therefore never an error reply.
QCoro::Task<PeerConnection::SharedStructure>
PeerConnection::awaitPromise(std::shared_ptr<PendingOp<SharedStructure>> op)
{
    // Taken before the suspension, because the connection may be closed or destroyed during it. No
    // member may be read afterwards until the token has been checked; m_shared below relies on
    // that.
    const Liveness::Token alive = m_liveness.token();
    SharedStructure reply = co_await *op;
    if (!alive) {
        throw RtcError(QStringLiteral("the peer connection was closed"));
    }
    if (gst_structure_has_field(reply.get(), "error")) {
        GError *rawError = nullptr;
        gst_structure_get(reply.get(), "error", G_TYPE_ERROR, &rawError, nullptr);
        const GErrorPtr error(rawError);
        throw RtcError(m_shared->scrub(error ? QString::fromUtf8(error->message) : QStringLiteral("engine error")));
    }
    co_return reply;
}

QCoro::Task<SessionDescription> PeerConnection::createOffer()
{
    return createDescription(true);
}

QCoro::Task<SessionDescription> PeerConnection::createAnswer()
{
    return createDescription(false);
}

// Common path of offers and answers: only the signal name, the reply field and the type string
// differ. The description is returned without being applied; the caller still has to pass it to
// setLocalDescription.
QCoro::Task<SessionDescription> PeerConnection::createDescription(bool offer)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    ensurePlaying();
    GstPromise *rawPromise = nullptr;
    auto op = startPromise(rawPromise);
    const PromisePtr promise(rawPromise);
    g_signal_emit_by_name(m_webrtcbin.get(), offer ? "create-offer" : "create-answer", nullptr, promise.get());
    const auto reply = co_await awaitPromise(op);
    GstWebRTCSessionDescription *description = nullptr;
    // Getting a boxed field yields a copy that this method owns and frees once its text has been
    // taken.
    gst_structure_get(reply.get(), offer ? "offer" : "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                      nullptr);
    if (!description) {
        throw RtcError(offer ? QStringLiteral("no offer was created") : QStringLiteral("no answer was created"));
    }
    // The SDP is edited in place, so these changes have to come before it is turned into text.
    addMediaMsid(description->sdp);
    if (!offer) {
        GstWebRTCSessionDescription *remote = nullptr;
        g_object_get(m_webrtcbin.get(), "remote-description", &remote, nullptr);
        if (remote) {
            acceptTransportCc(description->sdp, remote->sdp);
            gst_webrtc_session_description_free(remote);
        }
    }
    const GCharPtr text(gst_sdp_message_as_text(description->sdp));
    gst_webrtc_session_description_free(description);
    co_return SessionDescription{offer ? QStringLiteral("offer") : QStringLiteral("answer"),
                                 QString::fromUtf8(text.get())};
}

QCoro::Task<> PeerConnection::setLocalDescription(SessionDescription description)
{
    return applyDescription(std::move(description), true);
}

QCoro::Task<> PeerConnection::setRemoteDescription(SessionDescription description)
{
    return applyDescription(std::move(description), false);
}

// Validates, applies and then records a description. Members such as the mids change only after
// the engine has accepted it, so a refused description leaves the recorded ones as they were.
QCoro::Task<> PeerConnection::applyDescription(SessionDescription description, bool local)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    GstWebRTCSDPType type = GST_WEBRTC_SDP_TYPE_OFFER;
    if (description.type == u"offer") {
        type = GST_WEBRTC_SDP_TYPE_OFFER;
    } else if (description.type == u"answer") {
        type = GST_WEBRTC_SDP_TYPE_ANSWER;
    } else if (description.type == u"pranswer") {
        type = GST_WEBRTC_SDP_TYPE_PRANSWER;
    } else {
        // The type may be text of any length, so only its first 32 characters go into the error.
        throw RtcError(QStringLiteral("unknown session description type \"%1\"").arg(description.type.left(32)));
    }
    const QByteArray sdp = description.sdp.toUtf8();
    // Exactly 1048576 bytes still pass; one more is refused before any parsing.
    if (sdp.isEmpty() || sdp.size() > kMaxSdpBytes) {
        throw RtcError(QStringLiteral("the session description is empty or too large"));
    }
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new_from_text(sdp.constData(), &message);
    if (!message || gst_sdp_message_medias_len(message) == 0) {
        if (message) {
            gst_sdp_message_free(message);
        }
        throw RtcError(QStringLiteral("the session description could not be read"));
    }
    // 32 sections pass and 33 are refused. Until the message is handed to
    // gst_webrtc_session_description_new, which takes it over, each early exit has to free it.
    if (gst_sdp_message_medias_len(message) > kMaxMediaSections) {
        gst_sdp_message_free(message);
        throw RtcError(QStringLiteral("the session description has too many media sections"));
    }
    std::optional<DtlsFingerprint> fingerprint;
    if (!local) {
        alignBundledTransport(message);
        // Refused here, before webrtcbin leaves have-local-offer for an answer it can't use.
        {
            const QString problem = remoteDescriptionProblem(message, type != GST_WEBRTC_SDP_TYPE_OFFER, fingerprint);
            if (!problem.isEmpty()) {
                gst_sdp_message_free(message);
                throw RtcError(problem);
            }
        }
    }
    ensurePlaying();
    GstWebRTCSessionDescription *gstDescription = gst_webrtc_session_description_new(type, message);
    GstPromise *rawPromise = nullptr;
    auto op = startPromise(rawPromise);
    const PromisePtr promise(rawPromise);
    g_signal_emit_by_name(m_webrtcbin.get(), local ? "set-local-description" : "set-remote-description", gstDescription,
                          promise.get());
    gst_webrtc_session_description_free(gstDescription);
    const Liveness::Token alive = m_liveness.token();
    // The exception is stored because C++ allows no co_await inside a catch handler, and restoring
    // the offer needs one.
    std::exception_ptr refused;
    try {
        co_await awaitPromise(op);
    } catch (const RtcError &) {
        refused = std::current_exception();
    }
    if (refused) {
        // The token is tested first so that m_localOffer is not read on a destroyed connection.
        // Provisional answers count here as well as final ones.
        if (alive && !local && type != GST_WEBRTC_SDP_TYPE_OFFER && !m_localOffer.isEmpty()) {
            // webrtcbin 1.22 enters "stable" before it finds some faults of an answer, and would
            // refuse every answer after: offering the same description again restores
            // have-local-offer, so the next valid answer is accepted.
            co_await restoreLocalOffer();
        }
        std::rethrow_exception(refused);
    }
    if (!alive) {
        throw RtcError(QStringLiteral("the peer connection was closed"));
    }
    if (local) {
        // The mids are kept in m-line order, so a position in the list is the m-line index. An
        // offer is stored for a later restore, while a local answer leaves nothing to restore and
        // clears it.
        m_localMids = midsOf(description.sdp);
        m_localOffer = type == GST_WEBRTC_SDP_TYPE_OFFER ? description.sdp : QString();
    } else {
        m_remoteMids = midsOf(description.sdp);
        if (type != GST_WEBRTC_SDP_TYPE_OFFER) {
            m_localOffer.clear();
        }
        m_remoteFingerprint = fingerprint ? std::make_shared<Fingerprint>(Fingerprint{*fingerprint}) : nullptr;
        watchDtlsTransports();
    }
    // Local and remote descriptions may come in either order, so both paths end here, and the
    // timer starts with whichever completes the pair. A later description neither restarts a
    // running timer nor arms it once the connection has been up.
    if (!m_localMids.isEmpty() && !m_remoteMids.isEmpty() && !m_everConnected && !m_connectTimer.isActive()) {
        m_connectTimer.start();
    }
}

// Acts only if the refused answer left the engine in "stable"; in other states the offer is not
// applied again. Failures are logged rather than thrown, so the caller can still report the
// original refusal. m_localOffer stays set, which lets a further refused answer be handled the
// same way.
QCoro::Task<> PeerConnection::restoreLocalOffer()
{
    GstWebRTCSignalingState state = GST_WEBRTC_SIGNALING_STATE_STABLE;
    g_object_get(m_webrtcbin.get(), "signaling-state", &state, nullptr);
    if (state != GST_WEBRTC_SIGNALING_STATE_STABLE) {
        co_return;
    }
    GstSDPMessage *message = nullptr;
    gst_sdp_message_new_from_text(m_localOffer.toUtf8().constData(), &message);
    if (!message) {
        co_return;
    }
    GstWebRTCSessionDescription *offer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, message);
    GstPromise *rawPromise = nullptr;
    auto op = startPromise(rawPromise);
    const PromisePtr promise(rawPromise);
    g_signal_emit_by_name(m_webrtcbin.get(), "set-local-description", offer, promise.get());
    gst_webrtc_session_description_free(offer);
    try {
        co_await awaitPromise(op);
    } catch (const RtcError &error) {
        qCWarning(lcRtc).noquote() << "[PeerConnection] the local offer could not be restored:" << error.what();
    }
}

QCoro::Task<> PeerConnection::addIceCandidate(IceCandidateInit candidate)
{
    if (m_closed) {
        throw RtcError(QStringLiteral("the peer connection is closed"));
    }
    QString text = candidate.candidate.trimmed();
    if (text.isEmpty()) {
        co_return; // end of candidates
    }
    if (text.size() > kMaxCandidateBytes) {
        throw RtcError(QStringLiteral("the ICE candidate is too long"));
    }
    // The mids double as the sign that a remote description was applied. Candidates are not
    // queued, so the caller has to hold early ones back.
    if (m_remoteMids.isEmpty()) {
        throw RtcError(QStringLiteral("an ICE candidate came before the remote description"));
    }
    // A usable index wins over the mid. With remote mids "0" and "1", index 1 is taken directly,
    // whereas index 5 is out of range and falls back to the mid: "1" gives 1, and an unknown mid
    // gives -1 and is refused below.
    int index = -1;
    if (candidate.sdpMLineIndex && *candidate.sdpMLineIndex >= 0 && *candidate.sdpMLineIndex < m_remoteMids.size()) {
        index = *candidate.sdpMLineIndex;
    } else if (candidate.sdpMid) {
        index = static_cast<int>(m_remoteMids.indexOf(*candidate.sdpMid));
    }
    if (index < 0) {
        throw RtcError(QStringLiteral("the ICE candidate names no m-line of the remote description"));
    }
    // Accepts the SDP attribute form too: "a=candidate:1 ..." becomes "candidate:1 ...".
    if (text.startsWith(u"a=")) {
        text = text.mid(2);
    }
    // This signal takes no promise, so the task finishes as soon as the candidate is handed over.
    g_signal_emit_by_name(m_webrtcbin.get(), "add-ice-candidate", guint(index), text.toUtf8().constData());
    co_return;
}

void PeerConnection::handleLocalCandidate(int mlineIndex, const QString &candidate)
{
    if (m_closed) {
        return;
    }
    if (!m_buffersEnlarged) {
        enlargeReceiveBuffers();
    }
    IceCandidateInit init;
    init.candidate = candidate;
    init.sdpMLineIndex = mlineIndex;
    // The mid is added only if the local description has been recorded and names one for this
    // m-line; otherwise the peer has just the index to go by.
    if (mlineIndex < m_localMids.size() && !m_localMids.at(mlineIndex).isEmpty()) {
        init.sdpMid = m_localMids.at(mlineIndex);
    }
    Q_EMIT localIceCandidate(init);
}

} // namespace lumo::rtc
