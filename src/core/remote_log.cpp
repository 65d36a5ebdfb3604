#include "core/remote_log.h"

#include "core/api_client.h"
#include "core/async.h"
#include "platform/system/platform_name.h"

#include <QDateTime>
#include <QLoggingCategory>

namespace lumo {

// Uploads fail quietly; this category is filtered by the toolkit hook so a failing upload can't
// report itself.
Q_LOGGING_CATEGORY(lcRemoteLog, "lumo.network.remotelog")

QString cutForLog(const QString &text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits) {
        return text;
    }
    qsizetype cut = maxUnits;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) {
        --cut;
    }
    return text.left(cut) + QChar(0x2026);
}

QString clientPlatformName()
{
    return QString::fromLatin1(platform::platformName());
}

RemoteLog::RemoteLog(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] { return std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch()); };
    }
}

Json RemoteLog::buildRecord(const QString &level, const QString &message, const Json &context,
                            const std::optional<QString> &stackTrace) const
{
    Json fullContext = context.is_object() ? context : Json::object();
    // Ours come last and win over same-named members of the caller.
    fullContext.erase("appVersion");
    fullContext.erase("platform");
    fullContext["appVersion"] = m_appVersion ? Json(toUtf8(*m_appVersion)) : Json(nullptr);
    fullContext["platform"] = toUtf8(clientPlatformName());

    Json record = Json::object();
    record["source"] = "lumo-desktop";
    record["level"] = toUtf8(level);
    record["message"] = toUtf8(cutForLog(message, kMaxMessageUnits));
    record["stackTrace"] = stackTrace ? Json(toUtf8(cutForLog(*stackTrace, kMaxStackTraceUnits))) : Json(nullptr);
    record["contextJson"] = dumpJson(fullContext);
    return record;
}

bool RemoteLog::admit(const QString &level, const QString &message)
{
    if (message.trimmed().isEmpty()) {
        return false;
    }
    const QString key = level + QLatin1Char('|') + message;
    const auto now = m_clock();
    if (m_lastKey == key && now - m_lastTime < kRepeatWindow) {
        return false;
    }
    m_lastKey = key;
    m_lastTime = now;
    return true;
}

QCoro::Task<> RemoteLog::send(QString level, QString message, Json context, std::optional<QString> stackTrace)
{
    if (!admit(level, message)) {
        co_return;
    }
    try {
        const Json record = buildRecord(level, message, context, stackTrace);
        // Held for the upload: the record goes out even if the services let the client go meanwhile.
        const std::shared_ptr<ApiClient> client = m_client.lock();
        if (!client) {
            qCDebug(lcRemoteLog) << "client log not delivered: no API client";
            co_return;
        }
        // Nothing of the log is used after this: it may go while the upload is pending.
        co_await client->post(QStringLiteral("/api/diagnostics/client-log"), record);
    } catch (const ApiError &error) {
        qCDebug(lcRemoteLog).noquote() << "client log not delivered:" << error.message();
    } catch (...) {
        qCDebug(lcRemoteLog) << "client log not delivered";
    }
}

void RemoteLog::post(QString level, QString message, Json context, std::optional<QString> stackTrace)
{
    spawn(send(std::move(level), std::move(message), std::move(context), std::move(stackTrace)));
}

} // namespace lumo
