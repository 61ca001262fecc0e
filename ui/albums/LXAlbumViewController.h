#pragma once

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"
#include "app/LXPlayableCommands.h"

#include "ui/albums/LXCollectionView.h"

#include "platform/appkit/CollectionViewDelegate.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/MenuDelegate.h"
#include "platform/appkit/ViewController.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Result.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LXLibrary;
struct LXAlbumSummary;

namespace appkit {
class CollectionView;
class GridLayout;
class Menu;
class MenuItem;
} // namespace appkit

// Posted on the main thread with the grid (as an appkit::ViewController) as object whenever its selection
// changes, by the user or by code, and again after every library change: the selected album ids in grid
// order, as an array of integers under LXAlbumIDsKey (empty for no selection).
inline const std::string &LXAlbumViewControllerSelectionDidChange() {
    static const std::string *const name =
        new std::string(foundation::Bundle::identifierWithSuffix("AlbumViewController.selectionDidChange"));
    return *name;
}
inline constexpr const char *LXAlbumIDsKey = "LXAlbumIDsKey";

// The album grid: every album of the window's filtered collection in the window's album order, one tile
// each. Snapshots are built and applied on the grid's serial snapshot queue, each from the album ids read
// synchronously on the library's queue, so that a change reaches the grid as the differences between two
// snapshots; the main thread then replays them. The library must be set before the view loads. Main
// thread only, apart from what runs on the queues.
class LXAlbumViewController : public appkit::ViewController,
                              public LXLibraryClient,
                              public LXAlbumListing,
                              public LXPlayableCommands,
                              public LXCollectionViewDelegate,
                              public appkit::CollectionViewPrefetching,
                              public appkit::MenuDelegate {
public:
    enum class Section { albums };
    using DataSource = appkit::DiffableDataSource<Section, std::int64_t>;
    using Snapshot = appkit::Snapshot<Section, std::int64_t>;

    static constexpr const char *itemIdentifier = "LXAlbumViewItem";
    static constexpr double itemWidth = 168;
    static constexpr double itemHeight = 204;
    // The contextual menu's playlist submenu.
    static constexpr int addToPlaylistItemTag = 10000;
    static constexpr const char *suppressRemovalAlertsKey = "Suppress Album Removal Alerts";

    LXAlbumViewController();
    ~LXAlbumViewController() override;

    // The grid's layout: ⌊width / 168⌋ cells (at least one) sharing each row, 204 points high.
    static std::shared_ptr<appkit::GridLayout> makeLayout();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    // LXAlbumListing.
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return queue_; }
    LXCollectionView *collectionView() const override;
    void selectAlbums(const std::vector<std::int64_t> &albums, bool animated, bool scroll) override;

    const std::shared_ptr<DataSource> &dataSource() const { return dataSource_; }
    const std::shared_ptr<appkit::Menu> &contextMenu() const { return contextMenu_; }
    const std::shared_ptr<appkit::Menu> &sortBySubmenu() const { return sortBySubmenu_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // Builds a snapshot of the sorted albums on the snapshot queue and applies it there; the completion
    // runs on the main thread once the grid shows it.
    void reloadSnapshot(bool animatingDifferences, std::function<void()> completion = {});
    virtual void libraryDidChange(const foundation::Notification &notification);

    // The targets of the album commands, resolved when a command runs: the selected albums (the selection's
    // order), the clicked album, and the clicked album or, when it is selected, the whole selection.
    std::vector<std::int64_t> selectedAlbums();
    std::optional<std::int64_t> clickedAlbum();
    bool hasTargetAlbums();
    bool hasSingleTargetAlbum();

    // The album commands.
    void deleteSelection(appkit::Object *sender);
    void deleteAlbum(appkit::Object *sender);
    void editMetadata(appkit::Object *sender);
    void reloadMetadata(appkit::Object *sender);
    void playAlbum(appkit::Object *sender);
    void addAlbumToPlaylist(appkit::Object *sender);
    void sortAlbumsByArtist(appkit::Object *sender);
    void sortAlbumsByTitle(appkit::Object *sender);
    void sortAlbumsAscending(appkit::Object *sender);
    void sortAlbumsDescending(appkit::Object *sender);

    // LXPlayableCommands and the selection commands.
    bool canPlayDefault() const override;
    bool canPlaySelection() const override;
    bool canSelectNowPlaying() const override;
    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;
    void selectNowPlaying(appkit::Object *sender) override;
    bool canCreatePlaylistWithSelection() const { return canPlaySelection(); }
    bool canAddSelectionToPlaylist() const { return canPlaySelection(); }
    bool canAnalyzeReplayGainForAlbumsContainingSelectedTracks() const { return canPlaySelection(); }
    void createPlaylistWithSelection(appkit::Object *sender);
    void addSelectionToPlaylist(appkit::Object *sender);
    void analyzeReplayGainForAlbumsContainingSelectedTracks(appkit::Object *sender);

    bool validateMenuItem(appkit::MenuItem &item) override;
    void menuNeedsUpdate(appkit::Menu &menu) override;

    // LXCollectionViewDelegate. Type-select: the album for the typed prefix in the current sort column, with
    // the bezel's feedback; a double-click plays the album; the contextual menu only for a click on an item.
    std::optional<appkit::IndexPath> typeSelect(LXCollectionView &view, const std::string &typed) override;
    void doubleClickedItem(LXCollectionView &view, const appkit::IndexPath &path) override;
    std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &view,
                                              const std::optional<appkit::IndexPath> &path) override;

    // The collection view's delegate and prefetching.
    bool canDragItems(appkit::CollectionView &view, const std::set<appkit::IndexPath> &paths,
                      const appkit::Event &event) override;
    std::optional<appkit::PasteboardItem> pasteboardWriterForItem(appkit::CollectionView &view,
                                                                  const appkit::IndexPath &path) override;
    void draggingSessionWillBegin(appkit::CollectionView &view, appkit::DraggingSession &session, QPointF screenPoint,
                                  const std::set<appkit::IndexPath> &paths) override;
    appkit::DragOperation validateDrop(appkit::CollectionView &view, const appkit::DraggingInfo &info,
                                       appkit::IndexPath &proposedPath,
                                       appkit::CollectionViewDropOperation &proposedOperation) override;
    bool acceptDrop(appkit::CollectionView &view, const appkit::DraggingInfo &info, const appkit::IndexPath &path,
                    appkit::CollectionViewDropOperation operation) override;
    void prefetchItems(appkit::CollectionView &view, const std::vector<appkit::IndexPath> &paths) override;

private:
    void registerActions();
    void configureCollectionView();
    void makeMenus();
    std::shared_ptr<appkit::CollectionViewItem> makeItem(appkit::CollectionView &view, const appkit::IndexPath &path,
                                                         std::int64_t album);
    void postSelectionDidChange();
    void scrollSelectionToVisible();
    // Scrolls so that the album's top is the given distance below the top of the visible area.
    void keepOnScreen(std::int64_t album, double offset);
    // A snapshot of the sorted albums that also reloads the given ones, applied on the snapshot queue.
    void applySortedAlbums(bool animatingDifferences, std::vector<std::int64_t> reloaded,
                           std::function<void()> completion);
    void selectLibrarySelection();
    void deleteSelectedAlbums();
    std::vector<std::int64_t> albumsOf(const std::set<appkit::IndexPath> &paths) const;
    // The albums a multi-album command acts on: the clicked one alone when it is not selected, else the
    // selection.
    std::vector<std::int64_t> clickedOrSelectedAlbums();
    void changeSortOrder(std::optional<bool> byArtist, std::optional<bool> ascending);
    std::optional<std::int64_t> nowPlayingAlbum() const;
    void appendToPlaylist(std::int64_t playlist, std::vector<std::int64_t> albums, bool single);
    // Shows the summary in the item, or the placeholder for none.
    void configureItem(appkit::CollectionViewItem &item, const std::optional<LXAlbumSummary> &summary);
    // Loads the albums' summaries into the shared cache on the library's queue, in its group.
    void loadSummaries(std::vector<std::int64_t> albums);
    // Opens the metadata editor on the tracks (a decimal list) as a sheet of the grid.
    void openEditor(const std::string &trackIDs);
    // Runs `then` with the decimal list of the albums' filtered tracks, read on the library's queue behind
    // the rebuilds queued before; the list is what the command acts on, whatever changes afterwards.
    void withFilteredTrackIDs(std::vector<std::int64_t> albums,
                              std::function<void(const foundation::Result<std::string> &)> then);

    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<DataSource> dataSource_;
    std::shared_ptr<dispatch::DispatchQueue> queue_;
    std::shared_ptr<dispatch::DispatchGroup> group_ = dispatch::DispatchGroup::create();
    foundation::ObserverToken observation_;
    std::vector<foundation::ObserverToken> libraryObservations_;
    QPointer<LXCollectionView> collectionView_;
    std::shared_ptr<appkit::Menu> sortBySubmenu_;
    std::shared_ptr<appkit::Menu> contextMenu_;
};
