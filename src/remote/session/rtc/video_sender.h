#pragma once

#include "remote/session/rtc/gst_handles.h"
#include "remote/session/rtc/rate_controller.h"
#include "remote/session/rtc/rtc_types.h"

#include <QImage>
#include <QObject>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <memory>
#include <optional>
#include <tuple>

namespace lumo::rtc {

// The outgoing video track of a peer connection: source → convert → scale → rate → caps → tee
// (recording) → encoder → payloader → webrtcbin. All methods: GUI thread unless stated.
class VideoSender final : public QObject {
    Q_OBJECT

public:
    ~VideoSender() override;

    [[nodiscard]] QString trackKind() const { return QStringLiteral("video"); }
    [[nodiscard]] QString streamId() const { return m_streamId; }
    [[nodiscard]] VideoCodec codec() const { return m_codec; }
    [[nodiscard]] RtpSendParameters parameters() const { return m_parameters; }
    // Applies maxBitrate (the ceiling of the rate estimate, which starts well below it and follows what
    // the viewer reports; below minBitrate the frame rate and then, with the balanced preference, the
    // resolution go down), maxFramerate (videorate + caps), scaleResolutionDownBy (scaler, even sizes)
    // and active. Applying parameters again keeps the estimate.
    QCoro::Task<> setParameters(RtpSendParameters parameters);

    // The rate estimate the sender keeps to (bit/s), and what the encoder and the scaler run with now.
    [[nodiscard]] qint64 currentBitrate() const { return m_currentBitrate; }
    [[nodiscard]] int sendFramerate() const { return m_degradation.framerate; }
    [[nodiscard]] QSize outputSize() const { return m_outputSize; }
    [[nodiscard]] int outputFramerate() const { return m_outputFramerate; }
    [[nodiscard]] qint64 framesEncoded() const { return m_counters->framesEncoded.load(); }
    // Which of them (counting from 1) was the latest keyframe, the viewer's place to start decoding; 0 before.
    [[nodiscard]] qint64 latestKeyFrame() const { return m_counters->latestKeyFrame.load(); }
    // The encoder's next frame is a keyframe (the path to the viewer just opened).
    void requestKeyFrame();
    // The RTP stream's SSRC, announced in the offer.
    [[nodiscard]] quint32 ssrc() const { return m_ssrc; }

    // Feeds a frame when the source spec had no launch line (appsrc; keeps at most two, drops the oldest).
    bool pushFrame(const QImage &frame);
    // Changes the source size (a captured window was resized); the scaler follows.
    void setSourceSize(QSize size);

    // Recording hook: the tee after the caps filter carries the raw outgoing picture (allow-not-linked),
    // so a recording branch can be linked to a new request pad while the stream runs.
    [[nodiscard]] GstElement *recordingTee() const { return m_tee.get(); }

Q_SIGNALS:
    void bitrateChanged(qint64 bitrateBps);

private:
    friend class PeerConnection;
    // Stops the source at once, while the rest of the pipeline may linger after a close (see the .cpp).
    void stopSource();

    struct Counters {
        std::atomic<qint64> framesEncoded{0};
        std::atomic<qint64> latestKeyFrame{0};
        // Written on the GUI thread, read by the streaming threads: the share of frames that go to the
        // encoder (per mille) and the pacer's rate (bytes/s; 0 sends at once).
        std::atomic<int> keptFramesPerMille{1000};
        std::atomic<qint64> pacingBytesPerSecond{0};
    };

    VideoSender(GstElement *pipeline, GstElement *webrtcbin, VideoSourceSpec source, QString streamId, QObject *parent);
    // Throws RtcError.
    void build();
    void applyEncoderBitrate(qint64 bitrateBps, int keptFramerate);
    void applyRawCaps();
    // Receiver reports: the estimate's fallback while no transport-wide feedback comes.
    void adaptToStats(const RtcStats &stats);
    void onTransportFeedback(const RateController::TransportFeedback &feedback);
    // Encoder rate, frame rate and picture size for the estimate.
    void applyRate(qint64 targetBps);
    // Streaming-thread halves of the frame rate and the pacer, driven by m_counters.
    void installFrameThinning(GstElement *element);
    void installPacer(GstElement *queue);
    void setActive(bool active);

    GstPtr<GstElement> m_pipeline;
    GstPtr<GstElement> m_webrtcbin;
    GstPtr<GstElement> m_source;
    GstPtr<GstElement> m_appsrc;
    GstPtr<GstElement> m_videorate;
    GstPtr<GstElement> m_rawCaps;
    GstPtr<GstElement> m_tee;
    GstPtr<GstElement> m_valve;
    GstPtr<GstElement> m_encoder;
    GstPtr<GstPad> m_sinkPad;
    CapsPtr m_offerCaps;
    std::shared_ptr<Counters> m_counters = std::make_shared<Counters>();
    VideoSourceSpec m_spec;
    QString m_streamId;
    VideoCodec m_codec = VideoCodec::h264;
    RtpSendParameters m_parameters;
    std::optional<RateController> m_rate;
    Degradation m_degradation;
    // The last receiver report used, so a stale one (nothing new since) is not counted twice.
    std::optional<std::tuple<qint64, double, double>> m_lastReport;
    qint64 m_currentBitrate = 0;
    QSize m_outputSize;
    int m_outputFramerate = 30;
    quint32 m_ssrc = 0;
};

} // namespace lumo::rtc
