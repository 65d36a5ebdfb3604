#include "app/register_services.h"

#include "app/service_locator.h"
#include "core/api_client.h"
#include "remote/session/remote_session_api.h"

namespace lumo {

void registerServices()
{
    ServiceLocator &locator = serviceLocator();
    // The API services share this one client.
    locator.registerLazySingleton<ApiClient>([] { return std::shared_ptr<ApiClient>(createApiClient()); });
    locator.registerLazySingleton<RemoteSessionApi>([&locator] {
        std::shared_ptr<ApiClient> client = locator.get<ApiClient>();
        // The service keeps a reference to the client; its deleter keeps the client alive as long.
        return std::shared_ptr<RemoteSessionApi>(createRemoteSessionApi(*client).release(),
                                                 [client](RemoteSessionApi *api) { delete api; });
    });
}

} // namespace lumo
