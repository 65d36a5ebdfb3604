#pragma once

#include "http_exchange.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <utility>

namespace lumo::devserver {

struct ScriptedReply {
    HttpReply reply;
    std::chrono::milliseconds delay{0};
};

// What the tests steer and inspect through "/__test/...": scripted replies that take the place of
// the built-in routes, and the log of every other request.
class TestControl final {
public:
    // Takes the body of POST /__test/script; throws HttpError 400 when it is malformed.
    void addScript(const Json &script);
    [[nodiscard]] const ScriptedReply *findScript(const QByteArray &method, const QString &path) const;

    void record(const HttpRequest &request);
    // {"requests": [...]} in arrival order, only those for `path` when it is not empty.
    [[nodiscard]] Json recordedRequests(const QString &path) const;

    void reset();

private:
    // A runaway client in a long test must not eat the machine; the oldest entries go first.
    static constexpr std::size_t kMaxRecorded = 10000;

    std::map<std::pair<QByteArray, QString>, ScriptedReply> m_scripts;
    std::deque<HttpRequest> m_recorded;
};

} // namespace lumo::devserver
