#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace lumo {

class AccessToken;
class Preferences;

// One outgoing request as interceptors see it; the URL is baseUrl + path, joined at send time.
struct ApiRequest {
    QByteArray method = "GET";
    QString baseUrl;
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::optional<Json> body;

    [[nodiscard]] QUrl url() const;
    [[nodiscard]] std::optional<QByteArray> header(const QByteArray &name) const;
    // Replaces any value of the same name (names compare case-insensitively).
    void setHeader(const QByteArray &name, const QByteArray &value);
    void removeHeader(const QByteArray &name);
};

struct ApiResponse {
    int statusCode = 0;
    // The decoded JSON body; a body that isn't JSON is kept as a string, an empty one is null.
    Json data;
};

// The one error the HTTP client raises for a failed request. API methods catch this and only this.
// Its text names the method, the path and the failure, never headers, bodies or tokens.
class ApiError final : public std::exception {
public:
    enum class Kind {
        invalidUrl, // the base URL isn't an absolute http(s) URL with a host; nothing was sent
        connection,
        timeout,
        badResponse, // the server replied with a status outside 200..299
        cancelled,
    };

    ApiError(Kind kind, QString message, std::optional<int> statusCode = std::nullopt, Json data = nullptr);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] std::optional<int> statusCode() const { return m_statusCode; }
    [[nodiscard]] const Json &data() const { return m_data; }
    [[nodiscard]] const QString &message() const { return m_message; }
    // The reply's "message" member when the server sent one, for pages that show it.
    [[nodiscard]] std::optional<QString> serverMessage() const;
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
    std::optional<int> m_statusCode;
    Json m_data;
};

// A JSON REST client. It holds configuration only: each request owns its reply, so a client may be
// destroyed while its requests finish. Requests go through the network manager it was given (the
// one start-up owns); once that is gone, requests fail as cancelled. GUI thread only.
class ApiClient final : public QObject {
    Q_OBJECT

public:
    using Interceptor = std::function<void(ApiRequest &)>;

    explicit ApiClient(QNetworkAccessManager &network, QObject *parent = nullptr);

    void setBaseUrl(QString baseUrl) { m_baseUrl = std::move(baseUrl); }
    [[nodiscard]] const QString &baseUrl() const { return m_baseUrl; }
    void setDefaultHeader(const QByteArray &name, const QByteArray &value);
    // Qt has one inactivity timer per transfer; it covers connecting and waiting for the reply.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    void addInterceptor(Interceptor interceptor);

    [[nodiscard]] std::chrono::milliseconds timeout() const { return m_timeout; }
    // Null once the manager is gone.
    [[nodiscard]] QNetworkAccessManager *network() const { return m_network; }
    [[nodiscard]] const QList<std::pair<QByteArray, QByteArray>> &defaultHeaders() const { return m_defaultHeaders; }

    QCoro::Task<ApiResponse> get(QString path);
    QCoro::Task<ApiResponse> post(QString path, Json body = Json::object());
    QCoro::Task<ApiResponse> put(QString path, Json body = Json::object());
    QCoro::Task<ApiResponse> deleteResource(QString path);
    // Throws ApiError for every failure; a status from 200 to 299 is a success.
    QCoro::Task<ApiResponse> send(ApiRequest request);

private:
    QPointer<QNetworkAccessManager> m_network;
    QString m_baseUrl;
    QList<std::pair<QByteArray, QByteArray>> m_defaultHeaders;
    QList<Interceptor> m_interceptors;
    std::chrono::milliseconds m_timeout = std::chrono::seconds(20);
};

// Where the process's client sends its requests, fixed at start-up (the stored
// "lumo_api_base_url" still wins on each request).
struct ApiEndpoint {
    QString baseUrl;
};

// A client for the backend at `baseUrl` (start-up passes its ApiEndpoint's) over `network`: JSON,
// 20 s time-outs, and onApiRequest on every request with the token's value at that moment (none: a
// guest's client) and the address stored in `preferences` (none: `baseUrl` alone).
[[nodiscard]] std::unique_ptr<ApiClient> createApiClient(QNetworkAccessManager &network,
                                                         std::shared_ptr<const AccessToken> token, QString baseUrl,
                                                         std::shared_ptr<const Preferences> preferences = nullptr);

// Points the request at apiBaseUrl() of `preferences` and the base it carries, and adds the bearer
// token of the signed-in account (empty for a guest). The token only goes to https or loopback
// addresses.
void onApiRequest(ApiRequest &request, const QString &token, const Preferences *preferences = nullptr);

// The base URL this build was configured with (may be empty).
[[nodiscard]] QString buildTimeBaseUrl();

// The "lumo_api_base_url" stored in `preferences` (trimmed; none without a store), else `configured`
// (trimmed), else the built-in default.
[[nodiscard]] QString apiBaseUrl(const Preferences *preferences, const QString &configured);

} // namespace lumo
