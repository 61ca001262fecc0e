#pragma once

#include <cstdint>
#include <memory>

class LXLibrary;

namespace appkit {
class ViewController;
}

// Shows the track's file selected in the desktop's file manager, its URL read on the library's queue (a
// failed read is logged). When no file manager can show its folder, the user is told in an alert, as a sheet
// on the presenter's window while it has one. Main thread.
void LXShowTrackInFileManager(const std::shared_ptr<LXLibrary> &library, std::int64_t track,
                              std::weak_ptr<appkit::ViewController> presenter);
