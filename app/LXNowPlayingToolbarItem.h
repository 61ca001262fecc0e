#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/ToolbarItem.h"

#include <QPointer>

#include <memory>

// The toolbar item whose button opens the now-playing popover ("displayNowPlaying:" up the responder chain,
// to the library view controller); enabled while the window's player plays or is paused. Main thread only.
class LXNowPlayingToolbarItem : public appkit::ToolbarItem, public LXLibraryClient {
public:
    static constexpr const char *identifier = "LXNowPlayingToolbarItemIdentifier";

    LXNowPlayingToolbarItem();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    appkit::Button *button() const { return button_; }

    void validate() override;

private:
    std::shared_ptr<LXLibrary> library_;
    QPointer<appkit::Button> button_;
};
