#pragma once

#include "remote/session/host_services.h"
#include "remote/session/session_settings.h"
#include "remote/session/viewer_services.h"
#include "support/fake_host_machine.h"
#include "support/scripted_host_prompts.h"

#include <functional>
#include <memory>
#include <optional>

namespace lumo {
class HostSession;
class RemoteSessionApi;
class ViewerSession;
} // namespace lumo

namespace lumo::test {

class DevServer;

// Disposes a session and waits (bounded, never failing) until the relay no longer holds its side,
// so that what it sends on its way out has gone before the session is destroyed and the next test
// starts. A session that never reached the relay returns at once.
void disposeViewer(DevServer &server, ViewerSession &viewer);
void disposeHost(DevServer &server, HostSession &host);

// A real host session and a real viewer session of one code over the dev backend and WebRTC, as the
// tests of what rides on a running session build them. The test adjusts the services and attaches
// its channels before each side starts. The pair's end disposes the viewer, then the host.
class SessionPair final {
public:
    SessionPair(DevServer &server, std::shared_ptr<RemoteSessionApi> api);
    ~SessionPair();
    SessionPair(const SessionPair &) = delete;
    SessionPair &operator=(const SessionPair &) = delete;

    // The fake machine's host services, talking to the backend.
    [[nodiscard]] HostServices hostServices() const;
    // Only the backend: no command bus, clipboard or folder picker.
    [[nodiscard]] ViewerServices viewerServices() const;

    // Makes and starts the host; `attach` runs before it starts. Fails the test when no code came.
    void startHost(const HostServices &services, const std::function<void(HostSession &)> &attach = {});
    // Makes the viewer for the host's code and starts it; `attach` runs before it starts.
    void startViewer(const ViewerServices &services, std::optional<SessionSettings> settings = std::nullopt,
                     const std::function<void(ViewerSession &)> &attach = {});
    // Both sides report the peer connected within `timeoutMs`.
    [[nodiscard]] bool waitConnected(int timeoutMs);

    FakeHostMachine machine;
    ScriptedHostPrompts prompts{machine.capturer()};
    std::unique_ptr<HostSession> host;
    std::unique_ptr<ViewerSession> viewer;

private:
    DevServer &m_server;
    std::shared_ptr<RemoteSessionApi> m_api;
};

} // namespace lumo::test
