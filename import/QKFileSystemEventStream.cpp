/*
 * Wraps the platform file-system event stream. create() builds a stream that reports to a static
 * callback, which reaches the wrapper through a heap-held weak pointer, and then starts the stream
 * on the given queue. handle() decodes each delivery into QKFileSystemEvent records, passes them
 * to the handler and saves the batch's last id. stop() tears the platform stream down once and
 * drops the handler; the destructor calls it.
 */
#include "import/QKFileSystemEventStream.h"

#include "platform/foundation/Assertion.h"
#include "platform/log/Logger.h"

#include <exception>
#include <utility>

std::shared_ptr<QKFileSystemEventStream> QKFileSystemEventStream::create(const std::vector<std::string> &paths,
                                                                         FSEventStreamEventId since,
                                                                         CreateFlags createFlags, double eventLatency,
                                                                         std::shared_ptr<dispatch::DispatchQueue> queue,
                                                                         EventHandler handler) {
    NSParameterAssert(!paths.empty());
    // The object is made before the platform stream so that context_ can hold a weak pointer to
    // it; the platform receives the address of that weak pointer as info.
    auto stream = std::make_shared<QKFileSystemEventStream>(Token(), std::move(handler));
    stream->context_ = std::make_unique<std::weak_ptr<QKFileSystemEventStream>>(stream);
    FSEventStreamContext context;
    context.info = stream->context_.get();
    // The CF-types and extended-data flags are forced on because handle() reads each event as a
    // dictionary keyed by path and file id.
    stream->eventStream_ = FSEventStreamCreate(&QKFileSystemEventStream::callback, &context, paths, since, eventLatency,
                                               createFlags.rawValue() | kFSEventStreamCreateFlagUseCFTypes |
                                                   kFSEventStreamCreateFlagUseExtendedData);
    // On failure the new object is released; its destructor's stop() sees a null stream and does
    // nothing.
    if (stream->eventStream_ == nullptr)
        return nullptr;
    // The stream is scheduled on the queue before FSEventStreamStart, so every delivery runs on
    // that queue.
    FSEventStreamSetDispatchQueue(stream->eventStream_, std::move(queue));
    FSEventStreamStart(stream->eventStream_);
    return stream;
}

QKFileSystemEventStream::QKFileSystemEventStream(Token, EventHandler handler) : eventHandler_(std::move(handler)) {}

QKFileSystemEventStream::~QKFileSystemEventStream() {
    stop();
}

std::vector<std::string> QKFileSystemEventStream::watchedPaths() const {
    return eventStream_ ? FSEventStreamCopyPathsBeingWatched(eventStream_) : std::vector<std::string>{};
}

std::uint64_t QKFileSystemEventStream::latestEventID() const {
    return eventStream_ ? FSEventStreamGetLatestEventId(eventStream_) : 0;
}

void QKFileSystemEventStream::flush() {
    if (eventStream_)
        FSEventStreamFlushAsync(eventStream_);
}

void QKFileSystemEventStream::stop() {
    if (eventStream_ == nullptr)
        return;
    // Stop, then invalidate, then release, in the order the platform requires. Nulling the pointer
    // afterwards makes a second stop(), such as the destructor's after an explicit call, do
    // nothing.
    FSEventStreamStop(eventStream_);
    FSEventStreamInvalidate(eventStream_);
    FSEventStreamRelease(eventStream_);
    eventStream_ = nullptr;
    // Dropping the handler frees whatever it captured, even while a caller still holds the stream.
    eventHandler_ = nullptr;
}

void QKFileSystemEventStream::callback(ConstFSEventStreamRef, void *info, std::size_t numEvents,
                                       const foundation::Dictionary *eventDictionaries,
                                       const FSEventStreamEventFlags *eventFlags,
                                       const FSEventStreamEventId *eventIds) noexcept {
    // Everything is caught because the callback is noexcept and an escaping exception would
    // terminate the process; if the handler throws, the error is logged as a fault and lastEventID
    // keeps the previous delivery's value.
    try {
        // Held until the delivery has been handled, even when the handler lets go of the last other owner.
        const auto stream = static_cast<const std::weak_ptr<QKFileSystemEventStream> *>(info)->lock();
        // Null when the last owner went away before the delivery ran; the batch is then dropped.
        if (stream)
            stream->handle(numEvents, eventDictionaries, eventFlags, eventIds);
    } catch (...) {
        oslog::Logger::defaultLog().fault("Error handling file system events: %{public}@", std::current_exception());
    }
}

void QKFileSystemEventStream::handle(std::size_t numEvents, const foundation::Dictionary *eventDictionaries,
                                     const FSEventStreamEventFlags *eventFlags, const FSEventStreamEventId *eventIds) {
    // Reserved for the whole batch; skipped events leave the vector shorter than numEvents.
    std::vector<QKFileSystemEvent> events;
    events.reserve(numEvents);
    for (std::size_t i = 0; i < numEvents; ++i) {
        const foundation::Dictionary &dictionary = eventDictionaries[i];
        const auto path = dictionary.find(kFSEventStreamEventExtendedDataPathKey);
        // An event without a string path or a file id is left out of the batch, but its id still
        // becomes lastEventID if it is the batch's last event.
        if (path == dictionary.end() || path->second.asString() == nullptr)
            continue;
        const auto fileID = dictionary.find(kFSEventStreamEventExtendedFileIDKey);
        if (fileID == dictionary.end())
            continue;
        // A number as the unsigned 64-bit value with its bits.
        std::optional<std::uint64_t> inode = fileID->second.asUInt64();
        if (!inode) {
            if (const auto signedValue = fileID->second.asInt64())
                inode = static_cast<std::uint64_t>(*signedValue);
        }
        // A file id that reads as neither an unsigned nor a signed number skips the event.
        if (!inode)
            continue;
        events.push_back(
            QKFileSystemEvent{*path->second.asString(), *inode, QKFileSystemEvent::Flags(eventFlags[i]), eventIds[i]});
    }
    // The handler runs before the id is saved, so a reader of lastEventID never sees an id whose
    // batch has not been handled yet; after stop() the handler is empty and the events are
    // dropped.
    if (eventHandler_)
        eventHandler_(events);
    // An empty delivery has no last event: the id stays.
    if (numEvents > 0)
        setLastEventID(eventIds[numEvents - 1]);
}
