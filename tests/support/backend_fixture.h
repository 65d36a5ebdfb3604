#pragma once

#include "support/dev_server.h"
#include "support/test_env.h"

#include <QString>

#include <memory>

namespace lumo {
class AccessToken;
namespace platform {
class TokenVault;
}
class ApiClient;
class RemoteLog;
class RemoteSessionApi;
} // namespace lumo

namespace lumo::test {

// A private config folder and the dev backend; reset() makes the process look freshly started
// (no preferences, guest, fake vault) and, as start-up does, builds a remote log that sends through
// a fresh API client on the backend.
class BackendFixture final {
public:
    [[nodiscard]] bool start() { return server.start(); }
    // `vault`: the one under the new token (a fake one when none).
    void reset(std::shared_ptr<platform::TokenVault> vault = nullptr);

    // A client on this backend over a network manager of its own, which lives as long as the client
    // (what start-up builds once per process), sending `token` (none: a guest's client).
    [[nodiscard]] std::shared_ptr<ApiClient> apiClient(std::shared_ptr<const AccessToken> token = {}) const;
    // The same for another address (a closed port, a broken URL).
    [[nodiscard]] static std::shared_ptr<ApiClient> apiClientFor(const QString &baseUrl,
                                                                 std::shared_ptr<const AccessToken> token = {});
    // One on this backend that sends this fixture's token.
    [[nodiscard]] std::shared_ptr<ApiClient> accountClient() const;

    // A session service on a client of its own for this backend; the client lives as long as the
    // service.
    [[nodiscard]] std::shared_ptr<RemoteSessionApi> sessionApi(std::shared_ptr<const AccessToken> token = {}) const;

    IsolatedConfig config; // first: it must be set up before anything opens QSettings
    DevServer server;
    // What the remote log sends through (it only watches it), and what a test's own services use.
    std::shared_ptr<ApiClient> client;
    // The process's log as start-up builds it, for the services a test hands it to.
    std::shared_ptr<RemoteLog> remoteLog;
};

} // namespace lumo::test
