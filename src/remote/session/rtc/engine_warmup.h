#pragma once

#include "remote/session/rtc/gst_handles.h"

#include <QObject>

#include <memory>

namespace lumo::rtc {

// Readies, off the GUI thread, what the process's first share would otherwise load and make on
// its way to the first picture: GStreamer's registry, the plugins of webrtcbin and of the sending
// chain, the DTLS certificate that every peer connection of the process shares (a 2048-bit RSA key,
// made once, on the first use of the DTLS elements), and the encoder's and converter's first use
// (one small frame). It opens no capture and keeps nothing running: what a step makes is released
// within that step. What it readied stays for the process, so a later warm-up finds little to do.
//
// Methods and signals: GUI thread. The work runs on a worker thread that touches no Qt object and
// reports back through a GuiPoster. Cancelling (or destroying the object) stops the work after the
// step it is in, which then releases what it made on that thread; nothing is reported afterwards.
class EngineWarmup final : public QObject {
    Q_OBJECT

public:
    enum class State { idle, running, done, cancelled };

    explicit EngineWarmup(QObject *parent = nullptr);
    ~EngineWarmup() override;

    // Starts the work unless it runs or went through already (a cancelled one starts again).
    void start();
    void cancel();
    [[nodiscard]] State state() const { return m_state; }

    // Whether a warm-up of this process went through every step.
    [[nodiscard]] static bool processWarm();

Q_SIGNALS:
    // The work went through every step (not sent when it was cancelled).
    void finished();

private:
    struct Job;
    void onFinished(const std::shared_ptr<Job> &job);

    std::shared_ptr<Job> m_job;
    PosterRef m_poster;
    State m_state = State::idle;
};

} // namespace lumo::rtc
