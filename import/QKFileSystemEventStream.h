#pragma once

#include "import/QKFileSystemEvent.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/fsevents/FSEvents.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One file-system event stream: watches folder paths and hands each delivered batch, decoded into
// QKFileSystemEvent records, to a handler on the caller's queue.
//
// Held by shared_ptr; the platform stream's context holds it weakly and a delivery holds it while it
// runs, so the owner alone decides its life. Dropping the last reference stops the platform stream: no
// delivery starts afterwards. A stream is never restarted; a caller who wants other paths or another
// starting id makes a new one.
class QKFileSystemEventStream {
    struct Token {
        explicit Token() = default;
    };

public:
    // The creation flags a caller may choose; the stream always adds the platform's flags for CF types
    // and extended data (0x41).
    class CreateFlags {
    public:
        constexpr CreateFlags() noexcept = default;
        constexpr explicit CreateFlags(std::uint32_t rawValue) noexcept : rawValue_(rawValue) {}

        static const CreateFlags none, noDefer, watchRoot, ignoreSelf, fileEvents, markSelf;

        constexpr std::uint32_t rawValue() const noexcept { return rawValue_; }
        friend constexpr CreateFlags operator|(CreateFlags lhs, CreateFlags rhs) noexcept {
            return CreateFlags(lhs.rawValue_ | rhs.rawValue_);
        }
        friend constexpr bool operator==(CreateFlags lhs, CreateFlags rhs) noexcept = default;

    private:
        std::uint32_t rawValue_ = 0;
    };

    using EventHandler = std::function<void(const std::vector<QKFileSystemEvent> &events)>;

    // A running stream for the paths (not empty) that reports what happens after `since`
    // (kFSEventStreamEventIdSinceNow: only what is new), delivering to the handler on the queue. Null when
    // the platform refuses the stream (it logs why).
    static std::shared_ptr<QKFileSystemEventStream>
    create(const std::vector<std::string> &paths, FSEventStreamEventId since, CreateFlags createFlags,
           double eventLatency, std::shared_ptr<dispatch::DispatchQueue> queue, EventHandler handler);

    explicit QKFileSystemEventStream(Token, EventHandler handler);
    ~QKFileSystemEventStream();
    QKFileSystemEventStream(const QKFileSystemEventStream &) = delete;
    QKFileSystemEventStream &operator=(const QKFileSystemEventStream &) = delete;

    // The id of the last event of the latest delivery, decoded or not; 0 until the first delivery. Written
    // on the stream's queue.
    std::uint64_t lastEventID() const noexcept { return lastEventID_.load(std::memory_order_acquire); }
    void setLastEventID(std::uint64_t id) noexcept { lastEventID_.store(id, std::memory_order_release); }

    // The paths as they were given.
    std::vector<std::string> watchedPaths() const;
    // The platform's latest event id for the stream.
    std::uint64_t latestEventID() const;
    // Asks the platform to deliver what is pending now, asynchronously.
    void flush();
    // Stops, invalidates and releases the platform stream. Destruction runs it.
    void stop();

private:
    static void callback(ConstFSEventStreamRef streamRef, void *info, std::size_t numEvents,
                         const foundation::Dictionary *eventDictionaries, const FSEventStreamEventFlags *eventFlags,
                         const FSEventStreamEventId *eventIds) noexcept;
    void handle(std::size_t numEvents, const foundation::Dictionary *eventDictionaries,
                const FSEventStreamEventFlags *eventFlags, const FSEventStreamEventId *eventIds);

    std::atomic<std::uint64_t> lastEventID_{0};
    EventHandler eventHandler_;
    FSEventStreamRef eventStream_ = nullptr;
    // The platform stream's context: this object, weakly.
    std::unique_ptr<std::weak_ptr<QKFileSystemEventStream>> context_;
};

inline constexpr QKFileSystemEventStream::CreateFlags QKFileSystemEventStream::CreateFlags::none{0x0};
inline constexpr QKFileSystemEventStream::CreateFlags QKFileSystemEventStream::CreateFlags::noDefer{0x2};
inline constexpr QKFileSystemEventStream::CreateFlags QKFileSystemEventStream::CreateFlags::watchRoot{0x4};
inline constexpr QKFileSystemEventStream::CreateFlags QKFileSystemEventStream::CreateFlags::ignoreSelf{0x8};
inline constexpr QKFileSystemEventStream::CreateFlags QKFileSystemEventStream::CreateFlags::fileEvents{0x10};
inline constexpr QKFileSystemEventStream::CreateFlags QKFileSystemEventStream::CreateFlags::markSelf{0x20};
