#pragma once

// A program started by a test, with its standard output read line by line (with timeouts, never sleeps),
// signalled and waited for; killed if the test leaves it running.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace test_support {

class ChildProcess {
public:
    // Starts the program with the arguments and the test's environment changed by `environment`.
    ChildProcess(const std::string &program, const std::vector<std::string> &arguments,
                 const std::map<std::string, std::string> &environment = {}) {
        std::vector<std::string> variables;
        for (char **entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            const std::string name = variable.substr(0, variable.find('='));
            if (!environment.contains(name))
                variables.push_back(variable);
        }
        for (const auto &[name, value] : environment)
            variables.push_back(name + "=" + value);
        std::vector<char *> environmentPointers;
        for (std::string &variable : variables)
            environmentPointers.push_back(variable.data());
        environmentPointers.push_back(nullptr);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char *> argumentPointers;
        for (std::string &argument : argv)
            argumentPointers.push_back(argument.data());
        argumentPointers.push_back(nullptr);

        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argumentPointers.data(),
                                          environmentPointers.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(output[1]);
        if (spawned != 0) {
            pid_ = -1;
            ::close(output[0]);
            return;
        }
        output_ = output[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (output_ >= 0)
            ::close(output_);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) const {
        if (pid_ > 0)
            ::kill(pid_, number);
    }

    // The next line of standard output, or nothing at its end or after the timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{output_, POLLIN, 0};
            if (output_ < 0 || left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[512];
            const ssize_t got = ::read(output_, chunk, sizeof chunk);
            if (got <= 0) {
                ended_ = true;
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Reads to the end of the output (the program's exit closes it) and answers the exit status, or
    // nothing when the program did not exit normally or not within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        while (readLine(timeout)) {
        }
        // Still running after the timeout: the destructor kills it.
        if (pid_ <= 0 || (!ended_ && output_ >= 0))
            return std::nullopt;
        int status = 0;
        pid_t waited;
        do {
            waited = ::waitpid(pid_, &status, 0);
        } while (waited < 0 && errno == EINTR);
        pid_ = -1;
        if (waited < 0 || !WIFEXITED(status))
            return std::nullopt;
        return WEXITSTATUS(status);
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
    bool ended_ = false;
};

} // namespace test_support
