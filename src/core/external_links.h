#pragma once

#include <QString>
#include <QUrl>

namespace lumo {

// Links from the server (legal texts, ad banners) may only leave the app as web pages or mail:
// an absolute http or https URL with a host, or a mailto URL with an address. Files, UNC paths,
// custom protocols and scripts are refused, since the OS would run whatever handles them.
[[nodiscard]] bool isOpenableExternalUrl(const QUrl &url);

// Trims the address and opens it with the default browser or mail client when it passes the test
// above; true when it was handed to the desktop. Never shows anything on failure.
bool openExternalLink(const QString &address);

} // namespace lumo
