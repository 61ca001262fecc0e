/*
 * Builds the toolbar item that holds a single info button with no target, so the button's action
 * travels the responder chain. validate() enables that button only while the library's player is
 * not stopped.
 */
#include "app/LXNowPlayingToolbarItem.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/foundation/Bundle.h"

LXNowPlayingToolbarItem::LXNowPlayingToolbarItem() : appkit::ToolbarItem(identifier) {
    setLabel(foundation::Bundle::localizedString("Now Playing"));
    setToolTip(foundation::Bundle::localizedString("Show Now Playing Details"));
    button_ = appkit::Button::withImage(appkit::SymbolImages::systemSymbol("info.circle").value_or(appkit::Image()),
                                        nullptr, "displayNowPlaying:");
    setView(button_);
}

void LXNowPlayingToolbarItem::validate() {
    // With no library set yet, the item counts as stopped and the button stays disabled.
    const bool stopped = library_ == nullptr || library_->playerController()->player()->isStopped();
    if (button_ != nullptr)
        button_->setEnabled(!stopped);
}
