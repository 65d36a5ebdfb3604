// Puts the test process in a network namespace of its own, with only its loopback up. For tests
// that shape their loopback: in the namespace the rtc group shares, the shaping would reach the
// tests running beside them. Call first thing in main(), before any thread exists (as root).
#pragma once

#include <sched.h>
#include <unistd.h>

#include <cstdlib>

namespace lumo::test {

// True when the process now has a loopback of its own.
inline bool enterOwnNetworkNamespace()
{
    return geteuid() == 0 && unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
}

} // namespace lumo::test
