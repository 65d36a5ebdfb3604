/*
 * Sends JSON requests over HTTP as coroutines and turns each outcome into an ApiResponse or a
 * thrown ApiError. The verb helpers build an ApiRequest for send(), which fills in the base URL
 * and default headers, runs the interceptors, checks the resulting URL and leaves the waiting to
 * awaitReply(). createApiClient() installs onApiRequest() as an interceptor; it settles the
 * address first, because that address decides whether the bearer token may be attached.
 */
#include "core/api_client.h"

#include "core/build_info.h"
#include "core/access_token.h"
#include "core/preferences.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace lumo {

Q_LOGGING_CATEGORY(lcApi, "lumo.network.api")

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool mayCarryToken(const QUrl &url)
{
    return url.scheme() == QLatin1StringView("https") || isLoopbackHost(url.host());
}

bool isUsableUrl(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1StringView("http") || scheme == QLatin1StringView("https")) &&
           !url.host().isEmpty();
}

QString joinUrl(const QString &base, const QString &path)
{
    if (path.isEmpty()) {
        return base;
    }
    if (base.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
        return base + path.mid(1);
    }
    return base + path;
}

Json decodeBody(const QByteArray &body)
{
    if (body.trimmed().isEmpty()) {
        return nullptr;
    }
    Json value = parseJson(body);
    if (value.is_discarded()) {
        // Keeping the raw text lets an HTML error page still reach ApiError's data;
        // serverMessage() then finds no object in it and returns nothing.
        return Json(body.toStdString());
    }
    return value;
}

QString networkErrorName(QNetworkReply::NetworkError error)
{
    const QMetaEnum meta = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *name = meta.valueToKey(error);
    // valueToKey() gives null for a value without an enumerator; the number stands in for the name
    // then.
    return name != nullptr ? QString::fromLatin1(name) : QString::number(error);
}

// awaitReply() can be resumed from inside the reply's own finished() signal, where a direct delete
// would destroy an object still on the call stack.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// send() is a plain function, so a throw there would escape at the call. Throwing inside this
// coroutine stores the error in the task, and the caller gets it at co_await like any other
// failure.
QCoro::Task<ApiResponse> failWith(ApiError error)
{
    throw error;
    // Never reached, but the keyword is what makes this function a coroutine.
    co_return ApiResponse{};
}

// Takes `what` by value: the coroutine outlives send()'s local string, so a reference would dangle
// after the first suspension.
QCoro::Task<ApiResponse> awaitReply(QNetworkReply *rawReply, QString what)
{
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(rawReply);
    co_await reply.get();

    // Qt sets this attribute once a status has arrived, so its presence separates a server's
    // answer from a transport failure.
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const std::optional<int> status =
        statusAttribute.isValid() ? std::optional<int>(statusAttribute.toInt()) : std::nullopt;
    const QNetworkReply::NetworkError error = reply->error();

    if (status) {
        Json data = decodeBody(reply->readAll());
        // A reply can have status 200 and still break off midway. The error check turns that into
        // a badResponse carrying 200 instead of returning a truncated body as a success.
        if (*status >= 200 && *status <= 299 && error == QNetworkReply::NoError) {
            co_return ApiResponse{*status, std::move(data)};
        }
        throw ApiError(ApiError::Kind::badResponse, QStringLiteral("Server replied %1 (%2)").arg(*status).arg(what),
                       status, std::move(data));
    }
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        // Nothing here aborts a reply by hand, so a cancel means Qt's transfer timer ran out.
        throw ApiError(ApiError::Kind::timeout, QStringLiteral("Request timed out (%1)").arg(what));
    default:
        throw ApiError(ApiError::Kind::connection,
                       QStringLiteral("Connection failed: %1 (%2)").arg(networkErrorName(error), what));
    }
}

} // namespace

QUrl ApiRequest::url() const
{
    // Strict parsing yields an invalid QUrl for malformed input instead of repairing it, so
    // isUsableUrl() can reject it.
    return QUrl(joinUrl(baseUrl, path), QUrl::StrictMode);
}

std::optional<QByteArray> ApiRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

void ApiRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    headers.append({name, value});
}

void ApiRequest::removeHeader(const QByteArray &name)
{
    headers.removeIf([&name](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// m_what is made from m_message, not from the moved-from parameter, so m_message must stay
// declared before m_what. Storing the bytes keeps the pointer returned by what() valid for the
// error's lifetime.
ApiError::ApiError(Kind kind, QString message, std::optional<int> statusCode, Json data)
    : m_kind(kind), m_message(std::move(message)), m_what(m_message.toUtf8()), m_statusCode(statusCode),
      m_data(std::move(data))
{
}

std::optional<QString> ApiError::serverMessage() const
{
    if (!m_data.is_object()) {
        return std::nullopt;
    }
    const QString message = lenient::string(m_data, "message").trimmed();
    // A message of only whitespace counts as none.
    return message.isEmpty() ? std::nullopt : std::optional<QString>(message);
}

ApiClient::ApiClient(QNetworkAccessManager &network, QObject *parent) : QObject(parent), m_network(&network)
{
}

void ApiClient::setDefaultHeader(const QByteArray &name, const QByteArray &value)
{
    m_defaultHeaders.removeIf(
        [&name](const auto &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    m_defaultHeaders.append({name, value});
}

// Interceptors run in the order they were added, each seeing the changes of those before it.
void ApiClient::addInterceptor(Interceptor interceptor)
{
    m_interceptors.append(std::move(interceptor));
}

QCoro::Task<ApiResponse> ApiClient::get(QString path)
{
    return send(ApiRequest{.method = "GET", .path = std::move(path)});
}

QCoro::Task<ApiResponse> ApiClient::post(QString path, Json body)
{
    return send(ApiRequest{.method = "POST", .path = std::move(path), .body = std::move(body)});
}

QCoro::Task<ApiResponse> ApiClient::put(QString path, Json body)
{
    return send(ApiRequest{.method = "PUT", .path = std::move(path), .body = std::move(body)});
}

QCoro::Task<ApiResponse> ApiClient::deleteResource(QString path)
{
    return send(ApiRequest{.method = "DELETE", .path = std::move(path)});
}

QCoro::Task<ApiResponse> ApiClient::send(ApiRequest request)
{
    // Everything up to the reply is prepared synchronously; the awaiting part below uses only
    // locals, so the client may be gone by the time the reply arrives.
    request.baseUrl = m_baseUrl;
    // Walking backwards while prepending keeps the order: defaults A, B end up as A, B ahead of
    // the request's own headers. A header the request already has wins, even with an empty value.
    for (auto it = m_defaultHeaders.crbegin(); it != m_defaultHeaders.crend(); ++it) {
        if (!request.header(it->first)) {
            request.headers.prepend(*it);
        }
    }
    for (const auto &interceptor : m_interceptors) {
        interceptor(request);
    }

    // Built only after the interceptors, since they may replace the base URL or the path.
    const QUrl url = request.url();
    // Taking only the path keeps a query string out of the error texts made from `what`.
    const QString what = QString::fromLatin1(request.method) + QLatin1Char(' ') + url.path();
    // The base is checked on its own too: joining "http://" with "/api/x" would invent a host.
    if (!isUsableUrl(url) || (!request.baseUrl.isEmpty() && !isUsableUrl(QUrl(request.baseUrl, QUrl::StrictMode)))) {
        return failWith(ApiError(
            ApiError::Kind::invalidUrl,
            QStringLiteral("Invalid API address (%1 %2)").arg(QString::fromLatin1(request.method), request.path)));
    }

    QNetworkRequest networkRequest(url);
    for (const auto &[name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    // The value is in milliseconds, 20000 for the default; zero would switch Qt's timer off.
    networkRequest.setTransferTimeout(static_cast<int>(m_timeout.count()));
    // Redirects may not carry the request (and its token) to another origin.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);

    if (!m_network) {
        // The process is shutting down: its network went first.
        return failWith(ApiError(ApiError::Kind::cancelled, QStringLiteral("No network (%1)").arg(what)));
    }
    // An absent body sends no content, while an empty JSON object still counts as a body, so
    // post() and put() send one even by default.
    const QByteArray body = request.body ? dumpJsonBytes(*request.body) : QByteArray();
    QNetworkReply *reply = request.body ? m_network->sendCustomRequest(networkRequest, request.method, body)
                                        : m_network->sendCustomRequest(networkRequest, request.method);
    return awaitReply(reply, what);
}

std::unique_ptr<ApiClient> createApiClient(QNetworkAccessManager &network, std::shared_ptr<const AccessToken> token,
                                           QString baseUrl, std::shared_ptr<const Preferences> preferences)
{
    auto client = std::make_unique<ApiClient>(network);
    client->setBaseUrl(std::move(baseUrl));
    client->setDefaultHeader("Content-Type", "application/json");
    client->setTimeout(std::chrono::seconds(20));
    // The lambda shares ownership of the token and the preferences, so both live at least as long
    // as the client. The token is read anew for each request.
    client->addInterceptor([token = std::move(token), preferences = std::move(preferences)](ApiRequest &request) {
        onApiRequest(request, token ? token->current() : QString(), preferences.get());
    });
    return client;
}

void onApiRequest(ApiRequest &request, const QString &token, const Preferences *preferences)
{
    // The stored address wins over the configured one on every request, so a changed one applies at once.
    request.baseUrl = apiBaseUrl(preferences, request.baseUrl);
    if (token.isEmpty()) {
        // Also strips a value set by the caller or by a default header, so a guest's request
        // carries no credentials.
        request.removeHeader("Authorization");
        return;
    }
    if (!mayCarryToken(request.url())) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            qCWarning(lcApi) << "not sending the access token over plain http to a non-loopback host";
        }
        request.removeHeader("Authorization");
        return;
    }
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
}

QString buildTimeBaseUrl()
{
    return QString::fromUtf8(build::kBuildBaseUrl);
}

QString apiBaseUrl(const Preferences *preferences, const QString &configured)
{
    if (preferences != nullptr) {
        const QString key = QString::fromLatin1(prefs::kApiBaseUrl);
        // Asking contains() first tells a stored value of the wrong type, which is logged once per
        // process, from a missing key, which falls through silently as blank text does.
        if (preferences->contains(key)) {
            if (const auto stored = preferences->string(key)) {
                const QString trimmed = stored->trimmed();
                if (!trimmed.isEmpty()) {
                    return trimmed;
                }
            } else {
                static bool warned = false;
                if (!warned) {
                    warned = true;
                    qCWarning(lcApi) << "ignoring lumo_api_base_url: it is not a text value";
                }
            }
        }
    }
    const QString trimmed = configured.trimmed();
    if (!trimmed.isEmpty()) {
        return trimmed;
    }
    return QString::fromUtf8(build::kDefaultBaseUrl);
}

} // namespace lumo
