#pragma once

#include "remote/session/rtc/gst_handles.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace lumo::rtc {

// Writes the raw picture of a recording tee (VideoSender::recordingTee() on the host,
// RemoteVideoTrack::recordingTee() on the viewer) to a WebM file: queue → convert → VP8 → webmmux →
// filesink. Whatever the session sends (H.264 or VP8), the branch encodes VP8 of its own, since WebM
// holds no H.264.
//
// The branch runs in a pipeline of its own, linked across to the tee: stopping or tearing down the
// session's pipeline never leaves the file half-written, and an error in the branch (disk full, a
// folder gone) never reaches the session. Its queue drops the oldest frames when the encoder lags,
// so the live picture never waits on the recording. GUI thread only.
class MediaRecorder final : public QObject {
    Q_OBJECT

public:
    // How long stop() waits for the muxer to write its end; a file cut short still plays.
    static constexpr std::chrono::milliseconds kFinishLimit{5000};

    // Links a branch to `tee` and starts writing `path`. Throws RtcError when the tee is missing or
    // an element can't be made or started.
    MediaRecorder(GstElement *tee, const QString &path, QObject *parent = nullptr);
    ~MediaRecorder() override;

    [[nodiscard]] QString path() const { return m_path; }
    [[nodiscard]] bool isFinished() const { return m_finished; }
    // Frames the encoder has written so far; fewer than the picture carried when it lagged.
    [[nodiscard]] qint64 framesEncoded() const;

    // Unlinks from the tee when it is idle, pushes end-of-stream through the branch and waits until
    // the file is complete (or the finish limit). Never throws; a second call waits for the first.
    QCoro::Task<> stop();

Q_SIGNALS:
    // The branch failed while recording (once); stop() still closes the file as far as it can.
    void failed(const QString &error);
    // The branch has written its end (or given up): the file is complete.
    void finished();

public:
    // What the streaming threads share with the recorder (defined in the source file).
    struct Shared;

private:
    void onBusMessage(bool isError, const QString &text);
    void finish();

    std::shared_ptr<Shared> m_shared;
    QString m_path;
    bool m_stopping = false;
    bool m_finished = false;
    bool m_failed = false;
    QTimer m_finishTimer;
};

} // namespace lumo::rtc
