/*
 * Implements the FSEvents-style stream API over a Stream object that owns an inotify reader. The
 * reader hands each batch to post, which queues a closure on the client's dispatch queue; the
 * closure builds the extended-data dictionaries and calls deliver, which checks validity, the
 * running flag and the generation under mutex_ before calling the client's callback. stop bumps
 * the generation so deliveries queued by an ended run are dropped, and invalidate waits out a
 * callback in flight. The raw handle stays alive through the stream's self reference until
 * release. A process-wide registry of weak references lets the testing seams find the newest
 * unreleased stream watching a path.
 */
#include "platform/fsevents/FSEvents.h"

#include "platform/fsevents/FSEventsTesting.h"
#include "platform/fsevents/detail/EventIds.h"
#include "platform/fsevents/detail/InotifyReader.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace fsevents {

// A stream's state. The client's reference is `self`, dropped by FSEventStreamRelease; deliveries queued
// on the client's queue hold references of their own, so a stream outlives them all.
class Stream final : public std::enable_shared_from_this<Stream> {
public:
    // latestEventId_ starts at sinceWhen, so FSEventStreamGetLatestEventId reports it until the
    // first delivery; the reader's callback captures raw this and feeds every batch into post.
    Stream(FSEventStreamCallback callback, const FSEventStreamContext &context, std::vector<std::string> paths,
           FSEventStreamEventId sinceWhen, double latency, FSEventStreamCreateFlags flags)
        : callback_(callback), context_(context), paths_(std::move(paths)), flags_(flags), latestEventId_(sinceWhen),
          reader_(paths_, sinceWhen, latency, [this](std::vector<detail::Event> batch) { post(std::move(batch)); }) {
        // Paired with the single context_.release call in release().
        if (context_.retain != nullptr)
            context_.retain(context_.info);
    }

    void setQueue(std::shared_ptr<dispatch::DispatchQueue> queue) {
        std::lock_guard lock(mutex_);
        queue_ = std::move(queue);
    }

    // A second start returns true without starting the reader again; without a queue or once
    // invalid it returns false and nothing runs.
    bool start() {
        {
            std::lock_guard lock(mutex_);
            if (!valid_ || queue_ == nullptr)
                return false;
            if (running_)
                return true;
            running_ = true;
        }
        // Started outside the lock because the reader's batches arrive through post, which takes
        // mutex_.
        reader_.start();
        return true;
    }

    void stop() {
        {
            // Example: generation_ goes from 3 to 4, so a closure that captured 3 fails the check
            // in deliver even if start runs again before the closure does.
            std::lock_guard lock(mutex_);
            running_ = false;
            // Deliveries already queued belong to the run that ends here.
            ++generation_;
        }
        reader_.stop();
    }

    void invalidate() {
        std::unique_lock lock(mutex_);
        // From here deliver refuses every delivery, so once the wait ends no callback can begin.
        valid_ = false;
        // A callback running on another thread finishes first; one running on this thread is the caller.
        idle_.wait(lock, [&] { return !delivering_ || deliveringThread_ == std::this_thread::get_id(); });
    }

    void release() {
        // The order matters: stop the reader, wait out a callback in flight, release the client's
        // info, and only then drop self.
        stop();
        invalidate();
        if (context_.release != nullptr)
            context_.release(context_.info);
        // If no queued delivery holds a reference, the stream is destroyed here, so nothing may
        // touch members after this line.
        self.reset();
    }

    void flush() { reader_.flush(); }
    void injectOverflow() { reader_.injectOverflow(); }

    // Queues a delivery for the client's queue, to run unless the stream is stopped or invalidated first.
    void post(std::vector<detail::Event> batch) {
        std::shared_ptr<dispatch::DispatchQueue> queue;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            // A batch read while stopped or after invalidation is dropped without reaching the
            // queue.
            if (!running_ || !valid_)
                return;
            queue = queue_;
            generation = generation_;
        }
        // The closure holds a shared reference, which keeps the stream alive until it runs; the
        // dictionaries are built on the queue's thread, not the reader's.
        queue->async([stream = shared_from_this(), generation, batch = std::move(batch)] {
            std::vector<foundation::Dictionary> dictionaries;
            std::vector<FSEventStreamEventFlags> flags;
            std::vector<FSEventStreamEventId> ids;
            for (const detail::Event &event : batch) {
                dictionaries.push_back(foundation::Dictionary{{kFSEventStreamEventExtendedDataPathKey, event.path},
                                                              {kFSEventStreamEventExtendedFileIDKey, event.fileID}});
                flags.push_back(event.flags);
                ids.push_back(event.id);
            }
            stream->deliver(generation, dictionaries, flags, ids);
        });
    }

    // Unlike post, this does not check running_ or valid_ before queueing; deliver still drops the
    // batch if the stream is stopped, invalid or restarted by then.
    void postInjected(std::vector<foundation::Dictionary> dictionaries, std::vector<FSEventStreamEventFlags> flags,
                      std::vector<FSEventStreamEventId> ids) {
        std::shared_ptr<dispatch::DispatchQueue> queue;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            queue = queue_;
            generation = generation_;
        }
        // Without a queue the injected events are dropped silently.
        if (queue == nullptr)
            return;
        queue->async([stream = shared_from_this(), generation, dictionaries = std::move(dictionaries),
                      flags = std::move(flags),
                      ids = std::move(ids)] { stream->deliver(generation, dictionaries, flags, ids); });
    }

    const std::vector<std::string> &paths() const noexcept { return paths_; }
    FSEventStreamCreateFlags flags() const noexcept { return flags_; }
    // The acquire load pairs with the release store in deliver.
    FSEventStreamEventId latestEventId() const noexcept { return latestEventId_.load(std::memory_order_acquire); }
    bool isValid() {
        std::lock_guard lock(mutex_);
        return valid_;
    }

    std::shared_ptr<Stream> self;

private:
    // The checks and the delivering_ mark happen under the lock, but the callback runs outside it,
    // so the callback may call stop or invalidate on its own stream without deadlocking on the
    // non-recursive mutex.
    void deliver(std::uint64_t generation, const std::vector<foundation::Dictionary> &dictionaries,
                 const std::vector<FSEventStreamEventFlags> &flags, const std::vector<FSEventStreamEventId> &ids) {
        {
            std::lock_guard lock(mutex_);
            if (!valid_ || !running_ || generation != generation_)
                return;
            delivering_ = true;
            deliveringThread_ = std::this_thread::get_id();
        }
        // Stored before the callback, so the callback already sees its own last id; for ids {10,
        // 11, 12} the latest id becomes 12.
        if (!ids.empty())
            latestEventId_.store(ids.back(), std::memory_order_release);
        callback_(this, context_.info, dictionaries.size(), dictionaries.data(), flags.data(), ids.data());
        std::lock_guard lock(mutex_);
        delivering_ = false;
        idle_.notify_all();
    }

    const FSEventStreamCallback callback_;
    const FSEventStreamContext context_;
    const std::vector<std::string> paths_;
    const FSEventStreamCreateFlags flags_;
    std::atomic<FSEventStreamEventId> latestEventId_;

    std::mutex mutex_;
    std::condition_variable idle_;
    std::shared_ptr<dispatch::DispatchQueue> queue_;
    bool valid_ = true;
    bool running_ = false;
    std::uint64_t generation_ = 0;
    // delivering_ and deliveringThread_ tell invalidate whether a callback is in flight and
    // whether it is on the calling thread.
    bool delivering_ = false;
    std::thread::id deliveringThread_;

    // Declared last so it is constructed after paths_ has taken the moved vector; declared
    // earlier, it would be built from an empty paths_.
    detail::InotifyReader reader_;
};

namespace {

// The streams not yet released, for the test seams. Never destroyed: a stream may be released on a queue's
// thread while the process exits.
struct Registry {
    std::mutex mutex;
    std::vector<std::weak_ptr<Stream>> streams;
};

Registry &registry() {
    static Registry *const streams = new Registry;
    return *streams;
}

void registerStream(const std::shared_ptr<Stream> &stream) {
    Registry &streams = registry();
    std::lock_guard lock(streams.mutex);
    // Expired entries are purged on each registration, so the vector does not grow with streams
    // that are already gone.
    std::erase_if(streams.streams, [](const std::weak_ptr<Stream> &entry) { return entry.expired(); });
    streams.streams.push_back(stream);
}

void unregisterStream(const Stream *stream) {
    Registry &streams = registry();
    std::lock_guard lock(streams.mutex);
    // Removes this stream's entry along with any expired ones.
    std::erase_if(streams.streams, [&](const std::weak_ptr<Stream> &entry) {
        const auto held = entry.lock();
        return held == nullptr || held.get() == stream;
    });
}

std::shared_ptr<Stream> streamWatching(std::string_view path) {
    Registry &streams = registry();
    std::lock_guard lock(streams.mutex);
    // Searching from the back makes the most recently registered stream win; paths compare
    // exactly, so "/a/" does not match "/a".
    for (auto entry = streams.streams.rbegin(); entry != streams.streams.rend(); ++entry) {
        auto stream = entry->lock();
        if (stream && std::ranges::find(stream->paths(), path) != stream->paths().end())
            return stream;
    }
    return nullptr;
}

} // namespace

} // namespace fsevents

FSEventStreamRef FSEventStreamCreate(FSEventStreamCallback callback, const FSEventStreamContext *context,
                                     const std::vector<std::string> &pathsToWatch, FSEventStreamEventId sinceWhen,
                                     double latency, FSEventStreamCreateFlags flags) {
    // Only a system_error from construction, such as a refused inotify instance, is caught and
    // logged; other exceptions propagate to the caller.
    if (callback == nullptr || pathsToWatch.empty())
        return nullptr;
    std::shared_ptr<fsevents::Stream> stream;
    try {
        stream = std::make_shared<fsevents::Stream>(callback, context ? *context : FSEventStreamContext{}, pathsToWatch,
                                                    sinceWhen, latency, flags);
    } catch (const std::system_error &error) {
        oslog::Logger::defaultLog().error("Error creating file system event stream: %{public}s", error.what());
        return nullptr;
    }
    // Set after construction because shared_from_this cannot be used inside the constructor; this
    // reference keeps the returned raw pointer alive until FSEventStreamRelease.
    stream->self = stream;
    fsevents::registerStream(stream);
    return stream.get();
}

void FSEventStreamSetDispatchQueue(FSEventStreamRef streamRef, std::shared_ptr<dispatch::DispatchQueue> queue) {
    streamRef->setQueue(std::move(queue));
}

bool FSEventStreamStart(FSEventStreamRef streamRef) {
    return streamRef->start();
}

void FSEventStreamStop(FSEventStreamRef streamRef) {
    streamRef->stop();
}

void FSEventStreamInvalidate(FSEventStreamRef streamRef) {
    streamRef->invalidate();
}

void FSEventStreamRelease(FSEventStreamRef streamRef) {
    // Unregistered first, so the test seams stop finding the stream even while queued deliveries
    // still keep it alive.
    fsevents::unregisterStream(streamRef);
    streamRef->release();
}

std::vector<std::string> FSEventStreamCopyPathsBeingWatched(ConstFSEventStreamRef streamRef) {
    return streamRef->paths();
}

FSEventStreamEventId FSEventStreamGetLatestEventId(ConstFSEventStreamRef streamRef) {
    return streamRef->latestEventId();
}

void FSEventStreamFlushAsync(FSEventStreamRef streamRef) {
    streamRef->flush();
}

FSEventStreamEventId FSEventsGetCurrentEventId() {
    return fsevents::detail::currentEventId();
}

namespace fsevents::testing {

std::optional<FSEventStreamCreateFlags> createFlags(std::string_view watchedPath) {
    const auto stream = streamWatching(watchedPath);
    return stream ? std::optional(stream->flags()) : std::nullopt;
}

bool injectDelivery(std::string_view watchedPath, std::vector<foundation::Dictionary> eventDictionaries,
                    std::vector<FSEventStreamEventFlags> eventFlags, std::vector<FSEventStreamEventId> eventIds) {
    const auto stream = streamWatching(watchedPath);
    if (stream == nullptr)
        return false;
    // Returns true once a stream is found, even if postInjected then drops the events for lack of
    // a queue.
    stream->postInjected(std::move(eventDictionaries), std::move(eventFlags), std::move(eventIds));
    return true;
}

bool injectOverflow(std::string_view watchedPath) {
    const auto stream = streamWatching(watchedPath);
    if (stream == nullptr)
        return false;
    stream->injectOverflow();
    return true;
}

void injectWatchFailure(std::string_view directory, int error) {
    // Applies process-wide, to the later watches of every stream, not only those that watch this
    // path.
    detail::injectWatchFailure(std::string(directory), error);
}

} // namespace fsevents::testing
