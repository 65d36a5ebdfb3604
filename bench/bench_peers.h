// The dev backend as a child process and the host's user as a bench plays it, shared by the
// benchmarks that run a whole session (header-only: each bench is one translation unit).
#pragma once

#include "remote/session/desktop_capturer.h"
#include "remote/session/host_prompts.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>

#include <sys/prctl.h>

#include <csignal>
#include <memory>
#include <optional>

namespace lumo::bench {

// The dev backend on a free loopback port, ended with the bench.
class Backend final {
public:
    ~Backend()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(1000);
            }
        }
    }

    [[nodiscard]] std::optional<QString> start(bool verbose)
    {
        // Its request log only clutters the figures.
        if (verbose) {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            m_process.setStandardErrorFile(QProcess::nullDevice());
        }
        // A crashed bench must not leave its backend running.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(LUMO_DEVSERVER_PATH), {QStringLiteral("--port"), QStringLiteral("0")});
        const QDeadlineTimer deadline(10000);
        if (!m_process.waitForStarted(int(deadline.remainingTime()))) {
            return std::nullopt;
        }
        static const QRegularExpression listening(
            QStringLiteral("^lumo-devserver listening on (http://127\\.0\\.0\\.1:\\d+)$"));
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                const QRegularExpressionMatch match =
                    listening.match(QString::fromUtf8(m_process.readLine()).trimmed());
                if (match.hasMatch()) {
                    return match.captured(1);
                }
            }
            if (!m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
                break;
            }
        }
        return std::nullopt;
    }

private:
    QProcess m_process;
};

// The host's user, as the bench plays it: every viewer is let in and the first (whole) screen shared.
class AutoHostPrompts final : public lumo::HostPrompts {
public:
    explicit AutoHostPrompts(std::shared_ptr<lumo::DesktopCapturer> capturer) : m_capturer(std::move(capturer)) { }

    QCoro::Task<std::optional<lumo::ConnectionRequestResult>> askConsent() override
    {
        co_return lumo::ConnectionRequestResult{true, std::nullopt};
    }

    QCoro::Task<QPointer<lumo::CaptureSource>> pickSource(lumo::PickerCancel) override
    {
        const std::shared_ptr<lumo::DesktopCapturer> capturer = m_capturer;
        const QList<lumo::CaptureSource *> sources = co_await capturer->getSources(lumo::CaptureSourceType::screen);
        co_return QPointer<lumo::CaptureSource>(sources.value(0));
    }

private:
    std::shared_ptr<lumo::DesktopCapturer> m_capturer;
};

} // namespace lumo::bench
