#include "support/backend_fixture.h"

#include "core/api_client.h"
#include "core/remote_log.h"
#include "remote/session/remote_session_api.h"

#include <QNetworkAccessManager>

namespace lumo::test {

void BackendFixture::reset()
{
    config.resetProcessState();
    server.reset();
    setBuildTimeBaseUrlForTesting(server.baseUrl());
    client = apiClient();
    remoteLog().setApiClient(client);
}

std::shared_ptr<ApiClient> BackendFixture::apiClient()
{
    struct Parts {
        QNetworkAccessManager network;
        std::unique_ptr<ApiClient> client = createApiClient(network);
    };
    auto parts = std::make_shared<Parts>();
    return {parts, parts->client.get()};
}

std::shared_ptr<RemoteSessionApi> BackendFixture::sessionApi()
{
    // The service keeps a reference to its client: one block holds all three, the service going first.
    struct Services {
        QNetworkAccessManager network;
        std::unique_ptr<ApiClient> client = createApiClient(network);
        std::unique_ptr<RemoteSessionApi> api = createRemoteSessionApi(*client);
    };
    auto services = std::make_shared<Services>();
    return {services, services->api.get()};
}

} // namespace lumo::test
