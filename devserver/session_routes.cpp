#include "api_routes.h"
#include "router.h"
#include "server_state.h"

#include <QRandomGenerator>
#include <QSysInfo>
#include <QUuid>

#include <string>

namespace lumo::devserver {

namespace {

// Enough for any dev run or test; a runaway client gets 503 instead of eating the machine.
constexpr std::size_t kMaxSessions = 10000;
// Four digits: what the viewer's password field takes ("0000", a numeric keypad).
constexpr int kPasswordLength = 4;
constexpr char kPasswordAlphabet[] = "0123456789";

std::string requireText(const Json &body, const char *key)
{
    if (!body.is_object()) {
        throw HttpError(400, "The body must be a JSON object");
    }
    const auto it = body.find(key);
    if (it == body.end() || !it->is_string()) {
        throw HttpError(400, std::string("\"") + key + "\" must be a string");
    }
    return it->get<std::string>();
}

// Codes are typed with spaces ("1 234 567"); they are compared without any white space.
std::string withoutWhiteSpace(const QString &code)
{
    QString compact;
    for (const QChar c : code) {
        if (!c.isSpace()) {
            compact.append(c);
        }
    }
    return compact.toStdString();
}

RemoteSession *findByCode(ServerState &state, const std::string &code)
{
    for (auto &[id, session] : state.remoteSessions) {
        if (session.code == code) {
            return &session;
        }
    }
    return nullptr;
}

std::string newCode(ServerState &state)
{
    while (true) {
        const std::string code = std::to_string(QRandomGenerator::global()->bounded(1000000, 10000000));
        if (findByCode(state, code) == nullptr) {
            return code;
        }
    }
}

std::string newPassword()
{
    std::string password;
    const int alphabetSize = static_cast<int>(sizeof(kPasswordAlphabet)) - 1;
    for (int i = 0; i < kPasswordLength; ++i) {
        password += kPasswordAlphabet[QRandomGenerator::global()->bounded(alphabetSize)];
    }
    return password;
}

RemoteSession &existingSession(ServerState &state, const QString &id)
{
    const auto it = state.remoteSessions.find(id.toStdString());
    if (it == state.remoteSessions.end()) {
        throw HttpError(404, "No such session");
    }
    return it->second;
}

} // namespace

void addSessionRoutes(Router &router, ServerState &state)
{
    // The same host key may open any number of sessions: every share starts a new one.
    router.post(QStringLiteral("/api/remote/sessions"), [&state](const HttpRequest &request) {
        const std::string hostKey = requireText(request.jsonBody(), "hostKey");
        if (hostKey.empty()) {
            throw HttpError(400, "\"hostKey\" must not be empty");
        }
        if (state.remoteSessions.size() >= kMaxSessions) {
            throw HttpError(503, "Too many sessions");
        }
        RemoteSession session;
        session.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        session.code = newCode(state);
        session.password = newPassword();
        session.hostKey = hostKey;
        session.createdAtUtc = QDateTime::currentDateTimeUtc();
        const Json reply{{"sessionId", session.id}, {"code", session.code}, {"password", session.password}};
        qCInfo(lcDevServer).noquote() << "remote session" << QString::fromStdString(session.id) << "created";
        state.remoteSessions.emplace(session.id, std::move(session));
        return HttpReply::json(200, reply);
    });

    router.post(QStringLiteral("/api/remote/sessions/validate"), [&state](const HttpRequest &request) {
        const Json body = request.jsonBody();
        const std::string code = withoutWhiteSpace(QString::fromStdString(requireText(body, "code")));
        const std::string password = requireText(body, "password");
        const RemoteSession *session = code.empty() ? nullptr : findByCode(state, code);
        const bool valid = session != nullptr && session->password == password;
        return HttpReply::json(200, Json{{"sessionId", valid ? session->id : std::string()}, {"valid", valid}});
    });

    // The old code and password stop working: a refresh is how a host shuts out whoever saw them.
    router.post(QStringLiteral("/api/remote/sessions/<id>/refresh"), [&state](const HttpRequest &request) {
        RemoteSession &session = existingSession(state, request.param(QStringLiteral("id")));
        session.code = newCode(state);
        session.password = newPassword();
        return HttpReply::json(200, Json{{"code", session.code}, {"password", session.password}});
    });

    // Loopback needs no STUN or TURN; tests script this route when they want servers in it.
    router.get(QStringLiteral("/api/remote/ice-config"), [](const HttpRequest &) {
        return HttpReply::json(200, Json{{"iceServers", Json::array()}});
    });

    // The device behind a session code, for the device lookup page.
    router.get(QStringLiteral("/api/devices/<code>"), [&state](const HttpRequest &request) {
        const std::string code = withoutWhiteSpace(request.param(QStringLiteral("code")));
        const RemoteSession *session = code.empty() ? nullptr : findByCode(state, code);
        if (session == nullptr) {
            throw HttpError(404, "No device with this code");
        }
        return HttpReply::json(200, Json{
                                        {"id", session->id},
                                        {"deviceCode", session->code},
                                        {"deviceName", "Lumo Host"},
                                        {"platform", QSysInfo::prettyProductName().toStdString()},
                                        {"createdAtUtc", session->createdAtUtc.toString(Qt::ISODate).toStdString()},
                                    });
    });
}

} // namespace lumo::devserver
