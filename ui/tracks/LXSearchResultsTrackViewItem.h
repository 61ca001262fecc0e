#pragma once

#include "ui/tracks/LXSearchResultContainer.h"

#include "ui/albums/LXCollectionViewItem.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/CycleTimer.h"
#include "platform/appkit/TextField.h"

#include <QPointer>

#include <optional>
#include <string>

// One track of the search results: a small artwork square at the leading edge (a dashed rounded outline
// while the track has no artwork, the thumbnails in turn every 5 seconds when it has several), the title,
// and below it the artist and the album joined by " - ". Each configure restarts the cycle, so an item never
// shows an earlier result's thumbnails. Main thread only.
class LXSearchResultsTrackViewItem : public LXCollectionViewItem {
public:
    static constexpr const char *identifier = "LXSearchResultsTrackViewItem";
    // The square: corner radius, outline and dash pattern in points.
    static constexpr double artCornerRadius = 3;
    static constexpr double artOutlineWidth = 1.5;

    LXSearchResultsTrackViewItem();
    ~LXSearchResultsTrackViewItem() override;

    appkit::TextField *secondaryTextField() const { return secondaryTextField_; }
    appkit::ArtworkView *artView() const { return artView_; }
    // The thumbnail shown, by its index in the configured result; none for the placeholder.
    std::optional<std::size_t> shownThumbnail() const { return shownThumbnail_; }
    bool isCycling() const { return cycle_.isCycling(); }

    void viewDidLoad() override;
    void viewDidLayout() override;
    void prepareForReuse() override;
    void setSelected(bool selected) override;

    // Shows the result; none empties both lines and shows the placeholder.
    virtual void configure(const std::optional<LXTrackSearchResult> &result);
    // The lines' colours for the selection and the results' focus.
    void updateSelectionColors();

private:
    void setLineColors(bool selected);

    QPointer<appkit::TextField> secondaryTextField_;
    QPointer<appkit::ArtworkView> artView_;
    appkit::CycleTimer cycle_{"LXSearchResultsTrackViewItem.cycle"};
    std::optional<std::size_t> shownThumbnail_;
};
