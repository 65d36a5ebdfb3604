#include "support/backend_fixture.h"

#include "core/api_client.h"
#include "remote/session/remote_session_api.h"

namespace lumo::test {

void BackendFixture::reset()
{
    config.resetProcessState();
    server.reset();
    setBuildTimeBaseUrlForTesting(server.baseUrl());
}

std::shared_ptr<RemoteSessionApi> BackendFixture::sessionApi()
{
    // The service keeps a reference to its client: one block holds both, the service going first.
    struct Services {
        std::unique_ptr<ApiClient> client = createApiClient();
        std::unique_ptr<RemoteSessionApi> api = createRemoteSessionApi(*client);
    };
    auto services = std::make_shared<Services>();
    return {services, services->api.get()};
}

} // namespace lumo::test
