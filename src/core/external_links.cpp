/*
 * Filters links by scheme and passes the accepted ones to the desktop, with openExternalLink()
 * relying on the same test that callers can run themselves.
 */
#include "core/external_links.h"

#include <QDesktopServices>
#include <QLoggingCategory>

namespace lumo {

Q_LOGGING_CATEGORY(lcLinks, "lumo.core.links")

bool isOpenableExternalUrl(const QUrl &url)
{
    // A bare "example.com" has no scheme, so it parses as relative and is refused here instead of
    // being taken for a web address.
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) {
        return !url.host().isEmpty();
    }
    if (scheme == QStringLiteral("mailto")) {
        return !url.path().trimmed().isEmpty();
    }
    return false;
}

bool openExternalLink(const QString &address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!isOpenableExternalUrl(url)) {
        qCInfo(lcLinks) << "ignored a link that is not a web or mail address";
        return false;
    }
    return QDesktopServices::openUrl(url);
}

} // namespace lumo
