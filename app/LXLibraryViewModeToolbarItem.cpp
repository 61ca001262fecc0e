/*
 * Builds a toolbar item whose segmented control has one segment per entry of modes, each with a
 * symbol image and a localized tool tip, and lets only one segment be selected at a time. A click
 * reads the selected segment and sends that entry's action with no target, so a responder in the
 * chain handles the mode change; the segment index is the index into modes. The registry function
 * lets the interface registry create the item by its class name.
 */
#include "app/LXLibraryViewModeToolbarItem.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/foundation/Bundle.h"

#include <iterator>

namespace {

// In the order of the window's display modes.
struct Mode {
    const char *image;
    const char *toolTip;
    const char *action;
};
constexpr Mode modes[] = {
    {"square.grid.2x2", "View Albums", "selectAlbumViewMode:"},
    {"list.dash", "View Tracks", "selectTrackViewMode:"},
    {"person.fill", "View Artists", "selectArtistViewMode:"},
    {"music.note.list", "View Playlists", "selectPlaylistViewMode:"},
};

} // namespace

LXLibraryViewModeToolbarItem::LXLibraryViewModeToolbarItem() : appkit::ToolbarItem(identifier) {
    setLabel(foundation::Bundle::localizedString("View"));
    // The handler ties the selector that the control sends, set further down, to
    // segmentedControlAction.
    setActionHandler("segmentedControlAction:", [this](appkit::Object *sender) { segmentedControlAction(sender); });

    control_ = new appkit::SegmentedControl;
    control_->setSegmentCount(static_cast<int>(std::size(modes)));
    for (int segment = 0; segment < static_cast<int>(std::size(modes)); ++segment) {
        const Mode &mode = modes[segment];
        control_->setImage(
            appkit::SymbolImages::systemSymbol(mode.image, 13, appkit::SymbolScale::large).value_or(appkit::Image()),
            segment);
        control_->setToolTip(foundation::Bundle::localizedString(mode.toolTip), segment);
    }
    control_->setTrackingMode(appkit::SegmentedControl::TrackingMode::selectOne);
    control_->setTarget(this);
    control_->setAction("segmentedControlAction:");
    setView(control_);
}

void LXLibraryViewModeToolbarItem::segmentedControlAction(appkit::Object *) {
    if (control_ == nullptr)
        return;
    const int segment = control_->selectedSegment();
    // A negative index (no selection) or one past the table of four modes sends nothing.
    if (segment < 0 || segment >= static_cast<int>(std::size(modes)))
        return;
    appkit::Application::shared().sendAction(modes[segment].action, nullptr, this);
}

void registerLibraryViewModeToolbarItem(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXLibraryViewModeToolbarItem",
                           [] { return std::make_shared<LXLibraryViewModeToolbarItem>(); });
}
