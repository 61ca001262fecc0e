/*
 * Runs a dbus-daemon as a child of the test, configured by a file written into a temporary folder
 * that also holds its socket. The constructor spawns it with its address printed to descriptor 3,
 * a pipe, and reads that one line; available() then holds only while the child runs and an address
 * arrived. A start that yields no address stops the daemon at once. stop(), from the destructor or
 * that failed start, sends SIGTERM and reaps the child.
 */
#pragma once

// A dbus-daemon of one test's own, so that D-Bus tests never meet the developer's session bus or another
// test binary's bus. The bus has no service folders, so nothing is ever activated on it.

#include "tests/support/CommandOutput.h"
#include "tests/support/TemporaryDirectory.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace test_support {

class PrivateSessionBus {
public:
    static constexpr const char *missingMessage = "dbus-daemon not found (apt install dbus): D-Bus test skipped";

    // Starts the daemon and waits (up to ten seconds) for its address; available() tells whether it runs.
    PrivateSessionBus() : folder_("lyrafon-bus-") {
        // Without the tool the constructor returns with pid_ at -1 and no address, so available()
        // is false.
        if (!ToolAvailable("dbus-daemon"))
            return;
        const std::string config = (folder_.path() / "bus.conf").string();
        // The policy lets any client send to, eavesdrop on and own any name; the socket sits in
        // folder_ and goes when the folder does.
        std::ofstream(config) << "<busconfig>\n"
                                 "  <type>session</type>\n"
                                 "  <listen>unix:path="
                              << (folder_.path() / "socket").string()
                              << "</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        int output[2];
        // Both ends are close-on-exec, so the child keeps the write end only as descriptor 3,
        // which dup2 leaves open across exec.
        if (::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 3);
        // Its complaints about resource limits it may not raise are of no interest here.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string configArgument = "--config-file=" + config;
        char *const arguments[] = {const_cast<char *>("dbus-daemon"),       const_cast<char *>(configArgument.c_str()),
                                   const_cast<char *>("--nofork"),          const_cast<char *>("--nopidfile"),
                                   const_cast<char *>("--print-address=3"), nullptr};
        const int spawned = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, arguments, environ);
        // The parent then closes its write end, so that a daemon that exits without printing makes
        // read return 0 instead of leaving readLine to wait out its timeout.
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            // pid_ is reset because it is not relied on after a failed spawn; stop() and
            // available() then treat the bus as absent.
            pid_ = -1;
            ::close(output[0]);
            return;
        }
        // Empty on a timeout, an end of the pipe or a read error, any of which stops the daemon
        // below.
        address_ = readLine(output[0], std::chrono::seconds(10));
        ::close(output[0]);
        if (address_.empty())
            stop();
    }
    ~PrivateSessionBus() { stop(); }
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;

    bool available() const { return pid_ > 0 && !address_.empty(); }
    // The address for DBUS_SESSION_BUS_ADDRESS or QDBusConnection::connectToBus.
    const std::string &address() const { return address_; }

private:
    // Reads until the text read so far ends with a newline, then drops that newline. The deadline
    // is fixed once, so each poll waits only for what remains of it.
    static std::string readLine(int fd, std::chrono::milliseconds timeout) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (line.empty() || line.back() != '\n') {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{fd, POLLIN, 0};
            // A deadline already passed, a poll timeout or a poll error all give an empty line.
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[256];
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            // Zero means every write end is closed, as when the daemon has exited.
            if (got <= 0)
                return {};
            line.append(chunk, static_cast<std::size_t>(got));
        }
        line.pop_back();
        return line;
    }

    // Does nothing once stopped or never started, so the destructor may call it after a failed
    // start.
    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // waitpid is retried only when a signal interrupts it; any other failure ends the wait.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

    // Holds bus.conf and the socket.
    TemporaryDirectory folder_;
    pid_t pid_ = -1;
    std::string address_;
};

} // namespace test_support

// Skips the test (fails it on CI, see ToolsRequired) when the bus could not be started.
#define SKIP_WITHOUT_SESSION_BUS(bus)                                                                                  \
    do {                                                                                                               \
        if (!(bus).available())                                                                                        \
            SKIP_OR_FAIL_WITHOUT(test_support::PrivateSessionBus::missingMessage);                                     \
    } while (0)
