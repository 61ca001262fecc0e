#pragma once

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// File-system event streams over inotify.
//
// A stream watches folder trees and delivers what changed in them in batches, on a dispatch queue. Each
// event is one extended-data dictionary ("path": the item's full path as a string, "fileID": its inode as
// an unsigned 64-bit number), a set of flags and an event id.
//
// Unlike the platform's service, inotify keeps no history, watches single directories and reports a rename
// as two events tied by a cookie, so:
// - Event ids are the Unix time in microseconds at which the event was read, strictly increasing in the
//   process, above the stream's starting id, never 0 or kFSEventStreamEventIdSinceNow.
// - A stream that starts after an id other than since-now cannot replay what happened since: its first
//   delivery is one kFSEventStreamEventFlagMustScanSubDirs event per root, whose "fileID" is the root's
//   inode (0 when it cannot be examined).
// - Every directory below the roots is watched, once where roots nest; a directory created or moved in is
//   watched with its subtree at once (the items a new directory already holds are reported as created),
//   one renamed inside keeps its watches under its new path, one moved out loses them. A directory that
//   cannot be watched (too many watches, no access) logs "Error watching %{public}@: %{public}s" and is
//   reported as a kFSEventStreamEventFlagMustScanSubDirs event of its own, with UserDropped when the
//   watch limit (fs.inotify.max_user_watches) was reached, which is logged once per stream.
// - One event per inotify event, in the kernel's order, never merged. Both halves of a rename carry
//   kFSEventStreamEventFlagItemRenamed, the old path first; a pair carries the new path's inode (or
//   0x8000000000000000 | cookie when that path is gone again), a lone half 0x8000000000000000 | cookie.
//   Pending input is read before each delivery, waiting a few milliseconds for the partner of a trailing
//   old half, so the halves of one rename are never delivered apart.
// - Files are reported modified when they are closed after writing (kFSEventStreamEventFlagItemModified).
// - A root that is removed or moved away gives kFSEventStreamEventFlagRootChanged alone and is no longer
//   watched; a kernel queue overflow gives MustScanSubDirs | KernelDropped for every root.
// - Batches follow the latency: a timer starts at the first event after a quiet spell and the batch is
//   delivered when it expires; a flush delivers at once. kFSEventStreamCreateFlagNoDefer, IgnoreSelf and
//   MarkSelf have no effect; every stream watches its roots and reports file-level events with extended
//   data, whatever its creation flags.

using FSEventStreamEventId = std::uint64_t;
using FSEventStreamEventFlags = std::uint32_t;
using FSEventStreamCreateFlags = std::uint32_t;

inline constexpr FSEventStreamEventId kFSEventStreamEventIdSinceNow = 0xFFFFFFFFFFFFFFFFULL;

enum : FSEventStreamCreateFlags {
    kFSEventStreamCreateFlagNone = 0x00,
    kFSEventStreamCreateFlagUseCFTypes = 0x01,
    kFSEventStreamCreateFlagNoDefer = 0x02,
    kFSEventStreamCreateFlagWatchRoot = 0x04,
    kFSEventStreamCreateFlagIgnoreSelf = 0x08,
    kFSEventStreamCreateFlagFileEvents = 0x10,
    kFSEventStreamCreateFlagMarkSelf = 0x20,
    kFSEventStreamCreateFlagUseExtendedData = 0x40,
};

enum : FSEventStreamEventFlags {
    kFSEventStreamEventFlagNone = 0x00000000,
    kFSEventStreamEventFlagMustScanSubDirs = 0x00000001,
    kFSEventStreamEventFlagUserDropped = 0x00000002,
    kFSEventStreamEventFlagKernelDropped = 0x00000004,
    kFSEventStreamEventFlagEventIdsWrapped = 0x00000008,
    kFSEventStreamEventFlagHistoryDone = 0x00000010,
    kFSEventStreamEventFlagRootChanged = 0x00000020,
    kFSEventStreamEventFlagMount = 0x00000040,
    kFSEventStreamEventFlagUnmount = 0x00000080,
    kFSEventStreamEventFlagItemCreated = 0x00000100,
    kFSEventStreamEventFlagItemRemoved = 0x00000200,
    kFSEventStreamEventFlagItemInodeMetaMod = 0x00000400,
    kFSEventStreamEventFlagItemRenamed = 0x00000800,
    kFSEventStreamEventFlagItemModified = 0x00001000,
    kFSEventStreamEventFlagItemFinderInfoMod = 0x00002000,
    kFSEventStreamEventFlagItemChangeOwner = 0x00004000,
    kFSEventStreamEventFlagItemXattrMod = 0x00008000,
    kFSEventStreamEventFlagItemIsFile = 0x00010000,
    kFSEventStreamEventFlagItemIsDir = 0x00020000,
    kFSEventStreamEventFlagItemIsSymlink = 0x00040000,
    kFSEventStreamEventFlagOwnEvent = 0x00080000,
    kFSEventStreamEventFlagItemIsHardlink = 0x00100000,
    kFSEventStreamEventFlagItemIsLastHardlink = 0x00200000,
    kFSEventStreamEventFlagItemCloned = 0x00400000,
};

// The keys of an event's extended-data dictionary.
inline constexpr const char *kFSEventStreamEventExtendedDataPathKey = "path";
inline constexpr const char *kFSEventStreamEventExtendedFileIDKey = "fileID";

namespace fsevents {
class Stream;
}
using FSEventStreamRef = fsevents::Stream *;
using ConstFSEventStreamRef = const fsevents::Stream *;

// The client's object. retain runs once when the stream is created and release once when it is released;
// either may be null.
struct FSEventStreamContext {
    long version = 0;
    void *info = nullptr;
    const void *(*retain)(const void *info) = nullptr;
    void (*release)(const void *info) = nullptr;
};

// Called on the stream's queue with the events of one delivery: numEvents extended-data dictionaries,
// flags and ids. The arrays are lent for the call.
using FSEventStreamCallback = void (*)(ConstFSEventStreamRef streamRef, void *clientCallBackInfo, std::size_t numEvents,
                                       const foundation::Dictionary *eventDictionaries,
                                       const FSEventStreamEventFlags *eventFlags, const FSEventStreamEventId *eventIds);

// A stream for the paths (not empty) that reports what happens after sinceWhen, or null when the paths are
// empty or the kernel refuses an inotify instance (logged). The default allocator is implied. The stream does nothing
// until it has a queue and is started.
FSEventStreamRef FSEventStreamCreate(FSEventStreamCallback callback, const FSEventStreamContext *context,
                                     const std::vector<std::string> &pathsToWatch, FSEventStreamEventId sinceWhen,
                                     double latency, FSEventStreamCreateFlags flags);
void FSEventStreamSetDispatchQueue(FSEventStreamRef streamRef, std::shared_ptr<dispatch::DispatchQueue> queue);
// Watches the roots and starts reading; false when the stream has no queue or is invalid.
bool FSEventStreamStart(FSEventStreamRef streamRef);
// Stops watching; the callback is not called while the stream is stopped, and what was pending is dropped.
void FSEventStreamStop(FSEventStreamRef streamRef);
// Unbinds the stream from its queue: no callback starts after this returns.
void FSEventStreamInvalidate(FSEventStreamRef streamRef);
// Stops what still runs and frees the stream.
void FSEventStreamRelease(FSEventStreamRef streamRef);
// The paths as they were given.
std::vector<std::string> FSEventStreamCopyPathsBeingWatched(ConstFSEventStreamRef streamRef);
// sinceWhen until the first delivery, then the id of the last event of the latest delivery.
FSEventStreamEventId FSEventStreamGetLatestEventId(ConstFSEventStreamRef streamRef);
// Delivers what is pending without waiting for the latency, asynchronously.
void FSEventStreamFlushAsync(FSEventStreamRef streamRef);

// An id no earlier than that of the next event any stream of this process will read.
FSEventStreamEventId FSEventsGetCurrentEventId();
