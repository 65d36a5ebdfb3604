/*
 * Keeps each secret as an item in the desktop keyring and hands out a short reference to it.
 * protect makes a fresh id and writes the item; unprotect and discard check the reference with
 * idOf, rebuild the same key with itemKey, and read or delete the item. All three send their job
 * through runJob, which suspends the coroutine instead of blocking the thread, and logs failures.
 */
#include "platform/token_vault/linux/keychain_token_vault.h"

#include <QLoggingCategory>
#include <QUuid>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace lumo::platform {

Q_LOGGING_CATEGORY(lcKeychain, "lumo.platform.keychain")

namespace {

constexpr QLatin1StringView kPrefix("keyring:");

// Writing, reading and deleting must build the same key; a changed prefix would leave items
// already in the keyring out of reach.
QString itemKey(QStringView id)
{
    return QStringLiteral("lumo_access_token/") + id.toString();
}

std::optional<QString> idOf(const QString &stored)
{
    if (!stored.startsWith(kPrefix)) {
        return std::nullopt;
    }
    const QString id = stored.mid(kPrefix.size());
    // fromString gives a null id for text that isn't a UUID, so a damaged reference never reaches
    // the keyring.
    if (QUuid::fromString(id).isNull()) {
        return std::nullopt;
    }
    return id;
}

// Runs a job to completion; false when it failed or timed out. The job stays owned by the caller,
// so a late finished() after a time-out can't touch freed memory.
QCoro::Task<bool> runJob(QKeychain::Job *job, std::chrono::milliseconds timeout)
{
    // The callers hold the job in a unique_ptr; with auto-delete left on it would be deleted
    // twice.
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never fall back to storing the secret in a plain file
    // Set up before start(), so that a finished() sent early isn't missed.
    auto finished = qCoro(job, &QKeychain::Job::finished, timeout);
    job->start();
    const auto result = co_await std::move(finished);
    // No value means the time-out passed first. A job that did finish may still have failed, which
    // the next check covers.
    if (!result.has_value()) {
        qCWarning(lcKeychain) << "secret service did not answer in time";
        co_return false;
    }
    if (job->error() != QKeychain::NoError) {
        qCWarning(lcKeychain).noquote() << "secret service error:" << job->errorString();
        co_return false;
    }
    co_return true;
}

} // namespace

KeychainTokenVault::KeychainTokenVault(QString serviceName, std::chrono::milliseconds timeout)
    : m_serviceName(std::move(serviceName)), m_timeout(timeout)
{
}

QCoro::Task<QString> KeychainTokenVault::protect(QString secret)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto job = std::make_unique<QKeychain::WritePasswordJob>(m_serviceName);
    job->setKey(itemKey(id));
    job->setTextData(secret);
    if (!co_await runJob(job.get(), m_timeout)) {
        throw TokenVaultError("the access token could not be stored in the secret service");
    }
    co_return kPrefix + id;
}

QCoro::Task<std::optional<QString>> KeychainTokenVault::unprotect(QString stored)
{
    const auto id = idOf(stored);
    if (!id) {
        co_return std::nullopt;
    }
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(m_serviceName);
    job->setKey(itemKey(*id));
    // A missing item, a refused unlock and a time-out look the same to the caller: none. Only the
    // log tells them apart.
    if (!co_await runJob(job.get(), m_timeout)) {
        co_return std::nullopt;
    }
    co_return job->textData();
}

QCoro::Task<> KeychainTokenVault::discard(QString stored)
{
    const auto id = idOf(stored);
    if (!id) {
        co_return;
    }
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(m_serviceName);
    job->setKey(itemKey(*id));
    // The result is ignored on purpose: a failed delete is logged by runJob but not reported, and
    // the item may then stay in the keyring.
    co_await runJob(job.get(), m_timeout);
}

} // namespace lumo::platform
