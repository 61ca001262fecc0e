#pragma once

#include "platform/fsevents/FSEvents.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Seams for tests, which cannot reach a stream that a class keeps to itself: each finds the most recently
// created stream that watches the path (exactly as given) and has not been released.
namespace fsevents::testing {

// The creation flags the stream was given, or nothing when no stream watches the path.
std::optional<FSEventStreamCreateFlags> createFlags(std::string_view watchedPath);

// Queues a delivery of the given events (the three lists as long as each other) for the stream's queue,
// as the stream would deliver them, apart from its batches. False when no stream watches the path.
bool injectDelivery(std::string_view watchedPath, std::vector<foundation::Dictionary> eventDictionaries,
                    std::vector<FSEventStreamEventFlags> eventFlags, std::vector<FSEventStreamEventId> eventIds);

// Lets the stream's reader go on as if the kernel had dropped events here. False when no started stream
// watches the path.
bool injectOverflow(std::string_view watchedPath);

// Has every stream's later watches of the directory (the path without trailing slashes) fail with the
// error, as inotify_add_watch(2) fails once fs.inotify.max_user_watches is reached (ENOSPC) or without
// access (EACCES); 0 lets them succeed again.
void injectWatchFailure(std::string_view directory, int error);

} // namespace fsevents::testing
