#pragma once

#include "app/LXLibraryBrowsers.h"

#include "ui/tracks/LXTrackTableControllerBase.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LXSingleSmartPlaylistLibrary;

namespace appkit {
class InterfaceRegistry;
}

// The tracks of one smart playlist in the playlist browser: those that pass the window's filter, in the
// window's smart-playlist track sort order, in the track table's columns and cells, with its commands.
// The browser sets the library, then the smart playlist's rowid as the represented object; any other value
// shows no smart playlist.
//
// The smart-playlist library that keeps the rows is made, replaced and dropped on the snapshot queue, in
// the order of the changes of the represented object, so that a snapshot built after a change sees it and
// an earlier change's library never comes back after a later one. The main thread reads a copy.
//
// As the playlist browser's detail pane it is the shell's LXSmartPlaylistDetail: the window selects the track
// playing in it (Show Now Playing) through its snapshot queue.
class LXSmartPlaylistDetailViewController : public LXTrackTableControllerBase, public LXSmartPlaylistDetail {
public:
    static constexpr const char *className = "LXSmartPlaylistDetailViewController";

    LXSmartPlaylistDetailViewController();
    ~LXSmartPlaylistDetailViewController() override;

    // LXBrowserPane and LXSmartPlaylistDetail. Selecting leaves the library's selection equal to the rows
    // then selected, also when they are the rows that were selected before (the shell has written the
    // tracks it asks for into the library's selection already).
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return snapshotQueue(); }
    LXTrackTableView *tableView() const override { return LXTrackTableControllerBase::tableView(); }
    void selectTracks(const std::vector<std::int64_t> &tracks, bool scroll) override;

    void setRepresentedObject(foundation::Value value) override;
    // The represented smart playlist's rowid, none when the represented object is not one.
    std::optional<std::int64_t> smartPlaylist() const { return representedObject().asInt64(); }
    // The smart-playlist library last stored; any thread.
    std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylistLibrary() const;

    void libraryDidChange(const foundation::Notification &notification) override;
    void libraryFilterDidChange() override;
    void sortOrderDidChange() override;

    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;
    void editSelectedTrackMetadata() override;

    bool validateMenuItem(appkit::MenuItem &item) override;

protected:
    std::vector<std::int64_t> snapshotTracks(LXLibrary &library) override;
    LXTrackSortOrder librarySortOrder(LXLibrary &library) const override;
    void setLibrarySortOrder(LXLibrary &library, const LXTrackSortOrder &order) override;
    void sortDescriptorsDidChange(appkit::TableView &table, const std::vector<appkit::SortDescriptor> &old) override;
    const std::string &sortOrderChangedNotification() const override;
    void writeSelection(const appkit::IndexSet &rows) override;
    bool validateSortItem(appkit::MenuItem &item) override;
    void sortTracksByPlaylistOrder() override;
    std::shared_ptr<appkit::ViewController> libraryViewControllerCandidate() const override;

private:
    // On the snapshot queue only, so that the stores keep the order of the changes.
    void storeSmartPlaylistLibrary(std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylistLibrary);
    // Reloads once the library's group has finished, for a rebuild of the smart playlist's table to be seen.
    void reloadWhenLibraryIsIdle();
    void openSmartPlaylistEditor(std::string trackIDs, std::int64_t smartPlaylist, std::int64_t startingTrack);

    mutable std::mutex smartPlaylistLibraryMutex_;
    std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylistLibrary_;
};

// Registers the controller under its class name and its view, the track table's, under its interface name.
void registerSmartPlaylistDetailViewController(appkit::InterfaceRegistry &registry);
