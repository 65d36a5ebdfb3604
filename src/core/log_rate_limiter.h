#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace lumo {

// Keeps what a peer or the network sends from flooding the log: per kind of line, the first few
// are logged, then nothing until an interval has passed since the first of them; the next line of
// that kind says how many were held back and starts a new interval. Kinds are fixed texts chosen by
// the caller, never text from outside. One instance per call site; the thread of its caller only.
class LogRateLimiter final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr int kDefaultBurst = 20;
    static constexpr std::chrono::milliseconds kDefaultInterval{10000};

    // `clock` is steady_clock::now unless a test drives the time.
    explicit LogRateLimiter(int burst = kDefaultBurst, std::chrono::milliseconds interval = kDefaultInterval,
                            Clock clock = {});

    // The line to log for one more event of `kind`, or none when it is held back.
    [[nodiscard]] std::optional<QString> admit(const QString &kind, const QString &line);

private:
    struct KindState {
        std::chrono::steady_clock::time_point intervalStart;
        int logged = 0;
        qint64 heldBack = 0;
    };

    int m_burst;
    std::chrono::milliseconds m_interval;
    Clock m_clock;
    QHash<QString, KindState> m_kinds;
};

} // namespace lumo
