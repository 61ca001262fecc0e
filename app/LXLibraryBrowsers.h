#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class LXSinglePlaylistLibrary;

namespace appkit {
class CollectionView;
class Object;
class TableView;
} // namespace appkit

namespace dispatch {
class DispatchQueue;
}

// What the library window's content controller (LXLibraryViewController) needs of its four browsers. Each
// browser is registered in appkit::InterfaceRegistry under its class name and adopts LXLibraryClient:
//
// - "LXAlbumAndDetailSplitViewController", "LXArtistAndDetailSplitViewController" and
//   "LXPlaylistAndDetailSplitViewController" are appkit::SplitViewControllers with two items: item 0 the
//   list (LXAlbumListing, LXArtistListing, LXPlaylistListing), item 1 the detail (LXAlbumDetail,
//   LXArtistDetail, and for playlists LXPlaylistDetail or LXSmartPlaylistDetail, whichever the playlist
//   list's selection asks for).
// - "LXTrackViewController" is itself the list (LXTrackListing).
//
// Every list and detail controller prepares its data on a serial queue of its own. The content controller
// makes a selection through that queue and then on the main queue, so that the selection follows whatever
// reload the controller queued before it: the selection operations below run on the main thread, after
// everything queued before them on the controller's queue.

// A controller that prepares its data on a serial queue.
class LXBrowserPane {
public:
    virtual ~LXBrowserPane() = default;
    virtual std::shared_ptr<dispatch::DispatchQueue> queue() const = 0;
};

// The album grid.
class LXAlbumListing : public virtual LXBrowserPane {
public:
    virtual appkit::CollectionView *collectionView() const = 0;
    // Selects the items of the albums, scrolls them into view when asked, and posts the grid's selection
    // notification.
    virtual void selectAlbums(const std::vector<std::int64_t> &albums, bool animated, bool scroll) = 0;
};

// The album detail: the tracks of the selected albums.
class LXAlbumDetail : public virtual LXBrowserPane {
public:
    virtual appkit::CollectionView *collectionView() const = 0;
    virtual void selectTracks(const std::vector<std::int64_t> &tracks, bool animated, bool scroll) = 0;
};

// The track table: selects the rows of the tracks when they differ from its selection, and when asked
// scrolls the first selected row into view.
class LXTrackListing : public virtual LXBrowserPane {
public:
    virtual void selectTracks(const std::vector<std::int64_t> &tracks, bool scroll) = 0;
};

// The artist grid.
class LXArtistListing : public virtual LXBrowserPane {
public:
    virtual appkit::CollectionView *collectionView() const = 0;
    virtual void selectArtists(const std::vector<std::int64_t> &artists, bool animated, bool scroll) = 0;
};

// The artist detail: the tracks of the selected artists.
class LXArtistDetail : public virtual LXBrowserPane {
public:
    virtual appkit::CollectionView *collectionView() const = 0;
    virtual void selectTracks(const std::vector<std::int64_t> &tracks, bool animated, bool scroll) = 0;
};

// An item of the playlist list: a playlist or a smart playlist, by row id.
struct LXPlaylistContainer {
    enum class Kind { playlist, smartPlaylist };
    Kind kind = Kind::playlist;
    std::int64_t id = 0;

    static LXPlaylistContainer playlist(std::int64_t id) { return {Kind::playlist, id}; }
    static LXPlaylistContainer smartPlaylist(std::int64_t id) { return {Kind::smartPlaylist, id}; }
    friend bool operator==(const LXPlaylistContainer &, const LXPlaylistContainer &) = default;
};

// The playlist list. Selecting a playlist makes the browser show an LXPlaylistDetail as its detail, a
// smart playlist an LXSmartPlaylistDetail.
class LXPlaylistListing : public virtual LXBrowserPane {
public:
    virtual appkit::CollectionView *collectionView() const = 0;
    virtual void selectPlaylistContainer(const LXPlaylistContainer &container, bool animated, bool scroll) = 0;
    // The "New Playlist" and "New Smart Playlist" commands, with the sender of the action that asked.
    virtual void newPlaylist(appkit::Object *sender) = 0;
    virtual void newSmartPlaylist(appkit::Object *sender) = 0;
};

// The entries of one playlist.
class LXPlaylistDetail : public virtual LXBrowserPane {
public:
    virtual appkit::TableView *tableView() const = 0;
    // The playlist shown, once the detail has one.
    virtual std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary() const = 0;
    virtual void selectEntries(const std::vector<std::int64_t> &entries, bool scroll) = 0;
};

// The tracks of one smart playlist.
class LXSmartPlaylistDetail : public virtual LXBrowserPane {
public:
    virtual appkit::TableView *tableView() const = 0;
    virtual void selectTracks(const std::vector<std::int64_t> &tracks, bool scroll) = 0;
};
