/*
 * Turns an ICE server configuration given as JSON into the STUN and TURN URIs that webrtcbin
 * takes, and holds small helpers for state names, numbers and picture sizes. The configuration
 * passes through in two steps: fromJson keeps the server entries that have the right shape without
 * looking inside their URLs, and toWebrtcbinUris later parses each URL and rebuilds it with
 * credentials and an explicit port. Bad input is skipped at both steps rather than reported, so
 * one broken entry doesn't cost the others. The functions share no mutable state.
 */
#include "remote/session/rtc/rtc_types.h"

#include <QUrl>

#include <cmath>

namespace lumo::rtc {

Q_LOGGING_CATEGORY(lcRtc, "lumo.remote.rtc")

RtcError::RtcError(const QString &message) : std::runtime_error(message.toStdString())
{
}

namespace {

// Takes both forms of "urls", a single string or an array of them. Entries that aren't strings are
// passed over; any other type gives an empty list, on which fromJson drops the server.
QStringList urlsOf(const Json &value)
{
    QStringList urls;
    if (value.is_string()) {
        urls.append(toQString(value.get<std::string>()));
    } else if (value.is_array()) {
        for (const auto &entry : value) {
            if (entry.is_string()) {
                urls.append(toQString(entry.get<std::string>()));
            }
        }
    }
    return urls;
}

QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

struct ParsedUrl {
    // -1 means the URL named no port, and toWebrtcbinUris then picks the default for the scheme.
    QString scheme;
    QString host;
    int port = -1;
    QString transport; // the "transport" query parameter, lower case; empty when absent
};

// "stun:host[:port][?query]" (no "//" in the standard form); IPv6 hosts come in brackets.
std::optional<ParsedUrl> parseIceUrl(const QString &url)
{
    const auto colon = url.indexOf(u':');
    // Rejects a missing colon (-1) as well as an empty scheme (0).
    if (colon <= 0) {
        return std::nullopt;
    }
    ParsedUrl parsed;
    parsed.scheme = url.left(colon).toLower();
    QString rest = url.mid(colon + 1);
    if (rest.startsWith(u"//")) {
        rest = rest.mid(2);
    }
    const QString query = rest.section(u'?', 1);
    rest = rest.section(u'?', 0, 0);
    // If the parameter is repeated, the last one wins. Other parameters are ignored.
    for (const auto &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        if (pair.section(u'=', 0, 0).compare(u"transport", Qt::CaseInsensitive) == 0) {
            parsed.transport = pair.section(u'=', 1).toLower();
        }
    }
    QString portText;
    if (rest.startsWith(u'[')) {
        const auto close = rest.indexOf(u']');
        if (close < 0) {
            return std::nullopt;
        }
        // The brackets stay part of the host, since the rebuilt URI needs them to tell the
        // address's colons from the one before the port.
        parsed.host = rest.left(close + 1);
        portText = rest.mid(close + 1).startsWith(u':') ? rest.mid(close + 2) : QString();
    } else {
        parsed.host = rest.section(u':', 0, 0);
        // Everything after the first colon, so an IPv6 address without brackets leaves more colons
        // in here, fails the number check below and is rejected. A bare trailing colon counts as
        // no port.
        portText = rest.section(u':', 1);
    }
    // Either character would shift where the host begins or ends once it is placed after the
    // credentials in the rebuilt URI.
    if (parsed.host.isEmpty() || parsed.host.contains(u'@') || parsed.host.contains(u'/')) {
        return std::nullopt;
    }
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            return std::nullopt;
        }
        parsed.port = port;
    }
    return parsed;
}

// Escapes the characters that separate the parts of a URI: a user name "a:b" becomes "a%3Ab", so
// its colon isn't taken for the start of the password. The result is plain ASCII, so fromLatin1
// loses nothing.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

RtcConfiguration RtcConfiguration::fromJson(const Json &config)
{
    RtcConfiguration result;
    if (!config.is_object()) {
        return result;
    }
    const auto servers = config.find("iceServers");
    if (servers == config.end() || !servers->is_array()) {
        return result;
    }
    for (const auto &entry : *servers) {
        if (!entry.is_object()) {
            continue;
        }
        const auto urls = entry.find("urls");
        if (urls == entry.end()) {
            continue;
        }
        IceServer server;
        server.urls = urlsOf(*urls);
        if (server.urls.isEmpty()) {
            continue;
        }
        server.username = textOf(entry, "username");
        server.credential = textOf(entry, "credential");
        result.iceServers.append(server);
    }
    return result;
}

IceServerUris RtcConfiguration::toWebrtcbinUris() const
{
    IceServerUris uris;
    for (const auto &server : iceServers) {
        for (const auto &url : server.urls) {
            const auto parsed = parseIceUrl(url.trimmed());
            if (!parsed) {
                continue;
            }
            if (parsed->scheme == u"stun" || parsed->scheme == u"stuns") {
                // One STUN server is kept, the first whose URL parses; later ones are ignored.
                // TURN servers are all collected, in the configuration's order.
                if (uris.stunServer.isEmpty()) {
                    uris.stunServer =
                        QStringLiteral("stun://%1:%2").arg(parsed->host).arg(parsed->port > 0 ? parsed->port : 3478);
                }
            } else if (parsed->scheme == u"turn" || parsed->scheme == u"turns") {
                const bool tls = parsed->scheme == u"turns";
                const int defaultPort = tls ? 5349 : 3478;
                // Concatenated, not arg(): encoded credentials contain "%" sequences.
                const int port = parsed->port > 0 ? parsed->port : defaultPort;
                QString uri = parsed->scheme + QStringLiteral("://") + encoded(server.username) + u':' +
                              encoded(server.credential) + u'@' + parsed->host + u':' + QString::number(port);
                // A TURN URL names the one transport to reach the relay by; without it both UDP and
                // TCP are tried. TLS relays always run over TCP.
                if (!parsed->transport.isEmpty() && !tls) {
                    if (parsed->transport != u"udp" && parsed->transport != u"tcp") {
                        continue; // a transport the engine can't use: the URL is unusable
                    }
                    uri += QStringLiteral("?transport=") + parsed->transport;
                } else if (tls && !parsed->transport.isEmpty() && parsed->transport != u"tcp") {
                    continue; // TURN over DTLS is not supported
                }
                uris.turnServers.append(uri);
            }
        }
    }
    return uris;
}

QString stateName(IceConnectionState state)
{
    // No default case, so a compiler can warn when an enumerator is added without a name; the
    // return after the switch covers values outside the enumeration.
    switch (state) {
    case IceConnectionState::newState:
        return QStringLiteral("new");
    case IceConnectionState::checking:
        return QStringLiteral("checking");
    case IceConnectionState::connected:
        return QStringLiteral("connected");
    case IceConnectionState::completed:
        return QStringLiteral("completed");
    case IceConnectionState::failed:
        return QStringLiteral("failed");
    case IceConnectionState::disconnected:
        return QStringLiteral("disconnected");
    case IceConnectionState::closed:
        return QStringLiteral("closed");
    }
    return QStringLiteral("unknown");
}

QString stateName(PeerConnectionState state)
{
    switch (state) {
    case PeerConnectionState::newState:
        return QStringLiteral("new");
    case PeerConnectionState::connecting:
        return QStringLiteral("connecting");
    case PeerConnectionState::connected:
        return QStringLiteral("connected");
    case PeerConnectionState::disconnected:
        return QStringLiteral("disconnected");
    case PeerConnectionState::failed:
        return QStringLiteral("failed");
    case PeerConnectionState::closed:
        return QStringLiteral("closed");
    }
    return QStringLiteral("unknown");
}

QString stateName(DataChannelState state)
{
    switch (state) {
    case DataChannelState::connecting:
        return QStringLiteral("connecting");
    case DataChannelState::open:
        return QStringLiteral("open");
    case DataChannelState::closing:
        return QStringLiteral("closing");
    case DataChannelState::closed:
        return QStringLiteral("closed");
    }
    return QStringLiteral("unknown");
}

// Converting a double that doesn't fit into qint64 is undefined behaviour, so the cast comes last,
// after both bounds have caught infinities and huge values. NaN needs its own test because it
// compares false with either bound. The comparisons include equality since a very large `max` can
// round up as a double. Expects `min` <= `max`; fractions are cut off.
qint64 clampToRange(double value, qint64 min, qint64 max, qint64 fallback)
{
    if (std::isnan(value)) {
        return fallback;
    }
    if (value <= static_cast<double>(min)) {
        return min;
    }
    if (value >= static_cast<double>(max)) {
        return max;
    }
    return static_cast<qint64>(value);
}

// Divides both sides by the scale and rounds down to even numbers: 1366x768 at 1.5 gives 910x512
// (910.67 is cut to 910). A scale below 1 counts as 1, so the picture isn't enlarged, and NaN or
// infinity also means 1.
QSize scaledEvenSize(QSize source, double scale)
{
    const double factor = std::isfinite(scale) ? std::clamp(scale, 1.0, 16.0) : 1.0;
    const auto even = [factor](int side) {
        // Both bounds are even, so taking off the odd pixel can't push the result below 2.
        const qint64 scaled = clampToRange(std::floor(side / factor), 2, 16384, 2);
        return static_cast<int>(scaled - scaled % 2);
    };
    // An empty or invalid size has sides of 0 or -1; they are raised to 2 first, so the result is
    // still a usable size.
    return {even(std::max(source.width(), 2)), even(std::max(source.height(), 2))};
}

} // namespace lumo::rtc
