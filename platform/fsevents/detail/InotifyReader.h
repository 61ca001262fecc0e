#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct inotify_event;

namespace fsevents::detail {

// Has every later watch of the directory (the path exactly as events name it) fail with the error, as
// inotify_add_watch(2) would once the watch limit is reached (ENOSPC) or without access (EACCES); 0 ends
// it. For tests.
void injectWatchFailure(const std::string &directory, int error);

// One event as a stream delivers it.
struct Event {
    std::string path;
    std::uint64_t fileID;
    std::uint32_t flags;
    std::uint64_t id;
};

// The inotify side of one stream: an inotify instance with a watch on every directory below the roots,
// and a thread that reads it, names and flags each event, pairs the halves of renames and hands batches
// to the sink as the latency allows (see FSEvents.h for what it reports).
class InotifyReader {
public:
    using Sink = std::function<void(std::vector<Event> batch)>;

    // Throws std::system_error when the kernel refuses an inotify instance.
    InotifyReader(std::vector<std::string> roots, std::uint64_t sinceWhen, double latency, Sink sink);
    ~InotifyReader();
    InotifyReader(const InotifyReader &) = delete;
    InotifyReader &operator=(const InotifyReader &) = delete;

    // Watches the roots (the watches are in place when it returns) and starts the thread.
    void start();
    // Ends the thread and every watch, dropping what was not delivered. start() may follow.
    void stop();

    // The next delivery goes out as soon as the pending input is read.
    void flush();
    // Behaves as if the kernel's queue had overflowed here.
    void injectOverflow();

private:
    using Clock = std::chrono::steady_clock;

    struct Root {
        // Without trailing slashes, as events name it.
        std::string path;
        int wd = -1;
        bool watched = false;
    };
    // The old half of a rename, waiting for its new half.
    struct PendingMove {
        std::size_t index;
        bool isDirectory;
        // The watches of the directory's subtree when it left.
        std::vector<int> watches;
    };

    void run();
    void wake() noexcept;
    bool readAvailable();
    void process(const inotify_event &event, const char *name);
    void deliver();
    void append(std::string path, std::uint64_t fileID, std::uint32_t flags);
    void reportOverflow();
    void resolveLoneMoves();
    // Watches the directory and every directory below it; answers the top's watch, or -1. A failure is
    // logged unless the directory is gone and not `required`.
    int watchTree(const std::string &top, bool reportContents, bool required);
    std::vector<int> watchesWithin(const std::string &top) const;
    void unwatch(const std::vector<int> &watches);
    void rename(const std::vector<int> &watches, const std::string &from, const std::string &to);
    bool insideWatchedRoot(const std::string &path) const;

    const int fd_;
    const int wakeFd_;
    const std::uint64_t sinceWhen_;
    const Clock::duration latency_;
    const Sink sink_;
    std::vector<Root> roots_;

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> flushRequested_{false};
    std::atomic<bool> overflowRequested_{false};

    // The reader thread's own state (and start()'s, before the thread runs).
    std::unordered_map<int, std::string> directories_;
    // The watches of directories between the two halves of their rename.
    std::unordered_set<int> detached_;
    std::vector<Event> batch_;
    std::optional<Clock::time_point> deadline_;
    std::unordered_map<std::uint32_t, PendingMove> pendingMoves_;
    Clock::time_point lastRead_{};
    std::vector<char> buffer_;
    bool warnedOfWatchLimit_ = false;
};

} // namespace fsevents::detail
