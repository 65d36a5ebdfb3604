#pragma once

#include "core/json.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumo {

class ApiClient;

// The operating system the client reports in its records.
[[nodiscard]] QString clientPlatformName();

// Cuts text longer than maxUnits UTF-16 code units to maxUnits (one less when that would split a
// surrogate pair) and appends "…".
[[nodiscard]] QString cutForLog(const QString &text, qsizetype maxUnits);

// Uploads client-side failures to the backend. Drops blank messages and a record that repeats the
// previous one (same level and message) within 4 s. Never fails its caller. Start-up builds one and
// hands it to the error hooks and to whoever reports failures. GUI thread only.
class RemoteLog final {
public:
    using Clock = std::function<std::chrono::milliseconds()>; // time since the Unix epoch

    static constexpr qsizetype kMaxMessageUnits = 8000;
    static constexpr qsizetype kMaxStackTraceUnits = 16000;
    static constexpr std::chrono::milliseconds kRepeatWindow{4000};

    explicit RemoteLog(Clock clock = {});
    RemoteLog(const RemoteLog &) = delete;
    RemoteLog &operator=(const RemoteLog &) = delete;

    // Start-up hands over the process's API client, which its services keep alive; until then (and
    // once they let it go) records are dropped.
    void setApiClient(std::weak_ptr<ApiClient> client) { m_client = std::move(client); }

    // "1.2.17+<build>" once the error hooks are installed (or "unknown"); none before.
    [[nodiscard]] const std::optional<QString> &appVersionText() const { return m_appVersion; }
    void setAppVersionText(std::optional<QString> text) { m_appVersion = std::move(text); }

    // The record as sent, members in their documented order.
    [[nodiscard]] Json buildRecord(const QString &level, const QString &message, const Json &context,
                                   const std::optional<QString> &stackTrace) const;

    // Completes once the record was uploaded, dropped, or its upload failed.
    QCoro::Task<> send(QString level, QString message, Json context = Json::object(),
                       std::optional<QString> stackTrace = std::nullopt);
    // The same, for a caller that doesn't wait for it.
    void post(QString level, QString message, Json context = Json::object(),
              std::optional<QString> stackTrace = std::nullopt);

private:
    // Decides synchronously, so that a second call made while the first upload is pending is dropped.
    [[nodiscard]] bool admit(const QString &level, const QString &message);

    Clock m_clock;
    std::weak_ptr<ApiClient> m_client;
    std::optional<QString> m_appVersion;
    std::optional<QString> m_lastKey;
    std::chrono::milliseconds m_lastTime{0};
};

} // namespace lumo
