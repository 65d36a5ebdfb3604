/*
 * Settles on a host key by falling through from the caller's to the stored one to a new one; only
 * the last path writes.
 */
#include "remote/session/host_key.h"

#include "core/preferences.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <chrono>

namespace lumo {

Q_LOGGING_CATEGORY(lcHostKey, "lumo.remote.hostkey")

QString makeHostKey(qint64 epochMicros, quint32 random)
{
    // The divisor is 999999: 999998 stays, 999999 becomes 0.
    return QString::number(epochMicros) + QLatin1Char('-') + QString::number(random % (kHostKeyRandomMax + 1));
}

QCoro::Task<QString> loadOrCreateHostKey(std::shared_ptr<Preferences> preferences, QString currentKey)
{
    if (!currentKey.isEmpty()) {
        co_return currentKey;
    }
    const QString key = QString::fromLatin1(prefs::kRemoteHostKey);
    if (const auto stored = preferences->string(key)) {
        const QString trimmed = stored->trimmed();
        if (!trimmed.isEmpty()) {
            co_return trimmed;
        }
    }
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    // bounded() excludes its argument, so the modulo in makeHostKey leaves this draw unchanged.
    const QString created = makeHostKey(micros, QRandomGenerator::global()->bounded(kHostKeyRandomMax + 1));
    // Awaited before returning, so a failed write throws instead of handing out an unstored key.
    co_await preferences->setString(key, created);
    qCInfo(lcHostKey) << "stored a new host key";
    co_return created;
}

} // namespace lumo
