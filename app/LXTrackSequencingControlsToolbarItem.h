#pragma once

#include "app/LXLibraryClient.h"

#include "playback/LXPlayerModes.h"

#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/ToolbarItem.h"

#include <QPointer>

#include <memory>

namespace appkit {
class InterfaceRegistry;
}

// The shuffle and repeat segments of a library window's toolbar. A click toggles shuffling or steps the
// repeat mode of the window's player controller directly; each segment's menu (held down) picks a mode
// through the responder chain. The control shows the controller's settings as of the last toolbar
// validation, so changes made elsewhere show up there. Main thread only.
class LXTrackSequencingControlsToolbarItem : public appkit::ToolbarItem, public LXLibraryClient {
public:
    static constexpr const char *identifier = "LXTrackSequencingControlsToolbarItemIdentifier";

    LXTrackSequencingControlsToolbarItem();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    // Once: the control shows the library's player controller from then on.
    void setLibrary(std::shared_ptr<LXLibrary> library) override;

    appkit::SegmentedControl *control() const { return control_; }

    void validate() override;

private:
    void updateShuffleSegment();
    void updateRepeatSegment();
    void showRepeatMode(LXPlayerRepeatMode mode);
    void segmentedControlAction(appkit::Object *sender);

    std::shared_ptr<LXLibrary> library_;
    QPointer<appkit::SegmentedControl> control_;
    LXPlayerRepeatMode repeatMode_ = LXPlayerRepeatMode::off;
    bool isShuffling_ = false;
    LXPlayerShuffleMode shuffleMode_ = LXPlayerShuffleMode::byTrack;
};

void registerTrackSequencingControlsToolbarItem(appkit::InterfaceRegistry &registry);
