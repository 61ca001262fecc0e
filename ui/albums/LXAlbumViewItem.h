#pragma once

#include "ui/albums/LXCollectionViewItem.h"

#include "library/LXAlbumSummary.h"

#include "platform/appkit/CycleTimer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class LXPlayerController;

namespace appkit {
class ArtworkView;
class Button;
class TextField;
} // namespace appkit

// The album grid's item (and the search results' album item): a square of artwork above the album's title
// and artist. A dashed rounded placeholder stands for missing artwork; several thumbnails cycle every 5
// seconds. Under the pointer a play button shows and the artwork, when there is some, dims and blurs; the
// button plays the represented album through the window's player controller. Main thread only.
class LXAlbumViewItem : public LXCollectionViewItem {
public:
    static const std::string &itemIdentifier();
    // The blur of the artwork under the pointer, in points.
    static constexpr double hoverBlurRadius = 2;

    LXAlbumViewItem();

    const std::shared_ptr<LXPlayerController> &playerController() const { return playerController_; }
    void setPlayerController(std::shared_ptr<LXPlayerController> controller) {
        playerController_ = std::move(controller);
    }

    void viewDidLoad() override;
    void viewDidLayout() override;
    void prepareForReuse() override;
    void updateSelectionAppearance() override;
    std::vector<appkit::DraggingImageComponent> draggingImageComponents() override;

    // The summary's title, artist and artwork; none empties both lines and shows the placeholder. Restarts
    // the cycling: an earlier configuration's thumbnails never come back.
    virtual void configure(const std::optional<LXAlbumSummary> &summary);
    // Plays the represented album from its start; nothing without an album id or a player controller.
    void play(appkit::Object *sender);

    appkit::ArtworkView *artView() const { return artView_; }
    appkit::TextField *secondaryTextField() const { return secondaryTextField_; }
    appkit::Button *playButton() const { return playButton_; }
    bool isCycling() const { return timer_.isCycling(); }

protected:
    void mouseEntered(const appkit::Event &event) override;
    void mouseExited(const appkit::Event &event) override;

private:
    void showPlaceholder();

    appkit::ArtworkView *artView_ = nullptr;
    appkit::TextField *secondaryTextField_ = nullptr;
    appkit::Button *playButton_ = nullptr;
    std::shared_ptr<LXPlayerController> playerController_;
    appkit::CycleTimer timer_{"LXAlbumViewItem"};
};
