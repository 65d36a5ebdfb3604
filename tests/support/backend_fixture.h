#pragma once

#include "support/dev_server.h"
#include "support/test_env.h"

#include <memory>

namespace lumo {
class AccessToken;
namespace platform {
class TokenVault;
}
class ApiClient;
class RemoteSessionApi;
} // namespace lumo

namespace lumo::test {

// A private config folder and the dev backend; reset() makes the process look freshly started
// (no preferences, guest, fake vault), points the build-time base URL at the backend and, as
// start-up does, hands a fresh API client to the remote log.
class BackendFixture final {
public:
    [[nodiscard]] bool start() { return server.start(); }
    // `vault`: the one under the new token (a fake one when none).
    void reset(std::shared_ptr<platform::TokenVault> vault = nullptr);

    // A backend client over a network manager of its own, which lives as long as the client (what
    // start-up builds once per process), sending `token` (none: a guest's client).
    [[nodiscard]] static std::shared_ptr<ApiClient> apiClient(std::shared_ptr<const AccessToken> token = {});
    // One that sends this fixture's token.
    [[nodiscard]] std::shared_ptr<ApiClient> accountClient() const;

    // A session service on a client of its own (made after reset(), so it talks to this backend);
    // the client lives as long as the service.
    [[nodiscard]] static std::shared_ptr<RemoteSessionApi> sessionApi(std::shared_ptr<const AccessToken> token = {});

    IsolatedConfig config; // first: it must be set up before anything opens QSettings
    DevServer server;
    // What the remote log sends through (it only watches it), and what a test's own services use.
    std::shared_ptr<ApiClient> client;
};

} // namespace lumo::test
