#pragma once

#include "remote/session/rtc/gst_handles.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <gst/app/gstappsink.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace lumo::rtc {

class RemoteVideoTrack;

namespace detail {
// Filled by the appsink on a streaming thread, read on the GUI thread. Holds only the newest frame:
// a frame that arrives before the GUI thread took the previous one replaces it (older ones dropped).
struct VideoTrackLink {
    PosterRef poster;
    RemoteVideoTrack *track = nullptr; // GUI thread only
    std::mutex mutex;
    QImage latest; // guarded by mutex
    bool notifyPending = false; // guarded by mutex
    std::atomic<qint64> framesDecoded{0};
};
} // namespace detail

// An incoming video track, decoded (H.264 or VP8) to frames on the GUI thread. All methods: GUI thread.
class RemoteVideoTrack final : public QObject {
    Q_OBJECT

public:
    ~RemoteVideoTrack() override;

    [[nodiscard]] QString kind() const { return QStringLiteral("video"); }
    [[nodiscard]] QString codecName() const { return m_codecName; }
    // The SSRC of the RTP stream the picture comes from (0 when the engine did not say).
    [[nodiscard]] quint32 ssrc() const { return m_ssrc; }
    [[nodiscard]] QImage latestFrame() const { return m_latest; }
    [[nodiscard]] QSize frameSize() const { return m_latest.size(); }
    [[nodiscard]] qint64 framesDecoded() const { return m_link->framesDecoded.load(); }
    // Recording hook: the tee after the decoder carries the decoded picture (allow-not-linked).
    [[nodiscard]] GstElement *recordingTee() const { return m_tee.get(); }

Q_SIGNALS:
    // The newest frame replaced the one before; read it with latestFrame().
    void frameReady();

private:
    friend class PeerConnection;
    // Builds the decoding branch for a webrtcbin source pad and links it; called on the streaming
    // thread that added the pad (linking must happen before data flows). Null when the payload is
    // neither H.264 nor VP8, or an element is missing (logged).
    struct Branch {
        std::shared_ptr<detail::VideoTrackLink> link;
        GstPtr<GstElement> bin;
        GstPtr<GstElement> tee;
        QString codecName;
        quint32 ssrc = 0;
    };
    static std::optional<Branch> attachToPad(GstElement *pipeline, GstPad *pad, PosterRef poster);
    RemoteVideoTrack(Branch branch, QObject *parent);
    // appsink callback, streaming thread.
    static GstFlowReturn onNewSample(GstAppSink *sink, gpointer userData);
    void takeFrame();

    std::shared_ptr<detail::VideoTrackLink> m_link;
    GstPtr<GstElement> m_bin;
    GstPtr<GstElement> m_tee;
    QString m_codecName;
    quint32 m_ssrc = 0;
    QImage m_latest;
};

} // namespace lumo::rtc
