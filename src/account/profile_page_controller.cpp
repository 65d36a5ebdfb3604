/*
 * Reads the displayed identity from the access token and runs the photo operations one at a time.
 * Picking and removing share m_busy, so either blocks the other, and both signal changed() at the
 * start and at the end. Account changes in the store are passed on as the same signal, but the
 * summary stays as it was at construction.
 */
#include "account/profile_page_controller.h"

#include "account/account_store.h"
#include "account/jwt_claims.h"

#include <QFileInfo>

namespace lumo {

AccountSummary readAccountSummary(const Json &claims, const std::optional<QString> &storedFullName)
{
    AccountSummary summary;
    summary.email = firstClaim(claims, {QStringLiteral("email"), QStringLiteral("unique_name")});
    // A stored name of "" hides a claim such as "Ada" and then becomes the placeholder below. The
    // e-mail has no placeholder and may stay empty.
    summary.name =
        storedFullName ? *storedFullName : firstClaim(claims, {QStringLiteral("name"), QStringLiteral("given_name")});
    summary.role = firstClaim(claims, {QStringLiteral("role"), QString::fromLatin1(kDotNetRoleClaim)});
    if (summary.name.isEmpty()) {
        summary.name = QStringLiteral("Kullanici");
    }
    if (summary.role.isEmpty()) {
        summary.role = QStringLiteral("Kullanici");
    }
    return summary;
}

ProfilePageController::ProfilePageController(AccountStore &store, QObject *parent)
    : QObject(parent), m_store(store),
      m_summary(readAccountSummary(decodeJwtPayload(store.accessToken()), store.fullName()))
{
    connect(&m_store, &AccountStore::accountChanged, this, &ProfilePageController::changed);
}

bool ProfilePageController::hasPhoto() const
{
    const auto &path = m_store.profilePhotoPath();
    // The file may vanish while its path stays stored, so the path alone proves nothing.
    return path && !path->isEmpty() && QFileInfo(*path).isFile();
}

QCoro::Task<> ProfilePageController::onPickPhotoPressed()
{
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    Q_EMIT changed();
    const auto alive = m_liveness.token();
    try {
        co_await m_store.pickProfilePhoto();
    } catch (const std::exception &) {
        // A failing dialog or preferences write: no message, but the buttons come back.
    }
    // Reached after success and failure alike; once the page has left, the flag and the signal are
    // left alone.
    if (alive) {
        m_busy = false;
        Q_EMIT changed();
    }
}

QCoro::Task<> ProfilePageController::onRemovePhotoPressed()
{
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    Q_EMIT changed();
    const auto alive = m_liveness.token();
    try {
        co_await m_store.removeProfilePhoto();
    } catch (const std::exception &) {
    }
    if (alive) {
        m_busy = false;
        Q_EMIT changed();
    }
}

} // namespace lumo
