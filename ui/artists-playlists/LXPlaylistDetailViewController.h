#pragma once

#include "ui/tracks/LXTrackTableCells.h"
#include "ui/tracks/LXTrackTableView.h"

#include "app/LXLibraryBrowsers.h"
#include "app/LXLibraryClient.h"
#include "app/LXPlayableCommands.h"

#include "library/LXCache.h"

#include "database/Database.h"

#include "platform/appkit/TableDiffableDataSource.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class LXLibrary;
class LXSinglePlaylistLibrary;

namespace appkit {
class InterfaceRegistry;
class Pasteboard;
} // namespace appkit

// The entries of one ordinary playlist as a track table, in the playlist browser's detail pane: one row per
// playlist entry (keyed by the entry's id, so a track that stands twice has two rows), in playlist order,
// never sorted. The represented object is the shown playlist's id (an integer) or null.
//
// Snapshots are built and applied on the controller's serial queue; rows are read lazily through a row
// cache keyed by entry id, and painting never waits for them: a row not cached is read on the library's
// queue and its cells are drawn again when it arrives. Every write goes to the collection's queue and the
// table follows through the library's change notification, never by changing itself. Commands read the selection from
// the table itself (the data source's ids of the selected rows) and hand the writes that read the playlist's selection
// table to the collection only after the selection writes queued before them. Main thread, except where a member says
// otherwise.
class LXPlaylistDetailViewController : public appkit::ViewController,
                                       public LXLibraryClient,
                                       public LXTrackTableViewDelegate,
                                       public LXPlayableCommands,
                                       public LXPlaylistDetail {
public:
    using Row = LXTrackTableRow;
    using Cache = LXCache<std::int64_t, Row>;

    // The table's data source: the rows, and the drags out of and drops onto the table. A drag keeps the
    // dragged rows' entry ids from the drag's start; a drop of this table's rows moves those entries as
    // one block before the entry shown at the drop row, a drop of tracks from elsewhere inserts them there,
    // and files from another application are imported (not added to the playlist).
    class DataSource : public appkit::TableDiffableDataSource<int, std::int64_t> {
    public:
        DataSource(appkit::TableView &table, CellProvider provider, LXPlaylistDetailViewController &controller);

        std::optional<appkit::PasteboardItem> pasteboardWriterForRow(appkit::TableView &table, int row) override;
        void draggingSessionWillBegin(appkit::TableView &table, appkit::DraggingSession &session, QPointF screenPoint,
                                      const appkit::IndexSet &rows) override;
        appkit::DragOperation validateDrop(appkit::TableView &table, const appkit::DraggingInfo &info, int proposedRow,
                                           appkit::TableViewDropOperation proposedOperation) override;
        bool acceptDrop(appkit::TableView &table, const appkit::DraggingInfo &info, int row,
                        appkit::TableViewDropOperation operation) override;

        // The drop itself, by where the drag came from: none (another application), this table, or another
        // view of the application; `row` is the row the drop goes above.
        bool acceptDrop(const appkit::Object *draggingSource, const std::vector<appkit::PasteboardItem> &items,
                        int row);

        // The entries of the rows of the drag in progress, as they were when it began.
        const std::vector<std::int64_t> &draggedEntries() const { return draggedEntries_; }

    private:
        void reorder(std::int64_t playlist, const std::vector<appkit::PasteboardItem> &items, int row);
        void insertTracks(std::int64_t playlist, const std::vector<appkit::PasteboardItem> &items, int row);
        bool importFiles(const std::vector<appkit::PasteboardItem> &items);
        void performDrop(std::function<void(vantordb::Database &)> write);

        LXPlaylistDetailViewController &controller_;
        appkit::TableView *table_;
        std::vector<std::int64_t> draggedEntries_;
    };

    LXPlaylistDetailViewController();
    ~LXPlaylistDetailViewController() override;

    static void registerInterface(appkit::InterfaceRegistry &registry);

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear() override;
    void setRepresentedObject(foundation::Value value) override;

    // LXPlaylistDetail.
    std::shared_ptr<dispatch::DispatchQueue> queue() const override { return queue_; }
    appkit::TableView *tableView() const override;
    LXTrackTableView *trackTableView() const { return tableView_; }
    std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary() const override;
    void selectEntries(const std::vector<std::int64_t> &entries, bool scroll) override {
        selectPlaylistEntries(entries, scroll);
    }
    DataSource *dataSource() const { return dataSource_.get(); }
    const std::shared_ptr<Cache> &cache() const { return cache_; }
    // The rows read from the database into the cache since the controller was made.
    std::size_t rowsRead() const { return rowsRead_->load(); }

    // The shown playlist, when the represented object is one.
    std::optional<std::int64_t> playlist() const;

    // Selects the rows of the entries (entries without a row skipped) unless they are the selection already,
    // and scrolls the first into view when asked.
    virtual void selectPlaylistEntries(const std::vector<std::int64_t> &entries, bool scrollToSelection);
    virtual void removeSelectedPlaylistEntries();
    virtual void editSelectedTrackMetadata();
    virtual void reloadSelectedTrackMetadata();
    virtual void libraryDidChange(const foundation::Notification &notification);
    virtual void nowPlayingDidChange(const foundation::Notification &notification);
    virtual void prepareStatements();
    // Builds the snapshot from the playlist's entries on the snapshot queue and applies it there; the
    // completion runs on the main queue, `beforeReplay` there right before the new rows replace the old ones.
    virtual void reloadSnapshot(bool animatingDifferences, std::function<void()> completion = {},
                                std::function<void()> beforeReplay = {});
    // The entry's row values: cached, else read (and cached when a row came back); empty for an entry
    // without a row; none after an error.
    virtual std::optional<Row> rowValues(std::int64_t entry);

    // The entries of the selected rows, in row order, as the table shows them.
    std::vector<std::int64_t> selectedEntries() const;
    // The entry of the row, when the table shows one there.
    std::optional<std::int64_t> entryOfRow(int row) const;

    // Validation and commands.
    bool validateMenuItem(appkit::MenuItem &item) override;
    bool canPlayDefault() const override;
    bool canPlaySelection() const override;
    bool canSelectNowPlaying() const override;
    bool canCreatePlaylistWithSelection() const;
    bool canAddSelectionToPlaylist() const;
    bool canPlayTrack() const;
    bool canAddTrackToPlaylist() const;
    bool canEditTrackMetadata() const;
    bool canReloadTrackMetadata() const;
    bool canShowTrackInFinder() const;
    bool canDeleteTrack() const;

    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;
    void selectNowPlaying(appkit::Object *sender) override;
    void createPlaylistWithSelection(appkit::Object *sender);
    void addSelectionToPlaylist(appkit::Object *sender);
    void playTrackContextualAction(appkit::Object *sender);
    void addTrackToPlaylistContextualAction(appkit::Object *sender);
    void editTrackMetadataContextualAction(appkit::Object *sender);
    void reloadTrackMetadataContextualAction(appkit::Object *sender);
    void showTrackInFinderContextualAction(appkit::Object *sender);
    void deleteTrackContextualAction(appkit::Object *sender);

    // Table delegate.
    void tableViewSelectionDidChange(appkit::TableView &table) override;
    std::optional<std::string> typeSelectStringForTableColumn(appkit::TableView &table, appkit::TableColumn &column,
                                                              int row) override;
    void tableColumnVisibilityChanged(LXTrackTableView &table, appkit::TableColumn &column) override;

    // The statement keys, fresh for each controller.
    const foundation::UUID selectTrackForPlaylistEntryIDSQLKey;
    const foundation::UUID selectTracksForPlaylistEntryIDsSQLKey;
    const foundation::UUID selectPlaylistEntryIDsForPlaylistIDAndTrackIDsSQLKey;

private:
    // The first visible row's entry and how far the view's top lies below that row's top.
    struct ScrollAnchor {
        std::int64_t entry;
        int offset;
    };

    std::weak_ptr<LXPlaylistDetailViewController> weakSelf();
    void setPlaylistLibrary(std::shared_ptr<LXSinglePlaylistLibrary> library);
    void makeDataSource();
    // Reads the rows of the entries into the cache, as one job on the library's queue in its group.
    void rereadEntries(std::vector<std::int64_t> entries);
    // Asks for the entry's row to be read, with the others asked for before the main queue gets back to it;
    // the cells of the rows that arrive are drawn again.
    void requestRow(std::int64_t entry);
    void readRequestedRows();
    std::vector<std::string> columnIdentifiers() const;
    // Reloads once the library's queued work has run, keeping the selected entries selected and the first
    // visible entry where it was (as far as the rows above it allow), without scrolling to the selection.
    void reloadKeepingSelection();
    std::optional<ScrollAnchor> scrollAnchor() const;
    void restoreScrollAnchor(const ScrollAnchor &anchor);
    // The rows that show the entries (entries without one skipped).
    appkit::IndexSet rowsOfEntries(const std::vector<std::int64_t> &entries) const;
    void reloadCells(const std::vector<std::int64_t> &entries, const std::vector<std::string> &columns);
    // The track of the entry, read on the library's queue while the main thread waits.
    std::optional<std::int64_t> trackOfEntry(std::int64_t entry) const;
    std::optional<std::int64_t> clickedEntry() const;
    bool clickedRowIsSelected() const;
    // Removes the entries from the playlist; the ids were taken before any question was asked.
    void removePlaylistEntries(std::vector<std::int64_t> entries);
    // Runs the transaction on the collection's queue once the selection writes queued before it have run.
    void
    submitCollectionTransaction(std::function<vantordb::Database::TransactionCompletion(vantordb::Database &)> block,
                                std::function<void(const std::exception_ptr &error)> completion = {});
    void openEditor(std::vector<std::int64_t> entries);
    std::string selectedEntriesTracksSQL() const;

    std::shared_ptr<LXLibrary> library_;
    std::shared_ptr<dispatch::DispatchQueue> queue_;
    QPointer<LXTrackTableView> tableView_;
    std::shared_ptr<DataSource> dataSource_;
    std::shared_ptr<Cache> cache_;
    std::shared_ptr<std::atomic<std::size_t>> rowsRead_ = std::make_shared<std::atomic<std::size_t>>(0);
    // The rows that painting missed: asked for and not queued yet, and queued and not arrived yet.
    std::set<std::int64_t> requestedRows_;
    std::set<std::int64_t> rowsInFlight_;
    bool rowReadScheduled_ = false;
    // Replaced on the snapshot queue, read everywhere.
    mutable std::mutex playlistLibraryMutex_;
    std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary_;
    foundation::ObserverToken libraryChangedObservation_;
    foundation::ObserverToken filterChangedObservation_;
    foundation::ObserverToken playbackStateObservation_;
    foundation::ObserverToken nowPlayingObservation_;
    bool observesPlayer_ = false;
};
