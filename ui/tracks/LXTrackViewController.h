#pragma once

#include "app/LXLibraryBrowsers.h"

#include "ui/tracks/LXTrackTableControllerBase.h"

#include <memory>
#include <vector>

namespace appkit {
class InterfaceRegistry;
}

// The track mode of a library window: every track that passes the window's filter, in the window's track
// sort order, in the columns the user chose; one of the library view
// controller's children, made by its class name.
class LXTrackViewController : public LXTrackTableControllerBase, public LXTrackListing {
public:
    static constexpr const char *className = "LXTrackViewController";

    LXTrackViewController();

    // LXBrowserPane and LXTrackListing.
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return snapshotQueue(); }
    void selectTracks(const std::vector<std::int64_t> &tracks, bool scroll) override {
        LXTrackTableControllerBase::selectTracks(tracks, scroll);
    }

    // The columns of the table, in the table's order, with their titles, whether they show at first and
    // their first widths: what their cells typically hold fits, and the title column takes the spare width.
    struct Column {
        const char *identifier;
        const char *title;
        bool shown;
        double width;
    };
    static const std::vector<Column> &columns();
    // The sort key of a column, none for a column that does not sort.
    static std::optional<std::string> sortKey(const std::string &identifier);

protected:
    std::vector<std::int64_t> snapshotTracks(LXLibrary &library) override;
    LXTrackSortOrder librarySortOrder(LXLibrary &library) const override;
    void setLibrarySortOrder(LXLibrary &library, const LXTrackSortOrder &order) override;
    const std::string &sortOrderChangedNotification() const override;
    void sortTracksByPlaylistOrder() override;
};

// Registers the controller under its class name and its view under its interface name.
void registerTrackViewController(appkit::InterfaceRegistry &registry);
