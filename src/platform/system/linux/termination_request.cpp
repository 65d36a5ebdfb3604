#include "platform/system/termination_request.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace lumo::platform {

namespace {

// Written by the signal handler, read on the GUI thread: the only thing a handler may safely do.
int g_wakeWriteFd = -1;

void onTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_wakeWriteFd, &byte, 1);
    errno = savedErrno;
}

} // namespace

void quitOnTerminationRequest(std::function<void()> quit)
{
    if (g_wakeWriteFd >= 0 || QCoreApplication::instance() == nullptr) {
        return;
    }
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        return;
    }
    g_wakeWriteFd = fds[0];
    auto *notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readFd = fds[1], quit = std::move(quit)] {
        char buffer[16];
        while (::read(readFd, buffer, sizeof buffer) > 0) {
        }
        quit();
    });
    struct sigaction action { };
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // One-shot: a second request finds the default action and ends the program at once.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

} // namespace lumo::platform
