#pragma once

#include "app/LXLibraryClient.h"
#include "app/LXPlayableCommands.h"

#include "library/LXCache.h"
#include "library/LXCollection.h"
#include "library/LXPlayableItem.h"
#include "library/LXTrackSortOrder.h"

#include "database/DatabaseValue.h"

#include "ui/tracks/LXTrackTableCells.h"
#include "ui/tracks/LXTrackTableView.h"

#include "platform/appkit/TableDiffableDataSource.h"
#include "platform/appkit/ViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UUID.h"
#include "platform/log/Logger.h"

#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class LXTrackSource;

namespace appkit {
class MenuItem;
}

// The rows by track id; a row read by the batch statement also holds "id".
using LXTrackTableRowCache = LXCache<std::int64_t, LXTrackTableRow>;

// What the library's track table and the smart-playlist track table share: the snapshot queue, the two row
// statements and the row cache, the cell provider, the selection kept in step with the library's, the change
// handling, the commands on the selection and on the clicked row with their menu validation, the sort
// commands, and the data source with its drags and drops. A subclass names its texts and log levels
// (Parameters) and says where its rows come from, how its sort descriptors map onto the library's order and
// how it plays.
//
// Made with std::make_shared; the library is set before the view loads. The view (its interface) provides
// the table through setTableView. Main thread, apart from what the snapshot queue and the library's queue
// run, which holds the controller only weakly and lets it go on the main queue.
class LXTrackTableControllerBase : public appkit::ViewController,
                                   public LXLibraryClient,
                                   public LXTrackTableViewDelegate,
                                   public LXPlayableCommands {
public:
    struct Parameters {
        // The interface name, and the controller's class name without its prefix (the snapshot queue is the
        // bundle identifier, a dot, this name and ".SnapshotQueue").
        std::string nibName;
        std::string queueName;
        // Appended to the window's identifier for the table's autosave name.
        std::string autosaveSuffix;
        std::string prepareStatementsFailure;
        oslog::Level missingChangeInfoLevel = oslog::Level::fault;
        oslog::Level missingPlaylistLevel = oslog::Level::fault;
        // Whether files dropped from outside the application are imported; without, the table registers
        // for no dragged types and the data source refuses every drop.
        bool acceptsFileDrops = true;
    };

    using DataSourceBase = appkit::TableDiffableDataSource<int, std::int64_t>;
    class DataSource;

    explicit LXTrackTableControllerBase(Parameters parameters);
    ~LXTrackTableControllerBase() override;

    // The statements that read one row and a batch of rows for the SQL columns given.
    static std::string rowStatementSQL(const std::vector<std::string> &columns);
    static std::string rowsStatementSQL(const std::vector<std::string> &columns);

    // LXLibraryClient.
    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    LXTrackTableView *tableView() const { return tableView_; }
    void setTableView(LXTrackTableView *tableView) { tableView_ = tableView; }
    const std::shared_ptr<DataSource> &dataSource() const { return dataSource_; }
    const std::shared_ptr<LXTrackTableRowCache> &cache() const { return cache_; }
    const std::shared_ptr<dispatch::DispatchQueue> &snapshotQueue() const { return queue_; }
    const foundation::UUID &selectTrackForTrackIDSQLKey() const { return selectTrackForTrackIDSQLKey_; }
    const foundation::UUID &selectTracksForTrackIDsSQLKey() const { return selectTracksForTrackIDsSQLKey_; }

    void viewDidLoad() override;
    void viewWillAppear() override;

    // Selects exactly the rows of the tracks (tracks without a row skipped) unless they are the selection
    // already; scrolls the first into view when asked.
    void selectTracks(const std::vector<std::int64_t> &tracks, bool scroll);
    void restoreLibrarySelection();

    void prepareStatements();
    // Rebuilds the rows on the snapshot queue; the tracks given are redrawn from the row cache even where
    // they stay in place. The completion runs on the main queue once the rows are shown.
    void reloadSnapshot(bool animate, std::function<void()> completion = {},
                        std::vector<std::int64_t> reloadedTracks = {});
    // As reloadSnapshot, then selects the rows of the library's selection as it was when the rows were read,
    // unless the table's selection changed since.
    void reloadSnapshotRestoringSelection(std::vector<std::int64_t> reloadedTracks = {});
    // The row of a track: from the cache, else read at once on the library's queue; the empty row for a
    // track that is gone; none after logging a failed read.
    std::optional<LXTrackTableRow> rowValues(std::int64_t track);
    // Reads the rows of the tracks with the batch statement into the cache, on the library's queue.
    void refreshCachedRows(vantordb::Database &db, const std::vector<std::int64_t> &tracks);
    // Stores the rows that the batch statement of the key reads for the tracks, unless the cache dropped
    // something since the read began; for blocks that must not hold the controller.
    static void storeCachedRows(LXTrackTableRowCache &cache, const foundation::UUID &key, vantordb::Database &db,
                                const std::vector<std::int64_t> &tracks);

    // The track of a row and the row of a track in the rows shown.
    std::optional<std::int64_t> trackOfRow(int row) const;
    std::optional<int> rowOfTrack(std::int64_t track) const;

    // Change handling.
    virtual void libraryDidChange(const foundation::Notification &notification);
    virtual void libraryFilterDidChange();
    virtual void sortOrderDidChange();
    void playbackStateDidChange();
    void nowPlayingDidChange(const foundation::Notification &notification);
    void reloadNowPlayingCell(std::int64_t track);
    void reloadNowPlayingCells(const std::vector<std::int64_t> &tracks);

    // The commands' conditions.
    bool canPlayDefault() const override;
    bool canPlaySelection() const override;
    bool canSelectNowPlaying() const override;
    bool canCreatePlaylistWithSelection() const { return hasSelection(); }
    bool canAddSelectionToPlaylist() const { return hasSelection(); }
    bool canAnalyzeReplayGainForSelectedTracks() const { return hasSelection(); }
    bool canAnalyzeReplayGainForSelectedTracksAsAlbum() const;
    bool canAnalyzeReplayGainForAlbumsContainingSelectedTracks() const { return hasSelection(); }
    // Rule A: the clicked row alone, or the one selected row it belongs to.
    bool canPlayTrack() const;
    bool canShowTrackInFinder() const { return canPlayTrack(); }
    // The main menu's counterpart: exactly one row selected.
    bool canShowSelectedTrackInFinder() const;
    // Rule B: some row was clicked.
    bool canAddTrackToPlaylist() const;
    bool canEditTrackMetadata() const { return canAddTrackToPlaylist(); }
    bool canReloadTrackMetadata() const { return canAddTrackToPlaylist(); }
    bool canDeleteTrack() const { return canAddTrackToPlaylist(); }

    // The commands.
    void playDefault(appkit::Object *sender) override;
    void playSelection(appkit::Object *sender) override;
    void selectNowPlaying(appkit::Object *sender) override;
    void deleteSelectedTracks();
    virtual void editSelectedTrackMetadata();
    void reloadSelectedTrackMetadata();
    void createPlaylistWithSelection();
    void addSelectionToPlaylist(appkit::Object *sender);
    void addTrackToPlaylistContextualAction(appkit::Object *sender);
    void playTrackContextualAction();
    void editTrackMetadataContextualAction();
    void reloadTrackMetadataContextualAction();
    void showTrackInFinderContextualAction();
    void showSelectedTrackInFinder();
    void deleteTrackContextualAction();
    void sortTracksBy(const LXTrackSortColumn &column);
    void sortTracks(bool ascending);

    bool validateMenuItem(appkit::MenuItem &item) override;

    // appkit::TableViewDelegate.
    void tableViewSelectionDidChange(appkit::TableView &table) override;
    std::optional<std::string> typeSelectStringForTableColumn(appkit::TableView &table, appkit::TableColumn &column,
                                                              int row) override;
    // LXTrackTableViewDelegate: a column the user shows is filled from fresh reads.
    void tableColumnVisibilityChanged(LXTrackTableView &table, appkit::TableColumn &column) override;

    // The 22 sort actions and their columns, in the menus' order.
    static const std::vector<std::pair<appkit::Selector, LXTrackSortColumn>> &sortActions();
    // The user default that turns the removal alert off.
    static constexpr const char *suppressTrackRemovalAlertsKey = "Suppress Track Removal Alerts";

protected:
    const Parameters &parameters() const { return parameters_; }

    // The ids of the rows, on the snapshot queue.
    virtual std::vector<std::int64_t> snapshotTracks(LXLibrary &library) = 0;
    // The library's order for this table, and storing one.
    virtual LXTrackSortOrder librarySortOrder(LXLibrary &library) const = 0;
    virtual void setLibrarySortOrder(LXLibrary &library, const LXTrackSortOrder &order) = 0;
    // The data source's answer to changed sort descriptors.
    virtual void sortDescriptorsDidChange(appkit::TableView &table, const std::vector<appkit::SortDescriptor> &old);
    // The library's notification that this table's order changed.
    virtual const std::string &sortOrderChangedNotification() const = 0;
    // The editor's source when it edits one selected track: the table's order, starting at it.
    virtual std::shared_ptr<LXTrackSource> trackSourceStartingAt(std::int64_t track);
    // Replaces the library's selection by the tracks of the selected rows.
    virtual void writeSelection(const appkit::IndexSet &rows);
    // The controller that is the window's library view controller when the table is one of its browsers:
    // it gives the table its window, contextual menu and sort menu.
    virtual std::shared_ptr<appkit::ViewController> libraryViewControllerCandidate() const { return parent(); }
    // Registers the actions (a subclass may replace a handler after calling it).
    virtual void registerActions();

    // The validation of the sort items; the subclass' playlist-order item.
    virtual bool validateSortItem(appkit::MenuItem &item);
    virtual void sortTracksByPlaylistOrder() = 0;

    // The window player's item, none without a player.
    std::optional<LXPlayableItem> nowPlaying() const;
    appkit::IndexSet selectedRows() const;
    bool hasSelection() const;
    int clickedRow() const;
    bool selectionContainsClickedRow() const;
    appkit::SortDescriptor descriptorForOrder(const LXTrackSortOrder &order) const;
    // The cell provider: a cell of the column filled from the track's row.
    virtual appkit::TableCellView *makeCell(appkit::TableView &table, appkit::TableColumn &column, std::int64_t track);
    // Logs at the level.
    static void log(oslog::Level level, const char *message);

private:
    void makeDataSource();
    void enqueueSnapshot(bool animate, bool restoreSelection, std::function<void()> completion,
                         std::vector<std::int64_t> reloadedTracks);
    // Reads the rows at positions first to last of the tracks that the cache lacks, on the snapshot queue.
    void readRowsOnScreen(const std::vector<std::int64_t> &tracks, int first, int last);
    static constexpr int typeSelectBatchSize = 1000;
    void readTypeSelectTexts(int row);
    void observePlayer();
    // Runs the block on the main queue with the controller, when it is still there.
    void onMainQueue(std::function<void(LXTrackTableControllerBase &self)> block);
    std::function<void(std::exception_ptr)> errorPresenter();
    // Runs the transaction on the collection's queue once the selection writes queued before have run.
    void performAfterSelectionWrites(LXCollection::TransactionBlock block,
                                     LXCollection::TransactionCompletionHandler completion);
    // Shows the track's file in the file manager.
    void showTrackInFinder(std::int64_t track);
    // Opens the editor on the tracks the list names; a clicked track gets a source of its own.
    void openMetadataEditor(std::string trackIDs, std::optional<std::int64_t> clickedTrack);

    const Parameters parameters_;
    const std::shared_ptr<dispatch::DispatchQueue> queue_;
    // The view goes with its window, while work queued on the library's behalf may still complete.
    QPointer<LXTrackTableView> tableView_;
    std::shared_ptr<LXLibrary> library_;
    const foundation::UUID selectTrackForTrackIDSQLKey_;
    const foundation::UUID selectTracksForTrackIDsSQLKey_;
    const std::shared_ptr<LXTrackTableRowCache> cache_;
    std::shared_ptr<DataSource> dataSource_;
    // The texts type-select matches in the rows it read last (title, artist, album, format), kept while the
    // cache has dropped nothing since the generation.
    using TypeSelectTexts = std::array<std::optional<std::string>, 4>;
    struct TypeSelectRows {
        LXTrackTableRowCache::Generation generation = 0;
        std::unordered_map<std::int64_t, TypeSelectTexts> texts;
    };
    TypeSelectRows typeSelectRows_;
    // The selection changes the table has written, written on the main thread, read on the snapshot queue.
    std::atomic<std::uint64_t> selectionChanges_ = 0;

    // Last, so that they go first: no handler runs once the controller is being taken down.
    std::vector<foundation::ObserverToken> libraryObservations_;
    std::vector<foundation::ObserverToken> playerObservations_;
};

// The table's data source: stores sort changes in the library, writes one "track" item per dragged row,
// gives the dragged rows their images, and imports files dropped from outside the application.
class LXTrackTableControllerBase::DataSource : public LXTrackTableControllerBase::DataSourceBase {
public:
    DataSource(LXTrackTableControllerBase &controller, appkit::TableView &table, CellProvider provider);

    std::shared_ptr<LXLibrary> library() const { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) { library_ = std::move(library); }

    void sortDescriptorsDidChange(appkit::TableView &table,
                                  const std::vector<appkit::SortDescriptor> &oldDescriptors) override;
    std::optional<appkit::PasteboardItem> pasteboardWriterForRow(appkit::TableView &table, int row) override;
    void draggingSessionWillBegin(appkit::TableView &table, appkit::DraggingSession &session, QPointF screenPoint,
                                  const appkit::IndexSet &rows) override;
    appkit::DragOperation validateDrop(appkit::TableView &table, const appkit::DraggingInfo &info, int proposedRow,
                                       appkit::TableViewDropOperation proposedOperation) override;
    bool acceptDrop(appkit::TableView &table, const appkit::DraggingInfo &info, int row,
                    appkit::TableViewDropOperation operation) override;

private:
    appkit::Weak<appkit::Object> controller_;
    LXTrackTableControllerBase *controllerPointer_;
    std::shared_ptr<LXLibrary> library_;
};
