/*
 * Finds the first registered route whose method and path segments fit a request and runs its
 * handler. Patterns and request paths go through the same splitting, so their segments can be
 * compared one by one. Placeholder values reach the handler in a copy of the request.
 */
#include "router.h"

#include <QUrl>

namespace lumo::devserver {

namespace {

// Only the leading empty segment is dropped. "/a/b/" gives "a", "b" and "", so it doesn't match
// the pattern "/a/b".
QStringList splitPath(const QString &path)
{
    QStringList segments = path.split(QLatin1Char('/'));
    if (!segments.isEmpty() && segments.first().isEmpty()) {
        segments.removeFirst();
    }
    return segments;
}

// The size test makes "<>" a literal segment, as it has no name to store a value under.
bool isPlaceholder(const QString &segment)
{
    return segment.size() > 2 && segment.startsWith(QLatin1Char('<')) && segment.endsWith(QLatin1Char('>'));
}

} // namespace

void Router::addRoute(QByteArray method, const QString &pattern, Handler handler)
{
    m_routes.push_back(Route{method.toUpper(), splitPath(pattern), std::move(handler)});
}

bool Router::match(const Route &route, const QStringList &pathSegments, QMap<QString, QString> *params)
{
    if (route.segments.size() != pathSegments.size()) {
        return false;
    }
    for (qsizetype i = 0; i < pathSegments.size(); ++i) {
        const QString &expected = route.segments.at(i);
        const QString &actual = pathSegments.at(i);
        if (isPlaceholder(expected)) {
            if (actual.isEmpty()) {
                return false;
            }
            if (params != nullptr) {
                params->insert(expected.mid(1, expected.size() - 2), actual);
            }
        } else if (expected != actual) {
            return false;
        }
    }
    return true;
}

bool Router::dispatch(const HttpRequest &request, const ReplyHandle &reply) const
{
    // Split before decoding, so that "%2F" inside a parameter doesn't make two segments of it.
    QStringList segments;
    // For "/x/a%2Fb" the encoded form gives "x" and "a/b"; the decoded path, used only when there
    // is no encoded one, would give three segments.
    if (request.encodedPath.isEmpty()) {
        segments = splitPath(request.path);
    } else {
        for (const QString &segment : splitPath(request.encodedPath)) {
            segments.append(QUrl::fromPercentEncoding(segment.toUtf8()));
        }
    }
    for (const Route &route : m_routes) {
        if (route.method != request.method) {
            continue;
        }
        // A fresh map for each route: match may store a value before a later segment fails, and
        // that value must not reach the next route.
        QMap<QString, QString> params;
        if (match(route, segments, &params)) {
            HttpRequest matched = request;
            matched.params = std::move(params);
            route.handler(matched, reply);
            return true;
        }
    }
    return false;
}

} // namespace lumo::devserver
