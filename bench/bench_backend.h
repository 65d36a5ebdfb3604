// The dev backend as a child process on a free loopback port, for the benchmarks that talk to it
// (each defines LUMO_DEVSERVER_PATH). Header-only: each bench is one translation unit.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <optional>

namespace lumo::bench {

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

} // namespace lumo::bench
