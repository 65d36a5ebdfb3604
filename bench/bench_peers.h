// The dev backend as a child process and the host's user as a bench plays it, shared by the
// benchmarks that run a whole session (header-only: each bench is one translation unit).
#pragma once

#include "core/access_token.h"
#include "core/api_client.h"
#include "platform/token_vault/fake/fake_token_vault.h"
#include "remote/session/desktop_capturer.h"
#include "remote/session/host_prompts.h"
#include "remote/session/remote_session_api.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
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

    // The base URL once it listens; `arguments` go after "--port 0" (e.g. "--test").
    [[nodiscard]] std::optional<QString> start(bool verbose, QStringList arguments = {})
    {
        // Its request log only clutters the figures.
        if (verbose) {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            m_process.setStandardErrorFile(QProcess::nullDevice());
        }
        // A crashed bench must not leave its backend running.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(QStringLiteral(LUMO_DEVSERVER_PATH),
                        QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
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

// The dev backend and the session API of a bench that plays host and viewer in one process.
class SessionBackend final {
public:
    // False, with the reason printed, when the backend doesn't start.
    [[nodiscard]] bool start(bool verbose)
    {
        const std::optional<QString> baseUrl = m_backend.start(verbose);
        if (!baseUrl) {
            std::fprintf(stderr, "cannot start %s\n", LUMO_DEVSERVER_PATH);
            return false;
        }
        m_port = quint16(QUrl(*baseUrl).port());
        // The session needs no signed-in account.
        m_client = createApiClient(m_network, nullptr, *baseUrl);
        m_api = createRemoteSessionApi(*m_client);
        return true;
    }

    [[nodiscard]] std::shared_ptr<RemoteSessionApi> api() const { return m_api; }
    // The backend's address, once started.
    [[nodiscard]] QString baseUrl() const { return m_client ? m_client->baseUrl() : QString(); }
    // The backend's loopback port (REST and signaling), once started.
    [[nodiscard]] quint16 port() const { return m_port; }

private:
    Backend m_backend; // ends last
    QNetworkAccessManager m_network;
    std::shared_ptr<ApiClient> m_client;
    std::shared_ptr<RemoteSessionApi> m_api;
    quint16 m_port = 0;
};

} // namespace lumo::bench
