#pragma once

#include "ui/albums/LXCollectionViewItem.h"

#include "library/LXArtistSummary.h"

#include "platform/appkit/CycleTimer.h"

#include <optional>
#include <string>
#include <vector>

namespace appkit {
class ArtworkView;
}

// The item of one artist in the artist list and the search results: the artist's name beside its artwork in
// a circle (side = the item's height - 8, 4 points from the left edge, centred vertically), cycling through
// several thumbnails every 5 seconds, or a dashed grey circle when there is none. It reads nothing itself:
// the callers configure it with the artist's summary. Main thread only.
class LXArtistViewItem : public LXCollectionViewItem {
public:
    static const std::string &itemIdentifier();

    LXArtistViewItem();

    void viewDidLoad() override;
    void viewDidLayout() override;
    void prepareForReuse() override;
    std::vector<appkit::DraggingImageComponent> draggingImageComponents() override;

    // The summary's name and artwork; none empties the name and shows the placeholder. Restarts the cycling:
    // the thumbnails of an earlier configuration never come back.
    virtual void configure(const std::optional<LXArtistSummary> &summary);

    // The summary configured last; none for an empty row.
    const std::optional<LXArtistSummary> &summary() const { return summary_; }
    appkit::ArtworkView *artView() const { return artView_; }
    // The thumbnail shown, in the order configured; none for the placeholder.
    std::optional<std::size_t> shownThumbnail() const { return shownThumbnail_; }
    bool isCycling() const { return timer_.isCycling(); }

private:
    void showPlaceholder();

    appkit::ArtworkView *artView_ = nullptr;
    appkit::CycleTimer timer_{"LXArtistViewItem"};
    std::optional<std::size_t> shownThumbnail_;
    std::optional<LXArtistSummary> summary_;
};
