#pragma once

#include "ui/albums/LXCollectionView.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"
#include "app/LXPlayableCommands.h"

#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/IndexPath.h"
#include "platform/appkit/MenuDelegate.h"
#include "platform/appkit/ViewController.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LXLibrary;

namespace appkit {
class GridLayout;
class Menu;
class MenuItem;
} // namespace appkit

// The artist list: the artists of the window's filtered collection in its
// artist order, one 48-point row each, built on the list's snapshot queue from
// the ids read on the library's queue. Its selection goes out as
// LXArtistViewControllerSelectionDidChange (the artist ids in display order),
// which the split view makes the detail's content. Main thread only, apart from
// what runs on the queues.
class LXArtistViewController : public appkit::ViewController,
                               public LXLibraryClient,
                               public LXArtistListing,
                               public LXPlayableCommands,
                               public LXCollectionViewDelegate,
                               public appkit::CollectionViewPrefetching,
                               public appkit::MenuDelegate {
public:
    enum class Section { artists };
    using DataSource = appkit::DiffableDataSource<Section, std::int64_t>;
    using Snapshot = appkit::Snapshot<Section, std::int64_t>;

    static constexpr const char *className = "LXArtistViewController";
    static constexpr double rowHeight = 48;
    static constexpr int addToPlaylistItemTag = 10000;
    static constexpr const char *suppressRemovalAlertsKey = "Suppress Artist Removal Alerts";

    LXArtistViewController();
    ~LXArtistViewController() override;

    static std::shared_ptr<appkit::GridLayout> makeLayout();

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    // LXArtistListing.
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return queue_; }
    appkit::CollectionView *collectionView() const override { return collectionView_; }
    void selectArtists(const std::vector<std::int64_t> &artists, bool animated, bool scroll) override;

    const std::shared_ptr<DataSource> &dataSource() const { return dataSource_; }
    const std::shared_ptr<appkit::Menu> &contextMenu() const { return contextMenu_; }
    const std::shared_ptr<appkit::Menu> &sortBySubmenu() const { return sortBySubmenu_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

    // Builds and applies a snapshot of the sorted artists on the snapshot queue, the reloaded artists' rows
    // configured again in the same replay (each replay costs the main thread the shown snapshot's
    // exchange); the completion runs on the main thread once the list shows it.
    void reloadSnapshot(bool animatingDifferences, std::function<void()> completion = {},
                        std::vector<std::int64_t> reloaded = {});
    virtual void libraryDidChange(const foundation::Notification &notification);
    void postSelectionDidChange();
    void reselectLibrarySelection();

    // The artists of index paths (those without one skipped), in the order given.
    std::vector<std::int64_t> artistsAt(const std::vector<appkit::IndexPath> &paths) const;
    std::vector<std::int64_t> selectedArtists();
    std::optional<appkit::IndexPath> clickedIndexPath() const;
    bool clickedIsSelected();
    // The Sub-select naming the selected artists' filtered tracks ("" for none).
    std::string selectedArtistsTrackIDsSQL();

    // The selection commands.
    bool canPlayDefault() const override;
    bool canPlaySelection() const override;
    bool canSelectNowPlaying() const override;
    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;
    void selectNowPlaying(appkit::Object *sender) override;
    void createPlaylistWithSelection(appkit::Object *sender);
    void addSelectionToPlaylist(appkit::Object *sender);
    void analyzeReplayGain(bool albums);

    // The artist commands.
    bool canReloadMetadata() const;
    bool canPlayArtist() const;
    void deleteSelection(appkit::Object *sender);
    void deleteArtist(appkit::Object *sender);
    void editMetadata(appkit::Object *sender);
    void reloadMetadata(appkit::Object *sender);
    void playArtist(appkit::Object *sender);
    void addArtistToPlaylist(appkit::Object *sender);
    void changeSortDirection(std::optional<bool> ascending);

    bool validateMenuItem(appkit::MenuItem &item) override;
    void menuNeedsUpdate(appkit::Menu &menu) override;

    // LXCollectionViewDelegate.
    std::optional<appkit::IndexPath> typeSelect(LXCollectionView &view, const std::string &text) override;
    void doubleClickedItem(LXCollectionView &view, const appkit::IndexPath &path) override;
    std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &view,
                                              const std::optional<appkit::IndexPath> &path) override;

    // Dragging, dropping and prefetching.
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
    void makeMenus();
    void configureCollectionView();
    std::shared_ptr<appkit::CollectionViewItem> makeItem(appkit::CollectionView &view, const appkit::IndexPath &path,
                                                         std::int64_t artist);
    void removeArtists(std::vector<std::int64_t> artists);
    // After a rebuild for a library change: the rows shown whose artist's name or artwork changed are
    // configured again (rows that survive a rebuild are not made again), once the summaries are read.
    void refreshShownSummaries();
    void reconfigureChangedItems();
    // The artist the clicked item names, or the selection's when the clicked item
    // is selected.
    std::string targetTrackIDsSQL();
    std::optional<std::int64_t> nowPlayingArtist() const;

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
