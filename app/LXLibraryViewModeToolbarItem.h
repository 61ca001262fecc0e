#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/ToolbarItem.h"

#include <QPointer>

#include <memory>

namespace appkit {
class InterfaceRegistry;
}

// The albums, tracks, artists and playlists segments of a library window's toolbar: a click sends the
// mode's action up the responder chain; the library view controller selects the segment of the mode it
// shows (it finds the item by its identifier). Main thread only.
class LXLibraryViewModeToolbarItem : public appkit::ToolbarItem, public LXLibraryClient {
public:
    static constexpr const char *identifier = "LXLibraryViewModeToolbarItemIdentifier";

    LXLibraryViewModeToolbarItem();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    appkit::SegmentedControl *control() const { return control_; }

private:
    void segmentedControlAction(appkit::Object *sender);

    std::shared_ptr<LXLibrary> library_;
    QPointer<appkit::SegmentedControl> control_;
};

void registerLibraryViewModeToolbarItem(appkit::InterfaceRegistry &registry);
