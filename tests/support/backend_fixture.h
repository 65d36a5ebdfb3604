#pragma once

#include "support/dev_server.h"
#include "support/test_env.h"

#include <memory>

namespace lumo {
class RemoteSessionApi;
} // namespace lumo

namespace lumo::test {

// A private config folder and the dev backend; reset() makes the process look freshly started
// (no preferences, guest, fake vault) and points the build-time base URL at the backend.
class BackendFixture final {
public:
    [[nodiscard]] bool start() { return server.start(); }
    void reset();

    // A session service on a client of its own (made after reset(), so it talks to this backend);
    // the client lives as long as the service.
    [[nodiscard]] static std::shared_ptr<RemoteSessionApi> sessionApi();

    IsolatedConfig config; // first: it must be set up before anything opens QSettings
    DevServer server;
};

} // namespace lumo::test
