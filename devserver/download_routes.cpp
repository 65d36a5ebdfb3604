#include "api_routes.h"
#include "router.h"

#include <algorithm>

namespace lumo::devserver {

namespace {

// Large enough for any test of the client's size cap, small enough to build in memory at once.
constexpr qint64 kMaxInstallerBytes = qint64(64) * 1024 * 1024;
constexpr qint64 kDefaultInstallerBytes = 64 * 1024;

} // namespace

void addDownloadRoutes(Router &router)
{
    // A stand-in installer: "?size=<bytes>" sets its length (clamped); the bytes repeat one line that
    // names the file, so a client test can check what arrived. Unsigned: only a fake signature check
    // accepts it.
    router.get(QStringLiteral("/downloads/<file>"), [](const HttpRequest &request) {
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
        HttpReply reply{200, body, "application/octet-stream", {}};
        return reply;
    });
}

} // namespace lumo::devserver
