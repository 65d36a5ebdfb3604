/*
 * Puts the process and the backend back to a fresh state and builds the clients that talk to it.
 * Each client sits in one heap block with the network manager it was made from, and callers get a
 * pointer into that block. reset() goes through DevServer::reset(), which throws when no server
 * answers, so start() must have succeeded first.
 */
#include "support/backend_fixture.h"

#include "core/api_client.h"
#include "core/remote_log.h"
#include "remote/session/remote_session_api.h"

#include <QNetworkAccessManager>

namespace lumo::test {

void BackendFixture::reset(std::shared_ptr<platform::TokenVault> vault)
{
    config.resetProcessState(std::move(vault));
    server.reset();
    // Comes after the config reset, because accountClient() passes on the token that config holds
    // at this moment.
    client = accountClient();
    remoteLog = std::make_shared<RemoteLog>();
    remoteLog->setApiClient(client);
}

std::shared_ptr<ApiClient> BackendFixture::apiClient(std::shared_ptr<const AccessToken> token) const
{
    return apiClientFor(server.baseUrl(), std::move(token));
}

std::shared_ptr<ApiClient> BackendFixture::apiClientFor(const QString &baseUrl,
                                                        std::shared_ptr<const AccessToken> token)
{
    struct Parts {
        QNetworkAccessManager network;
        std::unique_ptr<ApiClient> client;
    };
    auto parts = std::make_shared<Parts>();
    parts->client = createApiClient(parts->network, std::move(token), baseUrl);
    // Shares ownership of the whole block but points at the client. Members die in reverse order,
    // so the client goes before its manager.
    return {parts, parts->client.get()};
}

std::shared_ptr<ApiClient> BackendFixture::accountClient() const
{
    return apiClient(config.token);
}

std::shared_ptr<RemoteSessionApi> BackendFixture::sessionApi(std::shared_ptr<const AccessToken> token) const
{
    // The service keeps a reference to its client: one block holds all three, the service going first.
    struct Services {
        QNetworkAccessManager network;
        std::unique_ptr<ApiClient> client;
        std::unique_ptr<RemoteSessionApi> api;
    };
    auto services = std::make_shared<Services>();
    services->client = createApiClient(services->network, std::move(token), server.baseUrl());
    services->api = createRemoteSessionApi(*services->client);
    return {services, services->api.get()};
}

} // namespace lumo::test
