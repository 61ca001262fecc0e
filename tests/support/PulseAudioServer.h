#pragma once

// A private PulseAudio server for one test (or benchmark) process, with sinks whose output is
// captured from their first frame.

#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace test_support {

// Starts `pulseaudio -n` in a folder D of its own (a TemporaryDirectory, mode 0700) serving as its
// XDG_RUNTIME_DIR and HOME, and points this process's PULSE_SERVER at its socket D/pulse/native, so
// that the device layer, made later, connects to it and to nothing else. Create it before the device
// layer's first use.
//
// Every captured sink is a pipe sink (float32le, timed by the system clock) writing into a FIFO in D
// that a thread of the fixture reads from before the server starts: the capture holds what the sink played
// from its first frame, silence included, across server restarts. (A null sink's monitor, recorded
// with parec, delivers nothing while no stream plays and loses the start of what follows.) A sink timed by
// its capture instead plays as fast as its reader takes what it plays, which is at the sample rate: a test
// that holds the capture back (holdCapture) holds the sink where it stands, as a device that falls behind.
//
// The server runs in the foreground as a child of the thread that starts it, killed by the kernel if
// that thread's process dies; stop() and the destructor end it by the pid in D/pulse/pid and reap it.
// Nothing is ever stopped by name: other servers may run on the machine.
class PulseAudioServer {
public:
    // The name of the threads that read the captures.
    static constexpr char kCaptureThreadName[] = "pulse-capture";
    // The most that a sink timed by its capture has rendered beyond what its pipe holds: the block it
    // renders at a time, what a pipe takes at once.
    static constexpr std::size_t kSinkBlockBytes = PIPE_BUF;

    struct Sink {
        std::string name;
        std::string description;
        unsigned rate;
        unsigned channels = 2;
        // A null sink otherwise, whose output goes nowhere.
        bool captured = true;
        // Of a captured sink: timed by its capture rather than by the system clock.
        bool timedByCapture = false;
        // Of a sink timed by its capture: the least its pipe holds, which the sink plays ahead of its capture
        // as into a device's buffer (the kernel rounds it up to a power of two pages); a page when 0.
        std::size_t pipeBytes = 0;
    };

    // lyrafon_a ("Lyrafon-A", 48 kHz) and lyrafon_b ("Lyrafon-B", 44.1 kHz), both stereo.
    static std::vector<Sink> standardSinks() {
        return {{"lyrafon_a", "Lyrafon-A", 48000}, {"lyrafon_b", "Lyrafon-B", 44100}};
    }

    explicit PulseAudioServer(std::vector<Sink> sinks = standardSinks())
        : folder_("lyrafon-pulse-"), sinks_(std::move(sinks)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        ::setenv("PULSE_SERVER", ("unix:" + socketPath().string()).c_str(), 1);
        for (const Sink &sink : sinks_) {
            if (sink.captured)
                capture(sink);
        }
    }

    ~PulseAudioServer() {
        stop();
        const std::uint64_t one = 1;
        if (::write(stop_, &one, sizeof one) < 0) {
            // The readers would block for ever: nothing sensible is left to do.
            std::abort();
        }
        for (auto &[name, capture] : captures_) {
            capture->reader.join();
            ::close(capture->fd);
        }
        ::close(stop_);
    }

    PulseAudioServer(const PulseAudioServer &) = delete;
    PulseAudioServer &operator=(const PulseAudioServer &) = delete;

    const std::filesystem::path &folder() const { return folder_.path(); }
    std::filesystem::path socketPath() const { return folder_.path() / "pulse" / "native"; }
    pid_t pid() const { return pid_; }
    bool isRunning() const { return pid_ > 0; }

    // Starts a server with the sinks (again, after stop()); waits until it accepts clients, which
    // it does only once its sinks exist. False, with the reason, when it cannot start.
    bool start(std::string *failure = nullptr) {
        auto fail = [&](const std::string &reason) {
            if (failure)
                *failure = reason + log();
            return false;
        };
        if (pid_ > 0)
            return true;
        const std::string program = find("pulseaudio");
        if (program.empty())
            return fail("pulseaudio is not installed");

        std::vector<std::string> arguments{program, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                           "--log-target=stderr"};
        for (const Sink &sink : sinks_) {
            arguments.push_back("-L");
            arguments.push_back(sinkArguments(sink));
        }
        // The socket comes last: a client that can connect finds every sink there.
        for (const char *module : {"module-always-sink", "module-cli-protocol-unix", "module-native-protocol-unix"}) {
            arguments.push_back("-L");
            arguments.push_back(module);
        }
        std::vector<std::string> environment;
        for (char **entry = environ; *entry; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("XDG_RUNTIME_DIR=") && !text.starts_with("HOME="))
                environment.emplace_back(text);
        }
        environment.push_back("XDG_RUNTIME_DIR=" + folder().string());
        environment.push_back("HOME=" + folder().string());

        std::vector<char *> argv, envp;
        for (auto &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (auto &entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int logFile = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (logFile < 0)
            return fail(std::string("cannot open its log: ") + std::strerror(errno));

        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            // Only calls that are safe in the child of a threaded process, up to exec.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(127);
            ::dup2(logFile, STDOUT_FILENO);
            ::dup2(logFile, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(logFile);
        if (child < 0)
            return fail(std::string("fork failed: ") + std::strerror(errno));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!accepts()) {
            int status = 0;
            if (::waitpid(child, &status, WNOHANG) == child)
                return fail("the server ended while starting");
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                return fail("the server did not accept clients within 10 s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::ifstream pidFile(folder() / "pulse" / "pid");
        pid_t written = 0;
        pidFile >> written;
        if (written != child) {
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            return fail("its pid file names another process");
        }
        pid_ = written;
        return true;
    }

    // Ends the server with the signal (SIGKILL to have it die without a word) and reaps it.
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0)
            return;
        ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid_ = 0;
    }

    // pactl with the arguments, against this server: what it printed, or nothing when it failed.
    std::optional<std::string> pactl(const std::string &arguments) const { return run("pactl " + arguments); }

    // pacmd, for what pactl cannot do (kill-sink-input), through the server's command-line socket.
    std::optional<std::string> pacmd(const std::string &arguments) const {
        return run("XDG_RUNTIME_DIR='" + folder().string() + "' pacmd " + arguments);
    }

    // Loads another sink; answers its module's index, or -1.
    int loadSink(const Sink &sink) {
        if (sink.captured)
            capture(sink);
        const auto index = pactl("load-module " + sinkArguments(sink));
        return index ? std::atoi(index->c_str()) : -1;
    }

    // The index of the module that made the sink, or -1.
    int moduleOfSink(const std::string &sinkName) const {
        const auto modules = pactl("list short modules");
        std::istringstream lines(modules.value_or(""));
        const std::string key = "sink_name=" + sinkName;
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(key);
            if (at != std::string::npos &&
                (at + key.size() == line.size() || line[at + key.size()] == ' ' || line[at + key.size()] == '\t'))
                return std::atoi(line.c_str());
        }
        return -1;
    }

    // The capture of a sink timed by it takes no more than this many samples in all, and the sink plays no
    // further than its pipe holds beyond them (pipeBytes, and a block: kSinkBlockBytes), until releaseCapture
    // lets the capture take on at the sample rate.
    void holdCapture(const std::string &sinkName, std::size_t samples) {
        limitCapture(sinkName, samples * sizeof(float));
    }
    void releaseCapture(const std::string &sinkName) {
        limitCapture(sinkName, std::numeric_limits<std::size_t>::max());
    }

    // How many bytes the pipe of a captured sink holds at most.
    std::size_t pipeBytes(const std::string &sinkName) const {
        std::lock_guard lock(mutex_);
        const auto found = captures_.find(sinkName);
        return found == captures_.end() ? 0 : found->second->pipeBytes;
    }

    // What the sink played so far, interleaved; the leading silence included.
    std::vector<float> captured(const std::string &sinkName) const {
        std::lock_guard lock(mutex_);
        const auto found = captures_.find(sinkName);
        if (found == captures_.end())
            return {};
        const auto &bytes = found->second->bytes;
        std::vector<float> samples(bytes.size() / sizeof(float));
        // An empty capture has no memory to copy from (null, which memcpy must not be given).
        if (!samples.empty())
            std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    // How many samples the sink's capture holds so far.
    std::size_t capturedSampleCount(const std::string &sinkName) const {
        std::lock_guard lock(mutex_);
        const auto found = captures_.find(sinkName);
        return found == captures_.end() ? 0 : found->second->bytes.size() / sizeof(float);
    }

    // What the sink played from a sample of its capture on (nothing when the capture is shorter).
    std::vector<float> captured(const std::string &sinkName, std::size_t fromSample) const {
        std::lock_guard lock(mutex_);
        const auto found = captures_.find(sinkName);
        if (found == captures_.end())
            return {};
        const auto &bytes = found->second->bytes;
        const std::size_t from = std::min(fromSample * sizeof(float), bytes.size() / sizeof(float) * sizeof(float));
        std::vector<float> samples((bytes.size() - from) / sizeof(float));
        if (!samples.empty())
            std::memcpy(samples.data(), bytes.data() + from, samples.size() * sizeof(float));
        return samples;
    }

    // Waits until the sink's capture from a sample on satisfies the predicate (given those samples), or
    // the timeout passes; for a long capture of which only the end matters.
    template <typename Predicate>
    bool waitForCapture(const std::string &sinkName, std::size_t fromSample, Predicate predicate,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (predicate(captured(sinkName, fromSample)))
                return true;
            std::unique_lock lock(mutex_);
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
                return false;
        }
    }

    // Waits until the sink's capture satisfies the predicate (given the samples so far), or the timeout passes.
    template <typename Predicate>
    bool waitForCapture(const std::string &sinkName, Predicate predicate,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (predicate(captured(sinkName)))
                return true;
            std::unique_lock lock(mutex_);
            if (changed_.wait_until(lock, deadline) == std::cv_status::timeout)
                return false;
        }
    }

private:
    struct Capture {
        int fd = -1;
        std::vector<unsigned char> bytes;
        std::thread reader;
        // The most that the pipe holds.
        std::size_t pipeBytes = 0;
        // Of a sink timed by its capture: the bytes it plays each second, and the most the capture takes.
        std::size_t bytesPerSecond = 0;
        std::size_t limit = std::numeric_limits<std::size_t>::max();
    };

    void limitCapture(const std::string &sinkName, std::size_t bytes) {
        std::lock_guard lock(mutex_);
        if (const auto found = captures_.find(sinkName); found != captures_.end())
            found->second->limit = bytes;
    }

    // The command's standard output and error, or nothing when it failed.
    static std::optional<std::string> run(const std::string &command) {
        FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
        if (!pipe)
            return std::nullopt;
        std::string output;
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, got);
        if (::pclose(pipe) != 0)
            return std::nullopt;
        return output;
    }

    std::filesystem::path logPath() const { return folder() / "pulseaudio.log"; }
    std::filesystem::path fifoPath(const std::string &sinkName) const { return folder() / (sinkName + ".fifo"); }

    std::string sinkArguments(const Sink &sink) const {
        const std::string common = " sink_name=" + sink.name + " format=float32le rate=" + std::to_string(sink.rate) +
                                   " channels=" + std::to_string(sink.channels) +
                                   " sink_properties=device.description=" + sink.description;
        if (!sink.captured)
            return "module-null-sink" + common;
        return "module-pipe-sink file=" + fifoPath(sink.name).string() + common +
               (sink.timedByCapture ? " use_system_clock_for_timing=no" : " use_system_clock_for_timing=yes");
    }

    // The last lines the server logged, for a failure's message.
    std::string log() const {
        std::ifstream file(logPath());
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (text.size() > 2000)
            text = text.substr(text.size() - 2000);
        return text.empty() ? "" : "; it logged:\n" + text;
    }

    static std::string find(const std::string &program) {
        const char *path = std::getenv("PATH");
        std::istringstream folders(path ? path : "/usr/bin:/bin");
        for (std::string folder; std::getline(folders, folder, ':');) {
            const auto candidate = std::filesystem::path(folder) / program;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
        }
        return {};
    }

    bool accepts() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath().c_str(), sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    // Makes the sink's FIFO and starts draining it. Opened for reading and writing, so that the
    // reader neither waits for a writer nor sees an end between two servers.
    void capture(const Sink &sink) {
        const auto path = fifoPath(sink.name);
        auto capture = std::make_unique<Capture>();
        if (::mkfifo(path.c_str(), 0600) != 0 || (capture->fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC)) < 0)
            return;
        if (sink.timedByCapture) {
            // The least a pipe holds (a page) unless asked for more: the sink runs no further ahead of its reader.
            ::fcntl(capture->fd, F_SETPIPE_SZ, static_cast<int>(std::max<std::size_t>(sink.pipeBytes, 1)));
            capture->bytesPerSecond = std::size_t(sink.rate) * sink.channels * sizeof(float);
        } else {
            // A large pipe rides out a busy moment of the reader.
            ::fcntl(capture->fd, F_SETPIPE_SZ, 1 << 20);
        }
        capture->pipeBytes = static_cast<std::size_t>(std::max(::fcntl(capture->fd, F_GETPIPE_SZ), 0));
        Capture &made = *capture;
        {
            std::lock_guard lock(mutex_);
            captures_.emplace(sink.name, std::move(capture));
        }
        made.reader = std::thread([this, &made] { made.bytesPerSecond ? drainAtRate(made) : drain(made); });
        // Named, so that a benchmark can leave its time out of what it measures of its own process.
        ::pthread_setname_np(made.reader.native_handle(), kCaptureThreadName);
    }

    void drain(Capture &capture) {
        std::vector<unsigned char> chunk(1 << 16);
        pollfd waits[] = {{capture.fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            if (::poll(waits, 2, -1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents)
                return;
            if (!(waits[0].revents & POLLIN))
                continue;
            const ssize_t got = ::read(capture.fd, chunk.data(), chunk.size());
            if (got <= 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                capture.bytes.insert(capture.bytes.end(), chunk.begin(), chunk.begin() + got);
            }
            changed_.notify_all();
        }
    }

    // Takes what a sink timed by its capture plays at its sample rate, up to the capture's limit. What the
    // time since it last looked allows is taken, up to what the pipe holds (a page but for a deeper pipe,
    // and no more than a tenth of a second), so that a reader held up by a busy machine does not race
    // through what the sink plays next, and one with a deeper pipe, which the sink filled meanwhile, keeps
    // the sink's time.
    void drainAtRate(Capture &capture) {
        const double mostAllowed =
            double(std::max(std::min(capture.pipeBytes, capture.bytesPerSecond / 10), kSinkBlockBytes));
        const double perMillisecond = double(capture.bytesPerSecond) / 1000;
        std::vector<unsigned char> chunk(static_cast<std::size_t>(mostAllowed));
        pollfd waits[] = {{capture.fd, POLLIN, 0}, {stop_, POLLIN, 0}};
        // What the capture may still take.
        const auto room = [&] {
            std::lock_guard lock(mutex_);
            const std::size_t taken = capture.bytes.size();
            return capture.limit > taken ? capture.limit - taken : 0;
        };
        double allowed = 0;
        auto lookedAt = std::chrono::steady_clock::now();
        for (;;) {
            const auto now = std::chrono::steady_clock::now();
            allowed =
                std::min(mostAllowed,
                         allowed + std::chrono::duration<double, std::milli>(now - lookedAt).count() * perMillisecond);
            lookedAt = now;
            // With less than a millisecond's worth allowed, or held, it looks again a millisecond later;
            // otherwise it waits for the pipe, for as long as that takes once the most is allowed.
            const bool taking = allowed >= perMillisecond && room() > 0;
            waits[0].events = taking ? POLLIN : 0;
            if (::poll(waits, 2, taking && allowed >= mostAllowed ? -1 : 1) < 0 && errno != EINTR)
                return;
            if (waits[1].revents)
                return;
            if (!(waits[0].revents & POLLIN))
                continue;
            // Held meanwhile, it may take less.
            const ssize_t got = ::read(capture.fd, chunk.data(), std::min(static_cast<std::size_t>(allowed), room()));
            if (got <= 0)
                continue;
            allowed -= double(got);
            {
                std::lock_guard lock(mutex_);
                capture.bytes.insert(capture.bytes.end(), chunk.begin(), chunk.begin() + got);
            }
            changed_.notify_all();
        }
    }

    TemporaryDirectory folder_;
    std::vector<Sink> sinks_;
    int stop_;
    pid_t pid_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, std::unique_ptr<Capture>> captures_;
};

} // namespace test_support
