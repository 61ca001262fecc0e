#pragma once

#include "ui/albums/LXCollectionView.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"

#include "database/Database.h"

#include "platform/appkit/CollectionViewDelegate.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Result.h"
#include "platform/foundation/UUID.h"

#include <QPointer>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace appkit {
class InterfaceRegistry;
}
namespace dispatch {
class DispatchGroup;
class DispatchQueue;
} // namespace dispatch

class LXPlaylistViewItem;

template <>
struct std::hash<LXPlaylistContainer> {
    std::size_t operator()(const LXPlaylistContainer &container) const noexcept {
        std::size_t seed = std::hash<int>()(static_cast<int>(container.kind));
        seed ^= std::hash<std::int64_t>()(container.id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

// The sidebar of the playlist browser: the library's playlists, then its smart playlists, each in its
// window's sort order under a header, one row each. The list is built on a serial snapshot queue of its own
// from the window library's sorted ids and rebuilt when a playlist or smart playlist changes; rows are
// configured from the process-wide record caches, or load their record on a miss. While the view is shown,
// every change of the selection is posted as LXPlaylistSelectionDidChange (the split view shows the first
// container's detail). Registered as "LXPlaylistViewController"; the library is set before the view loads.
// Main thread only, except where said.
class LXPlaylistViewController : public appkit::ViewController,
                                 public LXLibraryClient,
                                 public LXPlaylistListing,
                                 public LXCollectionViewDelegate,
                                 public appkit::CollectionViewPrefetching {
public:
    enum class Section : int { playlists = 0, smartPlaylists = 1 };
    using DataSource = appkit::DiffableDataSource<Section, LXPlaylistContainer>;
    using Snapshot = appkit::Snapshot<Section, LXPlaylistContainer>;

    static constexpr double rowHeight = 28;
    static constexpr double headerHeight = 32;

    LXPlaylistViewController();
    ~LXPlaylistViewController() override;

    static void registerInterface(appkit::InterfaceRegistry &registry);

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    std::shared_ptr<dispatch::DispatchQueue> queue() const override;
    appkit::CollectionView *collectionView() const override { return collectionView_; }
    LXCollectionView *listView() const { return collectionView_; }
    const std::shared_ptr<DataSource> &dataSource() const { return dataSource_; }
    // Entered before the first snapshot and left once it is applied.
    const std::shared_ptr<dispatch::DispatchGroup> &group() const;

    void selectPlaylistContainer(const LXPlaylistContainer &container, bool animated, bool scroll) override;
    void newPlaylist(appkit::Object *sender) override;
    void newSmartPlaylist(appkit::Object *sender) override;

    // Rebuilds the list on the snapshot queue; the completion runs there once the snapshot is applied.
    void reloadSnapshot(bool animatingDifferences, std::function<void()> completion = {});
    void libraryDidChange(const foundation::Notification &notification);

    // The selected containers in display order.
    std::vector<LXPlaylistContainer> selectedContainers();

    // Rows that a create command has just made, selected after the next rebuild for a library change.
    std::optional<std::int64_t> insertedPlaylist() const { return insertedPlaylist_; }
    void setInsertedPlaylist(std::optional<std::int64_t> id) { insertedPlaylist_ = id; }
    std::optional<std::int64_t> insertedSmartPlaylist() const { return insertedSmartPlaylist_; }
    void setInsertedSmartPlaylist(std::optional<std::int64_t> id) { insertedSmartPlaylist_ = id; }

    // The menu commands.
    bool validateMenuItem(appkit::MenuItem &item) override;
    void playDefault(appkit::Object *sender);
    void playSelection(appkit::Object *sender);
    void selectNowPlaying(appkit::Object *sender);
    // Removes the selected playlists and smart playlists, after asking unless the user said not to; from the
    // contextual menu, the clicked one or the selection it is in.
    void deleteSelection();
    // Shows the smart-playlist editor for the first selected smart playlist (or the clicked one).
    void editSmartPlaylist();
    bool isSmartPlaylistSelected() const;
    // There is a row to play.
    bool canPlayDefault() const;
    bool canPlaySelection() const;
    // The window's player plays a playlist's entry.
    bool canSelectNowPlaying() const;

    // The collection view's questions.
    std::optional<appkit::IndexPath> typeSelect(LXCollectionView &view, const std::string &string) override;
    void doubleClickedItem(LXCollectionView &view, const appkit::IndexPath &path) override;
    std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &view,
                                              const std::optional<appkit::IndexPath> &path) override;

    void prefetchItems(appkit::CollectionView &view, const std::vector<appkit::IndexPath> &paths) override;

    // Drags: a playlist carries the tracks of its own entries that pass the filter; tracks dropped on a
    // playlist are appended to it.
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

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void viewWillDisappear() override;

private:
    struct Shared;

    std::weak_ptr<LXPlaylistViewController> weakSelf();
    void prepareStatements();
    void configureCollectionView();
    // The contextual menu of the items: new playlist and smart playlist, play, edit smart playlist, remove.
    std::shared_ptr<appkit::Menu> makeContextMenu();
    void configureDataSource();
    std::shared_ptr<appkit::CollectionViewItem> makeItem(appkit::CollectionView &view, const appkit::IndexPath &path,
                                                         const LXPlaylistContainer &container);
    appkit::CollectionViewElement *makeHeader(appkit::CollectionView &view, const std::string &kind,
                                              const appkit::IndexPath &path);
    void loadRecord(const std::shared_ptr<LXPlaylistViewItem> &item, const LXPlaylistContainer &container);
    void refreshCachedRecords(const std::vector<std::int64_t> &playlists,
                              const std::vector<std::int64_t> &smartPlaylists);
    void postSelectionDidChange();
    void reselectFirstSelection();
    void selectInsertedContainers();
    // The item a contextual menu is open over, when it lies outside the selection: the menu's commands act on
    // it alone, as in every browser; otherwise they act on the selection.
    std::optional<appkit::IndexPath> clickedOutsideSelection() const;
    std::vector<LXPlaylistContainer> targetContainers();
    std::optional<LXPlaylistContainer> firstTargetContainer() const;
    // Clears the selection afterwards unless told to keep it (a clicked item outside it was removed).
    void remove(const std::vector<LXPlaylistContainer> &containers, bool keepSelection);
    // From a create transaction's completion, on any queue.
    void presentTransactionError(std::exception_ptr error);
    static std::function<void(const foundation::Result<vantordb::Database::TransactionCompletion> &)>
    presentingFailure(std::weak_ptr<LXPlaylistViewController> weak);
    void play(const LXPlaylistContainer &container);

    const foundation::UUID selectPlaylistTitleLikeSQLKey;
    const foundation::UUID selectSmartPlaylistTitleLikeSQLKey;

    std::shared_ptr<LXLibrary> library_;
    QPointer<LXCollectionView> collectionView_;
    std::shared_ptr<DataSource> dataSource_;
    std::shared_ptr<Shared> shared_;
    foundation::ObserverToken observation_;
    foundation::ObserverToken libraryChangedObservation_;
    std::optional<std::int64_t> insertedPlaylist_;
    std::optional<std::int64_t> insertedSmartPlaylist_;
};
