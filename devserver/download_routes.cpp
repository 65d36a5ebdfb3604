#include "api_routes.h"
#include "router.h"

#include <algorithm>
#include <chrono>

namespace lumo::devserver {

namespace {

// Large enough for any test of the client's size cap, small enough to build in memory at once.
constexpr qint64 kMaxInstallerBytes = qint64(64) * 1024 * 1024;
constexpr qint64 kDefaultInstallerBytes = 64 * 1024;
// Far beyond any client's inactivity limit in the tests, short enough that a client without one
// finishes (and so fails its test) instead of hanging.
constexpr std::chrono::milliseconds kStallPause{5000};

} // namespace

void addDownloadRoutes(Router &router)
{
    // A stand-in installer: "?size=<bytes>" sets its length (clamped); the bytes repeat one line that
    // names the file, so a client test can check what arrived. Unsigned: only a fake signature check
    // accepts it. "?stallAfter=<bytes>" sends that much of it, then the rest only after a long pause.
    router.get(QStringLiteral("/downloads/<file>"), [](const HttpRequest &request, const ReplyHandle &replyHandle) {
        const QString file = request.param(QStringLiteral("file"));
        bool isNumber = false;
        const qint64 asked = request.queryValue(QStringLiteral("size")).toLongLong(&isNumber);
        const qint64 size = isNumber ? std::clamp<qint64>(asked, 0, kMaxInstallerBytes) : kDefaultInstallerBytes;
        const QByteArray line = "lumo dev installer " + file.toUtf8() + "\n";
        QByteArray body;
        body.reserve(size);
        while (body.size() < size) {
            body.append(line.left(size - body.size()));
        }
        bool isStalled = false;
        const qint64 stallAfter = request.queryValue(QStringLiteral("stallAfter")).toLongLong(&isStalled);
        if (isStalled && stallAfter >= 0 && stallAfter < size) {
            replyHandle.sendStalled(HttpReply{200, body.left(stallAfter), "application/octet-stream", {}},
                                    body.mid(stallAfter), kStallPause);
            return;
        }
        replyHandle.send(HttpReply{200, body, "application/octet-stream", {}});
    });
}

} // namespace lumo::devserver
