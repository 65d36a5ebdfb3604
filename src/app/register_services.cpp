#include "app/register_services.h"

#include "app/service_locator.h"
#include "core/api_client.h"

namespace lumo {

void registerServices()
{
    ServiceLocator &locator = serviceLocator();
    // The API services share this one client.
    locator.registerLazySingleton<ApiClient>([] { return std::shared_ptr<ApiClient>(createApiClient()); });
}

} // namespace lumo
