/*
 * Encodes PCM to Musepack by running the mpcenc program as a child process. init makes a private
 * temporary directory, starts mpcenc with its standard input on a pipe and its standard error in a
 * file there, and sends a WAVE header. encode streams raw samples down the pipe. finish closes the
 * pipe, waits for mpcenc and copies its output file to the write callback, and destroy stops any
 * child still running. Calls go create, the optional setters, init, encode, finish, then destroy;
 * once the directory exists, any failure removes it.
 */
#include "engine/codecs/mpcenc/mpc_stream_encoder.h"

#include "engine/KMRAudioEngine.h"

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that mpcenc inherits this process's environment.
extern char **environ;

// child is -1 when no mpcenc runs, pipe is -1 once the write end is closed, and directory is empty
// when none exists; the cleanup helpers test these, so each does its work at most once.
struct mpc_stream_encoder {
    std::int64_t estimatedFrames = 0;
    bool hasQuality = false;
    float quality = 0;
    std::uint32_t channels = 0;
    mpc_write_callback write = nullptr;
    void *context = nullptr;
    std::string directory;
    pid_t child = -1;
    int pipe = -1;
};

namespace {

// A function-local static: it takes the KMR_MPCENC_PATH default on first use, and setProgramPath
// replaces it for later inits.
std::string &ProgramPath() {
    static std::string path = KMR_MPCENC_PATH;
    return path;
}

const oslog::Logger &Log() {
    return kmr::log::audioEncoder();
}

// Stores the lowest `bytes` bytes of value, least significant first, as WAVE fields need.
void PutLE(std::uint8_t *out, std::uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes everything to the pipe, across short writes and interruptions. SIGPIPE, which a vanished
// reader raises, is blocked on this thread for the write and consumed if it came, so that EPIPE is
// all the caller sees.
bool WriteAll(int fd, const void *bytes, std::size_t count) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write did not come from it, so it is left for normal
    // delivery and not consumed below.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;

    const auto *p = static_cast<const std::uint8_t *>(bytes);
    bool written = true;
    while (count != 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            written = false;
            break;
        }
        p += n;
        count -= static_cast<std::size_t>(n);
    }

    if (!written && errno == EPIPE && !wasPending) {
        const timespec now{0, 0};
        // A zero timeout takes the SIGPIPE this write raised, if any, without waiting; it retries
        // only when a signal interrupts it.
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {
        }
        // sigtimedwait overwrites errno, so EPIPE is put back for the caller.
        errno = EPIPE;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

// The last lines mpcenc wrote to its standard error, for the log.
std::string ErrorTail(const std::string &directory) {
    // A missing file reads as empty. A 2000-byte file yields its last 512 bytes, from offset 1488.
    std::ifstream in(directory + "/err.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 512;
    return text.size() > kTail ? text.substr(text.size() - kTail) : text;
}

// Removal errors are ignored. Clearing the path makes a second call, as finish followed by destroy
// makes, do nothing.
void RemoveDirectory(mpc_stream_encoder &encoder) {
    if (encoder.directory.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(encoder.directory, ignored);
    encoder.directory.clear();
}

// Closing the write end is what gives mpcenc end of file on its input.
void ClosePipe(mpc_stream_encoder &encoder) {
    if (encoder.pipe >= 0) {
        ::close(encoder.pipe);
        encoder.pipe = -1;
    }
}

// Waits for the child; whether it exited with status 0.
bool Reap(mpc_stream_encoder &encoder) {
    int status = 0;
    pid_t reaped;
    // The wait is retried only when a signal interrupts it. child is reset whatever the outcome,
    // so destroy never signals or waits on a reaped process.
    while ((reaped = ::waitpid(encoder.child, &status, 0)) < 0 && errno == EINTR) {
    }
    encoder.child = -1;
    // A child ended by a signal, such as destroy's SIGTERM, counts as a failure.
    return reaped >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    posix_spawn_file_actions_t *get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

} // namespace

namespace kmr::mpcenc {

const char *programPath() noexcept {
    return ProgramPath().c_str();
}

void setProgramPath(const char *path) {
    ProgramPath() = path;
}

} // namespace kmr::mpcenc

mpc_stream_encoder_t mpc_stream_encoder_create(void) {
    return new (std::nothrow) mpc_stream_encoder;
}

int mpc_stream_encoder_set_estimated_total_frames(mpc_stream_encoder_t encoder, std::int64_t frames) {
    if (encoder == nullptr)
        return -1;
    encoder->estimatedFrames = frames;
    return 0;
}

int mpc_stream_encoder_set_quality(mpc_stream_encoder_t encoder, float quality) {
    if (encoder == nullptr)
        return -1;
    encoder->hasQuality = true;
    encoder->quality = quality;
    return 0;
}

int mpc_stream_encoder_init(mpc_stream_encoder_t encoder, std::int32_t channels, mpc_write_callback write,
                            mpc_seek_callback, mpc_tell_callback, void *context, float sampleRate) {
    // A session already running is refused, and so is a rate that is zero, negative or NaN.
    if (encoder == nullptr || encoder->child >= 0 || write == nullptr || channels < 1 || channels > 2 ||
        !(sampleRate > 0))
        return -1;
    encoder->channels = static_cast<std::uint32_t>(channels);
    encoder->write = write;
    encoder->context = context;

    const std::string program = ProgramPath();
    // This is checked before anything is created, so a missing program leaves nothing to clean up.
    if (::access(program.c_str(), X_OK) != 0) {
        Log().error("The Musepack encoder \"%{public}s\" cannot be run: %{public}s", program, std::strerror(errno));
        return -1;
    }

    std::string pattern = (std::filesystem::temp_directory_path() / "lyrafon-mpcenc-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the new directory's
    // path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        kmr::logCLibraryFailure(Log(), "mkdtemp failed");
        return -1;
    }
    encoder->directory = pattern;
    const std::string output = encoder->directory + "/out.mpc";
    const std::string errors = encoder->directory + "/err.txt";

    int fds[2];
    // Both ends are close-on-exec so the child keeps no copy of the write end, which would stop
    // its input from ever reaching end of file. The dup2 onto standard input gives the child a
    // descriptor without that flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        kmr::logCLibraryFailure(Log(), "pipe2 failed");
        RemoveDirectory(*encoder);
        return -1;
    }

    char quality[32];
    std::snprintf(quality, sizeof quality, "%.2f", double(encoder->quality));
    std::vector<std::string> arguments = {program, "--silent", "--overwrite"};
    if (encoder->hasQuality) {
        arguments.emplace_back("--quality");
        arguments.emplace_back(quality);
    }
    // The '-' names standard input, the pipe, as the source.
    arguments.emplace_back("-");
    arguments.emplace_back(output);
    // argv points into the strings of arguments, which must stay alive until posix_spawn returns.
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    FileActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    ::close(fds[0]);
    if (spawned != 0) {
        Log().error("posix_spawn failed: %{public}s (%d)", std::strerror(spawned), spawned);
        ::close(fds[1]);
        RemoveDirectory(*encoder);
        return -1;
    }
    encoder->child = child;
    encoder->pipe = fds[1];

    // A WAVE header of unknown length: mpcenc counts the samples itself.
    std::uint8_t header[44];
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    std::memcpy(header, "RIFF", 4);
    PutLE(header + 4, 0xFFFFFFFFu, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLE(header + 16, 16, 4);
    PutLE(header + 20, 1, 2);
    PutLE(header + 22, static_cast<std::uint32_t>(channels), 2);
    PutLE(header + 24, rate, 4);
    // 44100 Hz stereo at 16 bits gives 176400 bytes a second and 4-byte blocks.
    PutLE(header + 28, rate * 2 * static_cast<std::uint32_t>(channels), 4);
    PutLE(header + 32, 2 * static_cast<std::uint32_t>(channels), 2);
    PutLE(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLE(header + 40, 0xFFFFFFFFu, 4);
    if (!WriteAll(encoder->pipe, header, sizeof header)) {
        kmr::logCLibraryFailure(Log(), "write failed");
        // Closing the pipe before reaping lets mpcenc see the end of its input and exit. Reap
        // resets child, so init may be called again.
        ClosePipe(*encoder);
        Reap(*encoder);
        Log().error("mpcenc: %{public}s", ErrorTail(encoder->directory));
        RemoveDirectory(*encoder);
        return -1;
    }
    return 0;
}

int mpc_stream_encoder_encode(mpc_stream_encoder_t encoder, const std::int16_t *samples, std::uint32_t frames) {
    // Zero frames with null samples is accepted and writes nothing. Once finish has closed the
    // pipe, this fails.
    if (encoder == nullptr || encoder->pipe < 0 || (frames != 0 && samples == nullptr))
        return -1;
    // Two bytes a sample in this machine's order, which is WAVE's little-endian one where we run.
    static_assert(std::endian::native == std::endian::little);
    // 1024 stereo frames make 1024 × 2 × 2 = 4096 bytes.
    if (!WriteAll(encoder->pipe, samples, std::size_t(frames) * encoder->channels * sizeof(std::int16_t))) {
        kmr::logCLibraryFailure(Log(), "write failed");
        return -1;
    }
    return 0;
}

int mpc_stream_encoder_finish(mpc_stream_encoder_t encoder) {
    // Only a session that init started and that has not yet been finished passes, since Reap
    // resets child.
    if (encoder == nullptr || encoder->child < 0)
        return -1;
    ClosePipe(*encoder);
    if (!Reap(*encoder)) {
        Log().error("mpcenc failed: %{public}s", ErrorTail(encoder->directory));
        RemoveDirectory(*encoder);
        return -1;
    }

    std::ifstream in(encoder->directory + "/out.mpc", std::ios::binary);
    bool copied = in.is_open();
    std::vector<char> chunk(64 * 1024);
    while (copied && in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        // With an item size of 1, the callback's count is in bytes, so any shortfall means a
        // failed write.
        if (count != 0 && encoder->write(chunk.data(), 1, count, encoder->context) != count)
            copied = false;
    }
    // A read that stops before end of file, or a file that never opened, leaves eof unset and
    // fails the copy.
    if (!in.eof())
        copied = false;
    RemoveDirectory(*encoder);
    return copied ? 0 : -1;
}

void mpc_stream_encoder_destroy(mpc_stream_encoder_t encoder) {
    if (encoder == nullptr)
        return;
    ClosePipe(*encoder);
    // A child still running after init without a finish is told to stop, then reaped so that no
    // zombie remains.
    if (encoder->child >= 0) {
        ::kill(encoder->child, SIGTERM);
        Reap(*encoder);
    }
    RemoveDirectory(*encoder);
    delete encoder;
}
