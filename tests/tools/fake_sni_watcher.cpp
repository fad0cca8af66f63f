// A stand-alone StatusNotifierWatcher for the end-to-end tests: owns the
// watcher's name on the session bus, records registrations (readable as the
// property RegisteredStatusNotifierItems) and prints "ready" once it serves.
#include <gio/gio.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "support/fake_desktop_bus.hpp"

int main() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) {
        std::fprintf(stderr, "fake-sni-watcher: no session bus\n");
        return 1;
    }
    zentik::testing::FakeWatcher watcher(address);
    std::printf("ready\n");
    std::fflush(stdout);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    int sig = 0;
    sigwait(&set, &sig);
    return 0;
}
