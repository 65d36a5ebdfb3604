/*
 * Turns the server's download settings into one absolute, permitted link with its version.
 * readDownloadDescriptor() finds the Windows entry, parses the JSON text held in its value and
 * passes the link through resolveDownloadUrl() and withVersionQuery(). isAllowedDownloadUrl()
 * comes last, so it judges the finished text that is returned. The functions keep no state between
 * calls.
 */
#include "portal/download_descriptor.h"

#include "core/build_info.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QUrlQuery>

namespace lumo {

Q_LOGGING_CATEGORY(lcDownloadDescriptor, "lumo.portal.update")

namespace {

// The text of the first key that is present and not null; scalars turn into their text form.
std::optional<QString> firstText(const Json &object, std::string_view first, std::string_view second)
{
    for (const std::string_view key : {first, second}) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) {
            continue;
        }
        return it->is_string() ? toQString(it->get<std::string>()) : toQString(dumpJson(*it));
    }
    return std::nullopt;
}

bool isTrue(const Json &object, std::string_view key)
{
    // Only a JSON true counts. The text "true", the number 1 or a missing key leaves the download
    // inactive.
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    // QHostAddress parses literal addresses only, so a host name gives a null address and no
    // lookup takes place.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::optional<QUrl> webBaseUri(const QString &apiBase)
{
    QString base = apiBase.trimmed();
    // A base made only of slashes becomes empty here and falls back to the default below.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        base = QString::fromUtf8(build::kDefaultBaseUrl);
    }
    const QUrl parsed(base, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty()) {
        return std::nullopt;
    }
    QString host = parsed.host().toLower();
    // The host is lower case by now, so "API.shop" becomes "shop", while "apis.shop" stays whole.
    if (host.startsWith(QLatin1String("api."))) {
        host.remove(0, 4);
    }
    const QString scheme =
        parsed.scheme().toLower() == QLatin1String("http") ? QStringLiteral("http") : QStringLiteral("https");
    QUrl web;
    web.setScheme(scheme);
    web.setHost(host);
    // The port is compared with the default of its own scheme: https with 443 drops it, https with
    // 8443 keeps it. port() is -1 when none is given.
    const int defaultPort = parsed.scheme().toLower() == QLatin1String("http") ? 80 : 443;
    if (parsed.port() != -1 && parsed.port() != defaultPort) {
        web.setPort(parsed.port());
    }
    return web;
}

QString resolveDownloadUrl(const QString &configured, const QString &apiBase)
{
    QString s = configured.trimmed();
    if (s.isEmpty()) {
        return {};
    }
    const QUrl absolute(s, QUrl::StrictMode);
    if (absolute.isValid() && !absolute.scheme().isEmpty()) {
        // "file:", "javascript:" and the like are refused here rather than read as a path on the site.
        return absolute.host().isEmpty() ? QString() : absolute.toString();
    }
    // Must come before the path case, which would otherwise take the host for part of a path on
    // the site.
    if (s.startsWith(QLatin1String("//"))) {
        return QStringLiteral("https:") + s;
    }
    // A URL with a host needs a path that starts with a slash: "files/a.exe" becomes
    // "/files/a.exe".
    if (!s.startsWith(QLatin1Char('/'))) {
        s.prepend(QLatin1Char('/'));
    }
    const std::optional<QUrl> base = webBaseUri(apiBase);
    const QUrl relative(s);
    if (!base || !relative.isValid()) {
        return {};
    }
    // The base carries no path of its own, so a path in the API base, such as "/v1", never gets
    // into the link.
    QUrl resolved = *base;
    resolved.setPath(relative.path());
    resolved.setQuery(relative.query());
    resolved.setFragment(relative.fragment());
    return resolved.toString();
}

QString withVersionQuery(const QString &url, const std::optional<QString> &version)
{
    const QString v = version ? version->trimmed() : QString();
    if (v.isEmpty()) {
        return url;
    }
    QUrl parsed(url);
    if (parsed.isValid() && !parsed.scheme().isEmpty()) {
        QUrlQuery query(parsed);
        // Drops an earlier value so that one remains: "?x=1&v=1" with version 2.0 becomes
        // "?x=1&v=2.0".
        query.removeAllQueryItems(QStringLiteral("v"));
        // Encoded beforehand because QUrlQuery leaves "+" as it is, which servers often read as a
        // space: "1.2+5" goes in as "1.2%2B5".
        query.addQueryItem(QStringLiteral("v"), QString::fromUtf8(QUrl::toPercentEncoding(v)));
        parsed.setQuery(query);
        return parsed.toString(QUrl::FullyEncoded);
    }
    return url + (url.contains(QLatin1Char('?')) ? QStringLiteral("&v=") : QStringLiteral("?v=")) + v;
}

bool isAllowedDownloadUrl(const QUrl &url)
{
    // User info is refused because the text before "@" can pass for the host.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

std::optional<DownloadDescriptor> readDownloadDescriptor(const Json &group, const QString &apiBase)
{
    for (const Json &item : strict::array(group, "download group")) {
        const Json &entry = strict::object(item, "download group item");
        // An entry without a key reads as empty text and is passed over. The first match decides;
        // later duplicates are not read.
        if (firstText(entry, "key", "Key").value_or(QString()) != QLatin1String("download.windows")) {
            continue;
        }
        const QString value = firstText(entry, "value", "Value").value_or(QString());
        if (value.isEmpty()) {
            return std::nullopt;
        }
        // The value is JSON inside a string, hence the second parse. An object given directly was
        // turned into text by firstText() and takes the same way.
        const Json windows = parseJson(value.toUtf8());
        const Json &config = strict::object(windows, "download.windows");
        const std::optional<QString> configuredUrl = firstText(config, "Url", "url");
        if (!configuredUrl || configuredUrl->trimmed().isEmpty()) {
            return std::nullopt;
        }
        DownloadDescriptor descriptor;
        descriptor.active = isTrue(config, "Active") || isTrue(config, "active");
        descriptor.version = firstText(config, "Version", "version");
        descriptor.url = withVersionQuery(resolveDownloadUrl(*configuredUrl, apiBase), descriptor.version);
        // An unusable link plus a version gives text such as "?v=2.0" instead of an empty string;
        // it has no host, so it is refused here as well.
        if (descriptor.url.isEmpty() || !isAllowedDownloadUrl(QUrl(descriptor.url, QUrl::StrictMode))) {
            qCWarning(lcDownloadDescriptor) << "[DesktopUpdate] download link refused (not https)";
            return std::nullopt;
        }
        return descriptor;
    }
    return std::nullopt;
}

} // namespace lumo
