#pragma once

#include <functional>
#include <memory>
#include <string>

class LXLibrary;
class LXTrackMetadataEditorViewController;

namespace appkit {
class ViewController;
}

// Told of the editor after its records are set and before it is presented: the browser sets a track
// source there, or answers false to open nothing.
using LXTrackMetadataEditorWillPresent = std::function<bool(LXTrackMetadataEditorViewController &editor)>;

// Opens the track metadata editor on the tracks whose ids the list names (decimal, joined by ","; an empty
// list opens nothing): reads what they share on the collection's queue, then, on the main queue, makes the
// editor by its interface name, hands it the library, both records and the list, asks `willPresent` and
// presents it as a sheet of `presenting`. The sheet names its tracks only by that list, so tracks selected
// after the read are never edited. A failed read is logged and opens nothing; so does a presenting view
// that is gone by then. Returns at once; main thread.
void openTrackMetadataEditor(appkit::ViewController &presenting, const std::shared_ptr<LXLibrary> &library,
                             std::string trackIDs, LXTrackMetadataEditorWillPresent willPresent = {});
