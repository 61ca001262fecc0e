/*
 * A two-segment control, shuffle and repeat, inside a toolbar item. The item keeps a copy of the
 * player controller's shuffling, shuffle mode and repeat mode: setLibrary takes the first copy,
 * validate refreshes it and redraws only a segment whose values differ, and the update functions
 * turn the copy into selection, image and tool tip. A click changes the controller directly and
 * marks its play sequence as needing an update.
 */
#include "app/LXTrackSequencingControlsToolbarItem.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/foundation/Bundle.h"

#include <utility>

namespace {

// Segment indices. They must match the order of the setImage and setMenu calls in the constructor
// and the cases in segmentedControlAction.
constexpr int shuffleSegment = 0;
constexpr int repeatSegment = 1;

appkit::Image largeSymbol(const char *name) {
    // The symbol is 13 points at large scale. A symbol that cannot be found gives an empty image
    // rather than failing.
    return appkit::SymbolImages::systemSymbol(name, 13, appkit::SymbolScale::large).value_or(appkit::Image());
}

// Each pair is a localized title and the selector its item sends, with an empty key equivalent; no
// target is set here.
std::shared_ptr<appkit::Menu> segmentMenu(std::initializer_list<std::pair<const char *, const char *>> items) {
    std::shared_ptr<appkit::Menu> menu = appkit::Menu::make("");
    for (const auto &[title, action] : items)
        menu->addItemWithTitle(foundation::Bundle::localizedString(title), action, "");
    return menu;
}

} // namespace

LXTrackSequencingControlsToolbarItem::LXTrackSequencingControlsToolbarItem() : appkit::ToolbarItem(identifier) {
    setLabel(foundation::Bundle::localizedString("Sequencing"));
    setNavigational(true);
    // The control's "segmentedControlAction:" (set below) reaches the member function through this
    // handler, which captures this.
    setActionHandler("segmentedControlAction:", [this](appkit::Object *sender) { segmentedControlAction(sender); });

    control_ = new appkit::SegmentedControl;
    control_->setSegmentCount(2);
    control_->setImage(largeSymbol("shuffle"), shuffleSegment);
    control_->setImage(largeSymbol("repeat"), repeatSegment);
    // selectAny lets each segment be selected on its own, so shuffle and repeat can both show as
    // on at once.
    control_->setTrackingMode(appkit::SegmentedControl::TrackingMode::selectAny);
    control_->setTarget(this);
    control_->setAction("segmentedControlAction:");
    control_->setMenu(segmentMenu({{"Shuffle By Track", "shuffleByTrack:"},
                                   {"Shuffle By Album", "shuffleByAlbum:"},
                                   {"Shuffle By Artist", "shuffleByArtist:"}}),
                      shuffleSegment);
    control_->setMenu(
        segmentMenu({{"Repeat Off", "repeatOff:"}, {"Repeat All", "repeatAll:"}, {"Repeat One", "repeatOne:"}}),
        repeatSegment);
    // Before a library is set, these draw the member defaults: repeat off and shuffle off.
    updateRepeatSegment();
    updateShuffleSegment();
    setView(control_);
}

void LXTrackSequencingControlsToolbarItem::setLibrary(std::shared_ptr<LXLibrary> library) {
    // Only the first non-null library counts; later calls, including ones with nullptr, change
    // nothing.
    if (library_ != nullptr || library == nullptr)
        return;
    library_ = std::move(library);
    const std::shared_ptr<LXPlayerController> controller = library_->playerController();
    repeatMode_ = controller->repeatMode();
    isShuffling_ = controller->isShuffling();
    shuffleMode_ = controller->shuffleMode();
    updateRepeatSegment();
    updateShuffleSegment();
}

void LXTrackSequencingControlsToolbarItem::validate() {
    if (library_ == nullptr)
        return;
    const std::shared_ptr<LXPlayerController> controller = library_->playerController();
    // Comparing with the copy keeps an unchanged controller from redrawing the segment at every
    // validation.
    if (controller->isShuffling() != isShuffling_ || controller->shuffleMode() != shuffleMode_) {
        isShuffling_ = controller->isShuffling();
        shuffleMode_ = controller->shuffleMode();
        updateShuffleSegment();
    }
    if (controller->repeatMode() != repeatMode_) {
        repeatMode_ = controller->repeatMode();
        updateRepeatSegment();
    }
}

void LXTrackSequencingControlsToolbarItem::updateShuffleSegment() {
    // control_ is a QPointer, so it turns nullptr once the control is destroyed, and updates after
    // that do nothing.
    if (control_ == nullptr)
        return;
    control_->setSelected(isShuffling_, shuffleSegment);
    const char *toolTip = "Shuffle Off";
    // While shuffling is off the mode is not shown; the tip says off whatever shuffleMode_ holds.
    if (isShuffling_) {
        switch (shuffleMode_) {
        case LXPlayerShuffleMode::byTrack: toolTip = "Shuffling by Track"; break;
        case LXPlayerShuffleMode::byAlbum: toolTip = "Shuffling by Album"; break;
        case LXPlayerShuffleMode::byArtist: toolTip = "Shuffling by Artist"; break;
        }
    }
    control_->setToolTip(foundation::Bundle::localizedString(toolTip), shuffleSegment);
}

void LXTrackSequencingControlsToolbarItem::updateRepeatSegment() {
    showRepeatMode(repeatMode_);
}

// Draws a mode without storing it. This lets segmentedControlAction show the new mode while
// repeatMode_ still holds the old one.
void LXTrackSequencingControlsToolbarItem::showRepeatMode(LXPlayerRepeatMode mode) {
    if (control_ == nullptr)
        return;
    // Only "one" changes the image, to repeat.1. Off and all share the plain repeat image and
    // differ only in whether the segment is selected.
    const char *image = "repeat";
    const char *toolTip = "Repeat Off";
    switch (mode) {
    case LXPlayerRepeatMode::off: break;
    case LXPlayerRepeatMode::one:
        image = "repeat.1";
        toolTip = "Repeating One Track";
        break;
    case LXPlayerRepeatMode::all: toolTip = "Repeating All Tracks"; break;
    }
    control_->setSelected(mode != LXPlayerRepeatMode::off, repeatSegment);
    control_->setImage(largeSymbol(image), repeatSegment);
    control_->setToolTip(foundation::Bundle::localizedString(toolTip), repeatSegment);
}

void LXTrackSequencingControlsToolbarItem::segmentedControlAction(appkit::Object *) {
    if (library_ == nullptr || control_ == nullptr)
        return;
    const std::shared_ptr<LXPlayerController> controller = library_->playerController();
    // The selected segment is taken as the one the click hit.
    switch (control_->selectedSegment()) {
    case shuffleSegment:
        // The control toggled the segment itself; the tool tip follows at the next validation.
        controller->setShuffling(!controller->isShuffling());
        controller->setPlaySequenceNeedsUpdating(true);
        break;
    case repeatSegment: {
        LXPlayerRepeatMode next = LXPlayerRepeatMode::off;
        // The click steps the mode off → all → one → off.
        switch (controller->repeatMode()) {
        case LXPlayerRepeatMode::off: next = LXPlayerRepeatMode::all; break;
        case LXPlayerRepeatMode::all: next = LXPlayerRepeatMode::one; break;
        case LXPlayerRepeatMode::one: next = LXPlayerRepeatMode::off; break;
        }
        controller->setRepeatMode(next);
        controller->setPlaySequenceNeedsUpdating(true);
        // The item's copy stays as it was, so the next validation shows the same again.
        showRepeatMode(next);
        break;
    }
    default: break;
    }
}

void registerTrackSequencingControlsToolbarItem(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXTrackSequencingControlsToolbarItem",
                           [] { return std::make_shared<LXTrackSequencingControlsToolbarItem>(); });
}
