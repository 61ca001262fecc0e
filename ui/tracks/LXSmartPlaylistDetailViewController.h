#pragma once

#include "ui/tracks/LXTrackTableControllerBase.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace appkit {
class InterfaceRegistry;
}

class LXSingleSmartPlaylistLibrary;

// The tracks of one smart playlist, in the playlist browser's detail: the smart playlist's tracks that pass
// the window's filter, in the window's smart-playlist track sort order, with the track table's columns,
// cells and commands. The smart playlist is the represented object (its rowid; anything else shows none).
//
// Its smart-playlist library is replaced and cleared on the snapshot queue, in the order of the changes, so
// that a clear is never undone by an earlier change's late block; the snapshot queue and the main thread
// read it through a copy taken under a mutex. Made with std::make_shared by the playlist browser, which sets
// the library before the view loads.
class LXSmartPlaylistDetailViewController : public LXTrackTableControllerBase {
public:
    static constexpr const char *className = "LXSmartPlaylistDetailViewController";

    LXSmartPlaylistDetailViewController();

    void setRepresentedObject(foundation::Value value) override;
    // The smart-playlist library stored last (on the snapshot queue), or none.
    std::shared_ptr<LXSingleSmartPlaylistLibrary> smartPlaylistLibrary() const;

    void viewDidLoad() override;
    void libraryFilterDidChange() override;
    void sortOrderDidChange() override;
    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;

protected:
    std::vector<std::int64_t> snapshotTracks(LXLibrary &library) override;
    LXTrackSortOrder librarySortOrder(LXLibrary &library) const override;
    void setLibrarySortOrder(LXLibrary &library, const LXTrackSortOrder &order) override;
    const std::string &sortOrderChangedNotification() const override;
    void sortTracksByPlaylistOrder() override;
    std::shared_ptr<LXTrackSource> trackSourceStartingAt(std::int64_t track) override;

private:
    struct Holder {
        mutable std::mutex mutex;
        std::shared_ptr<LXSingleSmartPlaylistLibrary> library;
    };

    // Reloads once the library's group has finished (the smart-playlist library's rebuild among it).
    void reloadWhenLibraryIsIdle();
    void smartPlaylistDidChange(const foundation::Notification &notification);
    std::optional<std::int64_t> smartPlaylist() const { return representedObject().asInt64(); }

    const std::shared_ptr<Holder> holder_ = std::make_shared<Holder>();
    foundation::ObserverToken smartPlaylistObservation_;
};

// Registers the controller under its class name and its table under its interface name.
void registerSmartPlaylistDetailViewController(appkit::InterfaceRegistry &registry);
