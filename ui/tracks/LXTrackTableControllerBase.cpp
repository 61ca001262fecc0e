/*
 * Drives a track table. It prepares a one-row SQL statement and a batch statement for the table's
 * database columns on the library's database queue. It builds snapshots of track IDs on its own
 * serial queue and applies them to a data source whose cell provider fills cells from a row cache,
 * reading any missing rows through those statements. Library notifications drop cached rows, read
 * them again and reload the snapshot; player notifications reload the now-playing cells. Selection
 * changes are written to the library and counted, and a reload restores the library's selection
 * only while that count is unchanged.
 */
#include "ui/tracks/LXTrackTableControllerBase.h"

#include "app/LXAppDelegate.h"
#include "app/LXLibraryViewController.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"

#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/TableColumn.h"
#include "platform/appkit/Window.h"
#include "platform/foundation/Bundle.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

using Database = vantordb::Database;
using RowChangeType = Database::RowChangeType;

const oslog::Logger &logger() {
    return oslog::Logger::defaultLog();
}

// Lets the last reference to an object that a queue's block locked go on the main queue, where the
// controller and its views are taken down.
template <typename T>
void releaseOnMainQueue(std::shared_ptr<T> &&object) {
    if (object) {
        // Moving the pointer into the block empties the caller's copy, so the block's reset is the
        // last release unless something else still holds the object.
        dispatch::DispatchQueue::main()->async([object = std::move(object)]() mutable { object.reset(); });
    }
}

// Stores the rows that the batch statement reads for the tracks, unless the cache dropped something since
// the read began.
void storeRows(LXTrackTableRowCache &cache, const foundation::UUID &key, Database &db,
               const std::vector<std::int64_t> &tracks) {
    // Captured before the statement runs and handed to setValue with each row.
    const LXTrackTableRowCache::Generation generation = cache.generation();
    db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
        // The whole ID list is bound to ?1, the carray(?1) parameter of the statement that
        // rowsStatementSQL builds, so one pass returns every track that is found.
        statement.bindArray(tracks, 1);
        statement.results([&](const vantordb::Row &row) {
            LXTrackTableRow values = row.values();
            const auto id = values.find("id");
            // Rows are keyed by their id column; a row without an integer id cannot be stored and
            // is skipped.
            if (id == values.end() || !id->second.integer()) {
                return;
            }
            const std::int64_t track = *id->second.integer();
            cache.setValue(std::move(values), track, generation);
        });
    });
}

// The columns type-select matches, in the order of the controller's TypeSelectTexts.
constexpr std::array<const char *, 4> typeSelectColumns = {"title", "artist_name", "album_title", "format_name"};

// Gives the column's index in typeSelectColumns, for example 2 for "album_title", and -1 for a
// column that type-select does not match.
int typeSelectColumn(const std::string &identifier) {
    for (std::size_t index = 0; index < typeSelectColumns.size(); ++index) {
        if (identifier == typeSelectColumns[index]) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// A missing column, or a value without text, leaves its slot empty.
std::array<std::optional<std::string>, 4> typeSelectTexts(const LXTrackTableRow &row) {
    std::array<std::optional<std::string>, 4> texts;
    for (std::size_t index = 0; index < typeSelectColumns.size(); ++index) {
        const auto value = row.find(typeSelectColumns[index]);
        if (value != row.end() && value->second.text() != nullptr) {
            texts[index] = *value->second.text();
        }
    }
    return texts;
}

// Copies the IDs in the set's own iteration order.
std::vector<std::int64_t> sortedVector(const LXRowIDSet &ids) {
    return {ids.begin(), ids.end()};
}

} // namespace

// The nib name is read from parameters before the move, because the base class is constructed
// first. The queue name reads parameters_, the moved-in copy, which requires parameters_ to be
// declared before queue_.
LXTrackTableControllerBase::LXTrackTableControllerBase(Parameters parameters)
    : appkit::ViewController(parameters.nibName), parameters_(std::move(parameters)),
      queue_(dispatch::DispatchQueue::create(
          foundation::Bundle::identifierWithSuffix(parameters_.queueName + ".SnapshotQueue"),
          dispatch::DispatchQoS::userInitiated)),
      cache_(LXTrackTableRowCache::create()) {
    registerActions();
}

// The blocks in these lists capture this; they are dropped before any other member is destroyed.
LXTrackTableControllerBase::~LXTrackTableControllerBase() {
    playerObservations_.clear();
    libraryObservations_.clear();
}

// For example, columns title and rating give SELECT url,title,rating FROM track WHERE id = ?1;.
// url always comes first, because a cell without a title is named after the file. Column names are
// spliced in unquoted, so they must be valid column names.
std::string LXTrackTableControllerBase::rowStatementSQL(const std::vector<std::string> &columns) {
    std::string sql = "SELECT url";
    for (const std::string &column : columns) {
        sql += "," + column;
    }
    return sql + " FROM track WHERE id = ?1;";
}

// Like rowStatementSQL, but id is added so each result can be matched to its track, and ?1 takes
// an array of IDs through SQLite's carray.
std::string LXTrackTableControllerBase::rowsStatementSQL(const std::vector<std::string> &columns) {
    std::string sql = "SELECT id,url";
    for (const std::string &column : columns) {
        sql += "," + column;
    }
    return sql + " FROM track WHERE id IN carray(?1);";
}

// A fault is logged as a fault; every other level is logged as an error.
void LXTrackTableControllerBase::log(oslog::Level level, const char *message) {
    if (level == oslog::Level::fault) {
        logger().fault(message);
    } else {
        logger().error(message);
    }
}

// MARK: - Life cycle

void LXTrackTableControllerBase::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    // tableView_ and library_ are dereferenced without checks, so both must be set before the view
    // loads.
    LXTrackTableView &table = *tableView_;
    LXLibrary &library = *library_;

    if (const std::shared_ptr<appkit::ViewController> parent = libraryViewControllerCandidate()) {
        // Column autosave is turned on only when the window has an identifier. The autosave name
        // is that identifier followed by parameters_.autosaveSuffix.
        if (appkit::Window *window = parent->window(); window != nullptr && !window->identifier().empty()) {
            const std::string name = window->identifier() + parameters_.autosaveSuffix;
            table.setAutosaveTableColumns(true);
            table.setAutosaveName(name);
            table.updateColumnMenuStates();
        }
    }

    // A restored descriptor that names no sort column would be put back by the data source forever: the
    // library's order takes its place, and the library stays as it is.
    const std::vector<appkit::SortDescriptor> descriptors = table.sortDescriptors();
    // With no restored descriptor, the table takes the library's current order.
    if (descriptors.empty()) {
        table.setSortDescriptors({descriptorForOrder(librarySortOrder(library))});
    } else if (const std::optional<LXTrackSortColumn> column = LXTrackSortColumnFromRawValue(descriptors.front().key)) {
        setLibrarySortOrder(library, {*column, descriptors.front().ascending});
    } else {
        // The descriptors are joined with ", " and wrapped in parentheses for the fault message.
        std::string description;
        for (const appkit::SortDescriptor &descriptor : descriptors) {
            description += (description.empty() ? "" : ", ") + descriptor.description();
        }
        logger().fault("Invalid track sort descriptors: %{public}@", "(" + description + ")");
        table.setSortDescriptors({descriptorForOrder(librarySortOrder(library))});
    }

    // The context menu is set only when the parent is an LXLibraryViewController; any other parent
    // leaves the table without this menu.
    if (auto *libraryViewController = dynamic_cast<LXLibraryViewController *>(libraryViewControllerCandidate().get())) {
        table.setMenu(libraryViewController->trackActionsContextMenu());
    }
    table.setDelegate(this);
    // Double-clicking a row sends playSelection:.
    table.setDoubleAction("playSelection:");

    // The statements are queued first, then the data source whose cell provider reads through them
    // is made, then the first snapshot is requested.
    prepareStatements();
    makeDataSource();
    if (parameters_.acceptsFileDrops) {
        table.registerForDraggedTypes({appkit::PasteboardTypes::fileURL});
    }
    // The first rows come after the view appeared, too late for viewWillAppear to select the library's
    // selection among them.
    reloadSnapshotRestoringSelection();

    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // Each observation accepts only this library as sender, and each block captures this; the
    // lists are emptied in the destructor.
    libraryObservations_.push_back(center.addObserver(
        LXLibraryChanged(), &library, [this](const foundation::Notification &note) { libraryDidChange(note); }));
    libraryObservations_.push_back(center.addObserver(
        LXLibraryFilterChanged(), &library, [this](const foundation::Notification &) { libraryFilterDidChange(); }));
    libraryObservations_.push_back(center.addObserver(
        sortOrderChangedNotification(), &library, [this](const foundation::Notification &) { sortOrderDidChange(); }));
}

void LXTrackTableControllerBase::viewWillAppear() {
    appkit::ViewController::viewWillAppear();
    // Sort By is enabled, with the parent's submenu, only under an LXLibraryViewController parent;
    // otherwise it is disabled.
    if (LXAppDelegate *delegate = LXAppDelegate::shared()) {
        if (appkit::MenuItem *sortBy = delegate->sortByMenuItem()) {
            if (auto *libraryViewController =
                    dynamic_cast<LXLibraryViewController *>(libraryViewControllerCandidate().get())) {
                sortBy->setSubmenu(libraryViewController->trackSortingActionsSubmenu());
                sortBy->setEnabled(true);
            } else {
                sortBy->setEnabled(false);
            }
        }
    }
    // Without a library there is no selection to restore and no player to observe.
    if (library_) {
        restoreLibrarySelection();
        observePlayer();
    }
}

// One registration at a time: a view shown again replaces the observations of its last showing.
void LXTrackTableControllerBase::observePlayer() {
    // Old observations are dropped before new ones are added, so a view shown twice still gets one
    // callback per notification.
    playerObservations_.clear();
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    playerObservations_.push_back(
        center.addObserver(LXPlayerPlaybackStateChanged(), nullptr,
                           [this](const foundation::Notification &) { playbackStateDidChange(); }));
    // Now-playing changes are observed for the library's current player; without a player
    // controller the sender passed is nullptr.
    const LXPlayer *player = library_->playerController() ? library_->playerController()->player().get() : nullptr;
    playerObservations_.push_back(
        center.addObserver(LXPlayerNowPlayingChanged(), player,
                           [this](const foundation::Notification &note) { nowPlayingDidChange(note); }));
}

// MARK: - Rows

void LXTrackTableControllerBase::prepareStatements() {
    // The table's current database columns. prepareStatements runs again when a column is shown,
    // so the statements keep up with the columns.
    const std::vector<std::string> columns = tableView_->databaseColumnNames();
    const std::string one = rowStatementSQL(columns);
    const std::string many = rowsStatementSQL(columns);
    // A deferred transaction joined to the library's dispatch group, so the group notify in
    // libraryDidChange waits for it too. The keys and SQL are copied into the block, which
    // therefore never touches the controller on the database queue.
    library_->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred, library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [one, many, oneKey = selectTrackForTrackIDSQLKey_, manyKey = selectTracksForTrackIDsSQLKey_](Database &db) {
            db.prepareStatement(one, oneKey);
            db.prepareStatement(many, manyKey);
            return Database::TransactionCompletion::commit;
        },
        [failure =
             parameters_.prepareStatementsFailure](const foundation::Result<Database::TransactionCompletion> &result) {
            // A failure is only logged, using the message from the parameters.
            if (result.isFailure()) {
                logger().error(failure, result.error());
            }
        });
}

void LXTrackTableControllerBase::makeDataSource() {
    // The cell provider ignores the row index and builds the cell from the track ID that the
    // snapshot holds at that row.
    dataSource_ =
        std::make_shared<DataSource>(*this, *tableView_,
                                     [this](appkit::TableView &table, appkit::TableColumn &column, int,
                                            const std::int64_t &track) { return makeCell(table, column, track); });
    dataSource_->setLibrary(library_);
}

appkit::TableCellView *LXTrackTableControllerBase::makeCell(appkit::TableView &table, appkit::TableColumn &column,
                                                            std::int64_t track) {
    appkit::TableCellView *cell = table.makeViewWithIdentifier(column.identifier(), this);
    // Null when the table cannot make a view for the column.
    if (cell == nullptr) {
        return nullptr;
    }
    // A failed read clears the cell. A track missing from the database gives an empty row, which
    // shows every column as no value.
    if (const std::optional<LXTrackTableRow> row = rowValues(track)) {
        const std::optional<LXPlayableItem> playing = nowPlaying();
        const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
        // The cell shows the playing symbol only when its track is the one now playing; without a
        // player controller the state passed is stopped.
        configureTrackTableCell(*cell, column.identifier(), *row, playing && playing->track == track,
                                playerController ? playerController->player()->playbackState()
                                                 : KMRAudioPlayerPlaybackState::stopped);
    } else {
        clearTrackTableCell(*cell, column.identifier());
    }
    return cell;
}

// Does not restore the selection, so the given completion runs as passed.
void LXTrackTableControllerBase::reloadSnapshot(bool animate, std::function<void()> completion,
                                                std::vector<std::int64_t> reloadedTracks) {
    enqueueSnapshot(animate, false, std::move(completion), std::move(reloadedTracks));
}

// Never animated and given no completion, because enqueueSnapshot supplies the selection restore
// as the completion.
void LXTrackTableControllerBase::reloadSnapshotRestoringSelection(std::vector<std::int64_t> reloadedTracks) {
    enqueueSnapshot(false, true, {}, std::move(reloadedTracks));
}

void LXTrackTableControllerBase::enqueueSnapshot(bool animate, bool restoreSelection, std::function<void()> completion,
                                                 std::vector<std::int64_t> reloadedTracks) {
    // The rows on screen, by position, when a change of the library's rows reorders a table already laid out:
    // the new rows there are drawn as soon as they are shown. The first rows of a table not yet shown have
    // no place on screen yet.
    std::optional<std::pair<int, int>> visible;
    // For example, a visible rect from y 440 to 879 with rows 22 points high gives rows 20 to 39.
    // An empty rect or a zero row height means nothing is read ahead.
    if (restoreSelection && tableView_ && (tableView_->isVisible() || tableView_->numberOfRows() > 0)) {
        const QRect rect = tableView_->visibleRect();
        const int height = static_cast<int>(tableView_->rowHeight());
        if (!rect.isEmpty() && height > 0) {
            visible = {std::max(0, rect.top() / height), rect.bottom() / height};
        }
    }
    // Held weakly so a queued snapshot does not keep a closed controller alive; the block gives up
    // if the controller is already gone.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    queue_->async([weak, animate, restoreSelection, visible, completion = std::move(completion),
                   reloaded = std::move(reloadedTracks)]() mutable {
        std::shared_ptr<appkit::ViewController> strong = weak.lock();
        if (!strong) {
            return;
        }
        auto &self = static_cast<LXTrackTableControllerBase &>(*strong);
        // The track list is computed here on the snapshot queue, off the main thread.
        const std::vector<std::int64_t> tracks = self.snapshotTracks(*self.library_);
        if (visible) {
            self.readRowsOnScreen(tracks, visible->first, visible->second);
        }
        if (restoreSelection) {
            // The selection is read here, beside the rows, so that the main thread shows them without
            // waiting for the library's queue, which may be rebuilding a list by then. A selection changed
            // in the table after this read stands: its write is queued behind the read.
            const std::uint64_t changes = self.selectionChanges_.load();
            // Replaces any completion passed in; callers that restore the selection pass none.
            completion = [weak, changes, selected = self.library_->selectedTracks()] {
                if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
                    auto &self = static_cast<LXTrackTableControllerBase &>(*strong);
                    // An unchanged count means no selection was made in the table since the read,
                    // so the library's selection is applied and scrolled to.
                    if (self.selectionChanges_.load() == changes) {
                        self.selectTracks(selected, true);
                    }
                }
            };
        }
        appkit::Snapshot<int, std::int64_t> snapshot;
        snapshot.appendSections({0});
        snapshot.appendItems(tracks);
        // Tracks that are no longer shown are passed over by the snapshot itself.
        snapshot.reloadItems(reloaded);
        // Reloaded tracks redraw even when the snapshot keeps them at the same position.
        self.dataSource_->apply(std::move(snapshot), animate, std::move(completion));
        // The block's own strong reference is released on the main queue, so if it is the last one
        // the controller is destroyed there.
        releaseOnMainQueue(std::move(strong));
    });
}

// The cells of a new order would read their rows one by one on the main thread, waiting for the library's
// queue, which may be rebuilding a list by then: the rows on screen that the cache lacks are read here with
// one pass of the batch statement. A failed pass leaves them to the single reads.
void LXTrackTableControllerBase::readRowsOnScreen(const std::vector<std::int64_t> &tracks, int first, int last) {
    std::vector<std::int64_t> missing;
    // The range is clamped to the list: with rows 20 to 39 and 30 tracks, only rows 20 to 29 are
    // checked.
    for (int row = first; row <= last && row < static_cast<int>(tracks.size()); ++row) {
        if (!cache_->value(tracks[static_cast<std::size_t>(row)])) {
            missing.push_back(tracks[static_cast<std::size_t>(row)]);
        }
    }
    if (missing.empty()) {
        return;
    }
    try {
        // Blocks the snapshot queue, not the main thread, until the batch read on the database
        // queue finishes.
        library_->databaseQueue()->sync([&](Database &db) { refreshCachedRows(db, missing); });
    } catch (...) {
        logger().error("Error retrieving the tracks on screen: %{public}@", std::current_exception());
    }
}

std::optional<LXTrackTableRow> LXTrackTableControllerBase::rowValues(std::int64_t track) {
    // A cached row is returned without touching the database.
    if (std::optional<LXTrackTableRow> cached = cache_->value(track)) {
        return cached;
    }
    // Captured before the read so that setValue can refuse a row read across a removal.
    const LXTrackTableRowCache::Generation generation = cache_->generation();
    try {
        std::optional<LXTrackTableRow> row = library_->databaseQueue()->sync([&](Database &db) {
            return db.withPreparedStatement(selectTrackForTrackIDSQLKey_,
                                            [&](vantordb::Statement &statement) -> std::optional<LXTrackTableRow> {
                                                statement.bind(track, 1);
                                                if (std::optional<vantordb::Row> found = statement.nextRow()) {
                                                    return found->values();
                                                }
                                                return std::nullopt;
                                            });
        });
        // A track that is not found gives an empty row that is not cached, so its cell shows no
        // values and the track is looked up again next time.
        if (!row) {
            return LXTrackTableRow{};
        }
        cache_->setValue(*row, track, generation);
        return row;
    } catch (...) {
        // Any exception is logged and returned as nullopt, which makeCell turns into a cleared
        // cell.
        logger().error("Error retrieving track %d: %{public}@", track, std::current_exception());
        return std::nullopt;
    }
}

// Passes straight through to storeRows with the given cache and statement key.
void LXTrackTableControllerBase::storeCachedRows(LXTrackTableRowCache &cache, const foundation::UUID &key, Database &db,
                                                 const std::vector<std::int64_t> &tracks) {
    storeRows(cache, key, db, tracks);
}

void LXTrackTableControllerBase::refreshCachedRows(Database &db, const std::vector<std::int64_t> &tracks) {
    storeRows(*cache_, selectTracksForTrackIDsSQLKey_, db, tracks);
}

std::optional<std::int64_t> LXTrackTableControllerBase::trackOfRow(int row) const {
    // A negative row, or no data source, gives no track.
    return dataSource_ && row >= 0 ? dataSource_->itemIdentifier(row) : std::nullopt;
}

std::optional<int> LXTrackTableControllerBase::rowOfTrack(std::int64_t track) const {
    return dataSource_ ? dataSource_->row(track) : std::nullopt;
}

// MARK: - Selection

std::optional<LXPlayableItem> LXTrackTableControllerBase::nowPlaying() const {
    const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
    return playerController ? playerController->player()->nowPlaying() : std::nullopt;
}

// Tracks that are not in the table are skipped.
void LXTrackTableControllerBase::selectTracks(const std::vector<std::int64_t> &tracks, bool scroll) {
    if (!tableView_) {
        return;
    }
    appkit::IndexSet rows;
    for (const std::int64_t track : tracks) {
        if (const std::optional<int> row = rowOfTrack(track)) {
            rows.insert(*row);
        }
    }
    // An unchanged selection is left alone and is not scrolled to.
    if (rows == tableView_->selectedRowIndexes()) {
        return;
    }
    tableView_->selectRowIndexes(rows, false);
    if (scroll && !rows.empty()) {
        // Scrolls to the first row of the set.
        tableView_->scrollRowToVisible(*rows.begin());
    }
}

void LXTrackTableControllerBase::restoreLibrarySelection() {
    selectTracks(library_->selectedTracks(), true);
}

void LXTrackTableControllerBase::tableViewSelectionDidChange(appkit::TableView &table) {
    writeSelection(table.selectedRowIndexes());
    // Counted once the write is queued, so that a selection read on the library's queue after the count
    // holds it.
    ++selectionChanges_;
}

void LXTrackTableControllerBase::writeSelection(const appkit::IndexSet &rows) {
    // Rows with no track behind them are skipped; the rest go to the library in the order of the
    // row set.
    std::vector<std::int64_t> tracks;
    tracks.reserve(rows.size());
    for (const int row : rows) {
        if (const std::optional<std::int64_t> track = trackOfRow(row)) {
            tracks.push_back(*track);
        }
    }
    library_->selectTracks(std::move(tracks));
}

// MARK: - Change handling

void LXTrackTableControllerBase::onMainQueue(std::function<void(LXTrackTableControllerBase &self)> block) {
    // The controller is captured weakly, so a block queued for a controller that has since closed
    // is dropped.
    dispatch::DispatchQueue::main()->async([weak = weak_from_this(), block = std::move(block)] {
        if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
            block(static_cast<LXTrackTableControllerBase &>(*strong));
        }
    });
}

void LXTrackTableControllerBase::libraryDidChange(const foundation::Notification &notification) {
    // Missing change info is logged at the level given by parameters_.missingChangeInfoLevel.
    const std::optional<LXChangeInfo> changes =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changes) {
        log(parameters_.missingChangeInfoLevel, "Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    // Only changes to the track table matter here.
    const auto trackChanges = changes->find("track");
    if (trackChanges == changes->end()) {
        return;
    }
    const LXTableChanges &changed = trackChanges->second;
    std::vector<std::int64_t> updated;
    std::vector<std::int64_t> reread;
    // Deleted tracks are only removed from the cache; the new snapshot drops their rows.
    if (const auto deleted = changed.find(RowChangeType::delete_); deleted != changed.end()) {
        cache_->removeValues(deleted->second);
    }
    // Updated tracks leave the cache, are read again, and are passed as reloaded items so their
    // cells redraw in place.
    if (const auto found = changed.find(RowChangeType::update); found != changed.end()) {
        cache_->removeValues(found->second);
        updated = sortedVector(found->second);
        reread.insert(reread.end(), updated.begin(), updated.end());
    }
    // Inserted tracks are only read ahead, since the snapshot adds their rows. For example,
    // updated {5, 9} and inserted {12} drop 5 and 9 from the cache, read 5, 9 and 12, and reload 5
    // and 9.
    if (const auto inserted = changed.find(RowChangeType::insert); inserted != changed.end()) {
        reread.insert(reread.end(), inserted->second.begin(), inserted->second.end());
    }
    LXLibrary &library = *library_;
    if (!reread.empty()) {
        // The batch read joins the library's dispatch group and holds the cache through a
        // shared_ptr, not through the controller.
        library.databaseQueue()->async(
            library.dispatchGroup(), dispatch::DispatchQoS::default_,
            [cache = cache_, key = selectTracksForTrackIDsSQLKey_, reread](Database &db) {
                storeRows(*cache, key, db, reread);
            },
            [](const foundation::Result<void> &result) {
                // The rows are read again, one by one, when their cells are drawn.
                if (result.isFailure()) {
                    logger().error("Error refreshing changed tracks: %{public}@", result.error());
                }
            });
    }
    // Runs on the main queue once the group's queued work, including that read, is done, so the
    // reload draws from a refreshed cache.
    library.dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak = weak_from_this(), updated] {
        if (const std::shared_ptr<appkit::ViewController> strong = weak.lock()) {
            static_cast<LXTrackTableControllerBase &>(*strong).reloadSnapshotRestoringSelection(updated);
        }
    });
}

void LXTrackTableControllerBase::libraryFilterDidChange() {
    // A filter change reloads the snapshot and keeps the library's selection.
    reloadSnapshotRestoringSelection();
}

void LXTrackTableControllerBase::sortOrderDidChange() {
    // Handled as a filter change: a new snapshot with the selection restored.
    libraryFilterDidChange();
}

void LXTrackTableControllerBase::playbackStateDidChange() {
    // With nothing playing there is no row to update.
    const std::optional<LXPlayableItem> playing = nowPlaying();
    if (!playing) {
        return;
    }
    // Only the is_playing cell of the playing track is reloaded, on the main queue.
    onMainQueue([track = playing->track](LXTrackTableControllerBase &self) { self.reloadNowPlayingCell(track); });
}

void LXTrackTableControllerBase::nowPlayingDidChange(const foundation::Notification &notification) {
    std::vector<std::int64_t> tracks;
    if (notification.userInfo) {
        // Both the new and the previous item are gathered, so the old row's cells are redrawn
        // along with the new row's. Values that are not LXPlayableItem objects are skipped.
        for (const std::string &key : {LXNowPlayingKey(), LXPreviouslyPlayingKey()}) {
            const auto found = notification.userInfo->find(key);
            if (found == notification.userInfo->end()) {
                continue;
            }
            if (const std::shared_ptr<const LXPlayableItem> item = found->second.asObject<const LXPlayableItem>()) {
                tracks.push_back(item->track);
            }
        }
    }
    if (tracks.empty()) {
        return;
    }
    onMainQueue([tracks = std::move(tracks)](LXTrackTableControllerBase &self) { self.reloadNowPlayingCells(tracks); });
}

// The reloads come late through the main queue: the table may be gone by then, as its window closed.
void LXTrackTableControllerBase::reloadNowPlayingCell(std::int64_t track) {
    if (!tableView_) {
        return;
    }
    const std::optional<int> row = rowOfTrack(track);
    // -1 when the column is hidden or absent, and then nothing is reloaded.
    const int column = tableView_->columnWithIdentifier("is_playing");
    if (!row || column < 0) {
        return;
    }
    tableView_->reloadDataForRowIndexes({*row}, {column});
}

void LXTrackTableControllerBase::reloadNowPlayingCells(const std::vector<std::int64_t> &tracks) {
    if (!tableView_) {
        return;
    }
    appkit::IndexSet rows;
    for (const std::int64_t track : tracks) {
        if (const std::optional<int> row = rowOfTrack(track)) {
            rows.insert(*row);
        }
    }
    appkit::IndexSet columns;
    // Collects every column whose cell depends on the now-playing item, skipping any that is not
    // in the table.
    for (const std::string &identifier : LXTrackTableColumnIdentifiersAffectedByNowPlayingChanges()) {
        if (const int column = tableView_->columnWithIdentifier(identifier); column >= 0) {
            columns.insert(column);
        }
    }
    if (columns.empty() || rows.empty()) {
        return;
    }
    tableView_->reloadDataForRowIndexes(rows, columns);
}

// MARK: - Type-select and columns

std::optional<std::string>
LXTrackTableControllerBase::typeSelectStringForTableColumn(appkit::TableView &, appkit::TableColumn &column, int row) {
    // Columns that type-select does not match get nullopt at once.
    const int index = typeSelectColumn(column.identifier());
    if (index < 0) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> track = trackOfRow(row);
    if (!track) {
        return std::nullopt;
    }
    // The table asks each text column of a row in turn: the row's texts are taken out of the cache once for
    // them, and out of the batch read when they came with one.
    const LXTrackTableRowCache::Generation generation = cache_->generation();
    // A new generation means cached rows were dropped, so all stored texts are dropped too.
    if (typeSelectRows_.generation != generation) {
        typeSelectRows_ = TypeSelectRows{generation, {}};
    }
    auto found = typeSelectRows_.texts.find(*track);
    if (found == typeSelectRows_.texts.end()) {
        // Sources are tried in order: the stored texts, the row cache, a batch read of the
        // following rows, then a single read of this row.
        std::optional<LXTrackTableRow> values = cache_->value(*track);
        if (!values) {
            readTypeSelectTexts(row);
            found = typeSelectRows_.texts.find(*track);
            if (found == typeSelectRows_.texts.end()) {
                values = rowValues(*track);
            }
        }
        if (found == typeSelectRows_.texts.end()) {
            if (!values) {
                return std::nullopt;
            }
            // Stored texts are capped at the batch size by starting over when the store is full.
            if (typeSelectRows_.texts.size() >= typeSelectBatchSize) {
                typeSelectRows_.texts.clear();
            }
            found = typeSelectRows_.texts.insert_or_assign(*track, typeSelectTexts(*values)).first;
        }
    }
    // The text in the column's slot, or nullopt if the row had none.
    return found->second[static_cast<std::size_t>(index)];
}

// Type-select asks row after row, most of them never shown: the texts of the next thousand rows are read
// with one pass of the batch statement rather than a read of each whole row, and kept for the questions that
// follow. A failed pass leaves the rows to the single reads.
void LXTrackTableControllerBase::readTypeSelectTexts(int row) {
    std::vector<std::int64_t> tracks;
    tracks.reserve(typeSelectBatchSize);
    // Collects tracks from the asked row onward, up to the batch size or the end of the table.
    for (int next = row; next < row + typeSelectBatchSize; ++next) {
        const std::optional<std::int64_t> track = trackOfRow(next);
        if (!track) {
            break;
        }
        tracks.push_back(*track);
    }
    std::unordered_map<std::int64_t, TypeSelectTexts> texts;
    texts.reserve(tracks.size());
    try {
        const LXTrackTableRowCache::Generation generation = cache_->generation();
        library_->databaseQueue()->sync([&](Database &db) {
            db.withPreparedStatement(selectTracksForTrackIDsSQLKey_, [&](vantordb::Statement &statement) {
                // The columns by name, as a row's values name them.
                const auto &names = statement.columnNamesAndIndexes();
                const auto columnNamed = [&](const char *name) {
                    const auto found = names.find(std::string_view(name));
                    return found != names.end() ? found->second : -1;
                };
                const int idColumn = columnNamed("id");
                // A type-select column that the statement does not select, such as a hidden one,
                // keeps -1 and is skipped.
                std::array<int, typeSelectColumns.size()> columns{};
                std::transform(typeSelectColumns.begin(), typeSelectColumns.end(), columns.begin(), columnNamed);
                // Without an id column no result could be matched to its track.
                if (idColumn < 0) {
                    return;
                }
                statement.bindArray(tracks, 1);
                statement.results([&](const vantordb::Row &values) {
                    const std::optional<std::int64_t> track = values[std::int64_t{idColumn}].integer();
                    if (!track) {
                        return;
                    }
                    // Creates the track's slots, all empty, on first use.
                    TypeSelectTexts &rowTexts = texts[*track];
                    for (std::size_t index = 0; index < columns.size(); ++index) {
                        if (columns[index] < 0) {
                            continue;
                        }
                        const vantordb::DatabaseValue value = values[std::int64_t{columns[index]}];
                        if (const std::string *text = value.text()) {
                            rowTexts[index] = *text;
                        }
                    }
                });
            });
        });
        // Texts read across a removal may predate the change it announced.
        if (generation == cache_->generation()) {
            // Replaces the stored texts entirely, dropping earlier batches. If the generation
            // moved, the texts are discarded and the caller falls back to a single read.
            typeSelectRows_ = TypeSelectRows{generation, std::move(texts)};
        }
    } catch (...) {
        logger().error("Error retrieving tracks for type-select: %{public}@", std::current_exception());
    }
}

void LXTrackTableControllerBase::tableColumnVisibilityChanged(LXTrackTableView &, appkit::TableColumn &column) {
    // Hiding a column needs nothing, since the statements still read it. A newly shown column
    // needs statements that select it, and the cached rows, which lack it, must be emptied.
    if (!tableView_ || column.isHidden()) {
        return;
    }
    prepareStatements();
    cache_->removeAll();
    const int index = tableView_->columnWithIdentifier(column.identifier());
    if (index < 0) {
        return;
    }
    // Only the visible rows of that column are reloaded; the other rows read fresh values when
    // they are drawn.
    tableView_->reloadDataForRowIndexes(tableView_->rowsInRect(tableView_->visibleRect()), {index});
}
