/*
 * Builds a host and a viewer session against one dev server and takes them down again in a fixed
 * order. startHost() has to come before startViewer(), which reads the code and password off the
 * running host; waitConnected() then polls both sides. Teardown goes through the dispose
 * functions, which judge by the server's state of the session, not by what the session object says
 * of itself.
 */
#include "support/session_pair.h"

#include "remote/session/host_session.h"
#include "remote/session/viewer_session.h"
#include "support/await.h"
#include "support/dev_server.h"

#include <QTest>

namespace lumo::test {

namespace {

constexpr int kLeaveLimitMs = 5000;

// Waits until the relay's state of `sessionId` says `role` is gone (or the session is).
void waitUntilRelayLets(DevServer &server, const std::optional<QString> &sessionId, const char *role)
{
    if (!sessionId) {
        return;
    }
    (void)QTest::qWaitFor(
        [&] {
            const auto state = server.remoteSessionState(*sessionId);
            // The discarded check comes first because value() needs a JSON object. A role missing
            // from the state counts as gone.
            return state.is_discarded() || !state.value(role, false);
        },
        kLeaveLimitMs);
}

} // namespace

void disposeViewer(DevServer &server, ViewerSession &viewer)
{
    viewer.dispose();
    waitUntilRelayLets(server, viewer.sessionId(), "viewer");
}

void disposeHost(DevServer &server, HostSession &host)
{
    host.dispose();
    waitUntilRelayLets(server, host.sessionId(), "host");
}

SessionPair::SessionPair(DevServer &server, std::shared_ptr<RemoteSessionApi> api)
    : m_server(server), m_api(std::move(api))
{
}

SessionPair::~SessionPair()
{
    if (viewer) {
        disposeViewer(m_server, *viewer);
        // Reset only after the wait, which still reads the session's id.
        viewer.reset();
    }
    if (host) {
        disposeHost(m_server, *host);
        host.reset();
    }
}

HostServices SessionPair::hostServices() const
{
    return machine.services(m_api);
}

ViewerServices SessionPair::viewerServices() const
{
    return ViewerServices{m_api, nullptr, nullptr, nullptr};
}

void SessionPair::startHost(const HostServices &services, const std::function<void(HostSession &)> &attach)
{
    host = std::make_unique<HostSession>(services, prompts);
    if (attach) {
        attach(*host);
    }
    await(host->start());
    // QVERIFY returns from this function only, so the calling test goes on after a failure here.
    QVERIFY(host->code().has_value());
}

void SessionPair::startViewer(const ViewerServices &services, std::optional<SessionSettings> settings,
                              const std::function<void(ViewerSession &)> &attach)
{
    QVERIFY(host && host->code() && host->password());
    ViewerSession::Params params{QStringLiteral("tab-1"), *host->code(), *host->password(), false, std::move(settings)};
    viewer = std::make_unique<ViewerSession>(services, std::move(params));
    if (attach) {
        attach(*viewer);
    }
    viewer->start();
}

bool SessionPair::waitConnected(int timeoutMs)
{
    // A side that was never made gives false at once instead of being dereferenced.
    return viewer && host && QTest::qWaitFor([&] { return viewer->connected() && host->peerConnected(); }, timeoutMs);
}

} // namespace lumo::test
