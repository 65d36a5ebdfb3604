#pragma once

#include "support/dev_server.h"
#include "support/test_env.h"

namespace lumo::test {

// A private config folder and the dev backend; reset() makes the process look freshly started
// (no preferences, guest, fake vault) and points the build-time base URL at the backend.
class BackendFixture final {
public:
    [[nodiscard]] bool start() { return server.start(); }
    void reset();

    IsolatedConfig config; // first: it must be set up before anything opens QSettings
    DevServer server;
};

} // namespace lumo::test
