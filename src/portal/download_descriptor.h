#pragma once

#include "core/json.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace lumo {

// The Windows download the server offers in its "download" settings group.
struct DownloadDescriptor {
    bool active = false;
    // Absolute, versioned and allowed (isAllowedDownloadUrl); never empty.
    QString url;
    // As configured, not trimmed; none when the server gives none.
    std::optional<QString> version;
};

// The site that relative download links live on: the API base's scheme ("http" stays, anything
// else becomes "https"), its host without a leading "api." and an explicit non-default port.
// None when the base isn't an absolute URL with a host.
[[nodiscard]] std::optional<QUrl> webBaseUri(const QString &apiBase);

// Turns the configured link into an absolute one: absolute URLs pass as they are, "//host/x" gets
// "https:", a path is placed on webBaseUri(). Empty when there is nothing usable, also for a link
// with a scheme but no host ("file:", "javascript:").
[[nodiscard]] QString resolveDownloadUrl(const QString &configured, const QString &apiBase);

// Adds (or replaces) the query parameter "v" with the trimmed version, so caches keep versions apart.
[[nodiscard]] QString withVersionQuery(const QString &url, const std::optional<QString> &version);

// What the update may download or open in a browser: https with a host, or http only to a loopback
// host (the dev backend). Everything else would hand an installer or a page to whoever sits on the
// network path, or to a local handler.
[[nodiscard]] bool isAllowedDownloadUrl(const QUrl &url);

// Reads the reply of "/api/settings/group/download". Throws JsonReadError when it isn't an array of
// objects or when the "download.windows" value isn't a JSON object; none when there is no usable
// download (no entry, no URL, or a URL that isAllowedDownloadUrl refuses).
[[nodiscard]] std::optional<DownloadDescriptor> readDownloadDescriptor(const Json &group, const QString &apiBase);

} // namespace lumo
