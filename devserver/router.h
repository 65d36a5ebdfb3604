#pragma once

#include "http_exchange.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumo::devserver {

// Method + path routing. A pattern is an exact path whose segments may be "<name>" placeholders
// ("/api/settings/group/<name>"); a placeholder matches one non-empty segment, read back with
// request.param("name"). A handler either returns its HttpReply right away or takes a ReplyHandle
// and answers whenever it likes:
//     router.get("/api/ping", [](const HttpRequest &) { return HttpReply::noContent(); });
//     router.post("/api/slow", [](const HttpRequest &, ReplyHandle reply) { reply.sendAfter(...); });
class Router final {
public:
    using Handler = std::function<void(const HttpRequest &, ReplyHandle)>;

    template <typename F>
    void route(QByteArray method, const QString &pattern, F &&handler)
    {
        addRoute(std::move(method), pattern, wrap(std::forward<F>(handler)));
    }
    template <typename F>
    void get(const QString &pattern, F &&handler)
    {
        route("GET", pattern, std::forward<F>(handler));
    }
    template <typename F>
    void post(const QString &pattern, F &&handler)
    {
        route("POST", pattern, std::forward<F>(handler));
    }
    template <typename F>
    void put(const QString &pattern, F &&handler)
    {
        route("PUT", pattern, std::forward<F>(handler));
    }
    template <typename F>
    void del(const QString &pattern, F &&handler)
    {
        route("DELETE", pattern, std::forward<F>(handler));
    }

    // Runs the first matching route; false when none matches (the reply is left untouched).
    // Handler exceptions propagate to the caller, which turns them into error replies.
    [[nodiscard]] bool dispatch(const HttpRequest &request, const ReplyHandle &reply) const;

private:
    struct Route {
        QByteArray method;
        QStringList segments;
        Handler handler;
    };

    template <typename F>
    static Handler wrap(F &&handler)
    {
        if constexpr (std::is_invocable_r_v<HttpReply, F, const HttpRequest &>) {
            return [h = std::forward<F>(handler)](const HttpRequest &request, const ReplyHandle &reply) {
                reply.send(h(request));
            };
        } else {
            static_assert(std::is_invocable_v<F, const HttpRequest &, ReplyHandle>,
                          "a handler takes (const HttpRequest &) and returns HttpReply, "
                          "or takes (const HttpRequest &, ReplyHandle)");
            return Handler(std::forward<F>(handler));
        }
    }

    void addRoute(QByteArray method, const QString &pattern, Handler handler);
    [[nodiscard]] static bool match(const Route &route, const QStringList &pathSegments,
                                    QMap<QString, QString> *params);

    std::vector<Route> m_routes;
};

} // namespace lumo::devserver
