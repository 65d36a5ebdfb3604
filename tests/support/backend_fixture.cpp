#include "support/backend_fixture.h"

#include "core/api_client.h"

namespace lumo::test {

void BackendFixture::reset()
{
    config.resetProcessState();
    server.reset();
    setBuildTimeBaseUrlForTesting(server.baseUrl());
}

} // namespace lumo::test
