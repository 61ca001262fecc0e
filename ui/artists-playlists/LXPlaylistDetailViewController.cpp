/*
 * Shows one playlist's entries in a track table, reading each row's values from the library's
 * database without making painting wait. Choosing a playlist builds an LXSinglePlaylistLibrary on
 * the snapshot queue. Each reloadSnapshot reads the entry ids there and applies them to the data
 * source, whose cells take their values from the shared cache. Rows missing from the cache are
 * collected by requestRow and read in one batch through queueRowRead, which redraws the cells once
 * the values arrive. Library changes drop deleted entries from the cache, re-read the entries
 * whose tracks were updated, and reload while keeping the selection and scroll position. Player
 * notifications redraw only the affected now-playing cells. Many steps wait on the library's
 * dispatch group, so they run after the database work already queued there.
 */
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"

#include "app/LXAppDelegate.h"
#include "app/LXLibraryViewController.h"

#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNames.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSinglePlaylistLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TableCellView.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <set>

namespace {

using vantordb::Database;

// Default settings for one table column: the identifier names both the column and its cell view,
// followed by the header title, the initial width and whether the column starts hidden.
struct ColumnDescription {
    const char *identifier;
    const char *title;
    double width;
    bool hidden;
};

// The columns a playlist shows until the user's own choice is restored.
const std::vector<ColumnDescription> &defaultColumns() {
    // Built once on first use, so the returned reference stays valid for the life of the program.
    // The vector's order is the order in which loadView adds the columns.
    static const std::vector<ColumnDescription> columns{
        {LXIsPlayingTrackTableColumn, "", 22, false},
        {LXTitleTrackTableColumn, "Title", 200, false},
        {LXArtistNameTrackTableColumn, "Artist", 150, false},
        {LXAlbumTitleTrackTableColumn, "Album", 150, false},
        {LXTrackTrackTableColumn, "Track", 60, true},
        {LXDiscTrackTableColumn, "Disc", 60, true},
        {LXDurationTrackTableColumn, "Time", 60, false},
        {LXGenreNameTrackTableColumn, "Genre", 100, true},
        {LXComposerNameTrackTableColumn, "Composer", 120, true},
        {LXFormatNameTrackTableColumn, "Kind", 80, true},
        {LXDateAddedTrackTableColumn, "Date Added", 100, true},
        {LXFirstPlayedTrackTableColumn, "First Played", 100, true},
        {LXLastPlayedTrackTableColumn, "Last Played", 100, true},
        {LXPlayCountTrackTableColumn, "Plays", 50, true},
        {LXLastSkippedTrackTableColumn, "Last Skipped", 100, true},
        {LXSkipCountTrackTableColumn, "Skips", 50, true},
        {LXRatingTrackTableColumn, "Rating", 80, true},
        {LXReleaseDateTrackTableColumn, "Release Date", 100, true},
    };
    return columns;
}

// Every name gets a leading comma, so the result can follow "url" directly in a select list:
// {"title","artist"} gives ",title,artist", and an empty list gives an empty string.
std::string joined(const std::vector<std::string> &names) {
    std::string text;
    for (const std::string &name : names)
        text += "," + name;
    return text;
}

// Reads the rows of the entries into the cache, as one job on the library's queue in its group, counting
// the rows read. `done`, when given, runs on that queue afterwards with the entries whose rows were stored and
// those whose rows were read but not stored (a removal from the cache ran meanwhile); both are empty after a
// failure, which leaves the rows out of the cache: they are asked for again when drawn.
void queueRowRead(vantordb::DatabaseQueue &queue, const std::shared_ptr<dispatch::DispatchGroup> &group,
                  std::shared_ptr<LXPlaylistDetailViewController::Cache> cache, foundation::UUID key,
                  std::shared_ptr<std::atomic<std::size_t>> rowsRead, std::vector<std::int64_t> entries,
                  std::function<void(std::vector<std::int64_t> stored, std::vector<std::int64_t> dropped)> done = {}) {
    // An empty batch queues no job, so `done` is not called for it.
    if (entries.empty())
        return;
    using Cache = LXPlaylistDetailViewController::Cache;
    using Outcome = std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>;
    // Queued in the group, so a notify on that group runs only after this read and its completion
    // have finished.
    queue.async(
        group, dispatch::DispatchQoS::default_,
        [cache, key, rowsRead, entries = std::move(entries)](Database &db) {
            Outcome outcome;
            // The generation is taken before any row is read; setValue gets it with each row, and
            // a row comes back unstored when the cache's generation has moved since.
            const Cache::Generation generation = cache->generation();
            db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
                statement.bindArray(entries, 1);
                // A row is counted as soon as it arrives, before the checks below, so rows that
                // get skipped are counted as well.
                while (std::optional<vantordb::Row> row = statement.nextRow()) {
                    ++*rowsRead;
                    LXTrackTableRow values = row->values();
                    const auto id = values.find("id");
                    // A row with no integer id is skipped and goes into neither list, so the
                    // caller neither redraws it nor asks for it again.
                    if (values.empty() || id == values.end() || !id->second.integer())
                        continue;
                    const std::int64_t entry = *id->second.integer();
                    (cache->setValue(std::move(values), entry, generation) ? outcome.first : outcome.second)
                        .push_back(entry);
                }
            });
            return outcome;
        },
        [done = std::move(done)](const foundation::Result<Outcome> &result) {
            // On failure, `done` gets two empty lists, which lets a caller clear its bookkeeping
            // without redrawing anything.
            if (result.isFailure())
                oslog::Logger::defaultLog().error("Error retrieving tracks for playlist entries: %{public}@",
                                                  result.error());
            if (done)
                result.isFailure() ? done({}, {}) : done(result.get().first, result.get().second);
        });
}

} // namespace

// Creates the snapshot queue that setRepresentedObject and reloadSnapshot queue their work on, and
// the row cache shared with the jobs on the library's queue. It then binds menu and key actions to
// member functions.
LXPlaylistDetailViewController::LXPlaylistDetailViewController()
    : appkit::ViewController("LXPlaylistDetailViewController"),
      queue_(dispatch::DispatchQueue::create(
          foundation::Bundle::identifierWithSuffix("PlaylistDetailViewController.SnapshotQueue"),
          dispatch::DispatchQoS::userInitiated)),
      cache_(Cache::create()) {
    // Maps each selector to the member function that takes the sender. The handlers capture the
    // raw `this`, so they are valid only while the controller lives.
    const std::vector<std::pair<const char *, void (LXPlaylistDetailViewController::*)(appkit::Object *)>> actions{
        {"playDefault:", &LXPlaylistDetailViewController::playDefault},
        {"playSelection:", &LXPlaylistDetailViewController::playSelection},
        {"selectNowPlaying:", &LXPlaylistDetailViewController::selectNowPlaying},
        {"createPlaylistWithSelection:", &LXPlaylistDetailViewController::createPlaylistWithSelection},
        {"addSelectionToPlaylist:", &LXPlaylistDetailViewController::addSelectionToPlaylist},
        {"playTrackContextualAction:", &LXPlaylistDetailViewController::playTrackContextualAction},
        {"addTrackToPlaylistContextualAction:", &LXPlaylistDetailViewController::addTrackToPlaylistContextualAction},
        {"editTrackMetadataContextualAction:", &LXPlaylistDetailViewController::editTrackMetadataContextualAction},
        {"reloadTrackMetadataContextualAction:", &LXPlaylistDetailViewController::reloadTrackMetadataContextualAction},
        {"showTrackInFinderContextualAction:", &LXPlaylistDetailViewController::showTrackInFinderContextualAction},
        {"deleteTrackContextualAction:", &LXPlaylistDetailViewController::deleteTrackContextualAction},
    };
    // Each pair is copied into its own handler, which calls the stored member function through the
    // pointer.
    for (const auto &[selector, method] : actions)
        setActionHandler(selector, [this, method](appkit::Object *sender) { (this->*method)(sender); });
    // These actions act on the whole selection and ignore the sender.
    setActionHandler("delete:", [this](appkit::Object *) { removeSelectedPlaylistEntries(); });
    setActionHandler("editMetadata:", [this](appkit::Object *) { editSelectedTrackMetadata(); });
    setActionHandler("reloadMetadata:", [this](appkit::Object *) { reloadSelectedTrackMetadata(); });
    // Arrow keys are forwarded as seek actions, sent with no explicit target and with this
    // controller as the sender.
    setActionHandler("moveLeft:", [this](appkit::Object *) {
        appkit::Application::shared().sendAction("seekBackward:", nullptr, this);
    });
    setActionHandler("moveRight:", [this](appkit::Object *) {
        appkit::Application::shared().sendAction("seekForward:", nullptr, this);
    });
}

LXPlaylistDetailViewController::~LXPlaylistDetailViewController() = default;

void LXPlaylistDetailViewController::registerInterface(appkit::InterfaceRegistry &registry) {
    // The registered factory makes the controller inside a shared_ptr, which weakSelf needs for
    // shared_from_this.
    registry.registerClass("LXPlaylistDetailViewController",
                           [] { return std::make_shared<LXPlaylistDetailViewController>(); });
}

// Works only while some shared_ptr owns the controller; the weak pointer lets queued blocks find
// out whether the controller is still alive.
std::weak_ptr<LXPlaylistDetailViewController> LXPlaylistDetailViewController::weakSelf() {
    return std::static_pointer_cast<LXPlaylistDetailViewController>(shared_from_this());
}

appkit::TableView *LXPlaylistDetailViewController::tableView() const {
    return tableView_;
}

std::shared_ptr<LXSinglePlaylistLibrary> LXPlaylistDetailViewController::playlistLibrary() const {
    // The copy is made under the lock, so the caller keeps that library alive even if another call
    // replaces it right after.
    std::lock_guard guard(playlistLibraryMutex_);
    return playlistLibrary_;
}

void LXPlaylistDetailViewController::setPlaylistLibrary(std::shared_ptr<LXSinglePlaylistLibrary> library) {
    // Declared before the guard, so it is destroyed after the guard unlocks: the old library's
    // destructor runs outside the lock.
    std::shared_ptr<LXSinglePlaylistLibrary> previous;
    std::lock_guard guard(playlistLibraryMutex_);
    previous = std::exchange(playlistLibrary_, std::move(library));
}

std::optional<std::int64_t> LXPlaylistDetailViewController::playlist() const {
    // The playlist id is the represented object read as an int64; the result is empty when no
    // playlist is set.
    return representedObject().asInt64();
}

void LXPlaylistDetailViewController::loadView() {
    // The table is built in code instead of loaded from a nib, which is why awakeFromNib is called
    // by hand once every column and cell factory is in place.
    auto *table = new LXTrackTableView;
    table->setAllowsMultipleSelection(true);
    for (const ColumnDescription &description : defaultColumns()) {
        auto column = appkit::TableColumn::make(description.identifier);
        column->setTitle(description.title);
        column->setWidth(description.width);
        column->setHidden(description.hidden);
        table->addTableColumn(column);
        // Each column's identifier is copied into the factory, so the factory makes the cell type
        // that matches its column.
        table->registerCellView(description.identifier, [identifier = std::string(description.identifier)] {
            return makeTrackTableCellView(identifier);
        });
    }
    table->awakeFromNib();
    tableView_ = table;
    setView(table);
}

void LXPlaylistDetailViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    // Column layout is autosaved only when the grandparent's view is loaded and its window has an
    // identifier. A window "main", for example, gives the name "main-playlist-detail". Otherwise
    // the layout is not saved.
    const std::shared_ptr<appkit::ViewController> parent = this->parent();
    const std::shared_ptr<appkit::ViewController> grandparent = parent ? parent->parent() : nullptr;
    if (grandparent && grandparent->isViewLoaded()) {
        if (appkit::Window *window = grandparent->window(); window != nullptr && !window->identifier().empty()) {
            const std::string name = window->identifier() + "-playlist-detail";
            tableView_->setAutosaveTableColumns(true);
            tableView_->setAutosaveName(name);
            tableView_->updateColumnMenuStates();
        }
    }
    // The track context menu is set only when the grandparent is the library view controller.
    if (auto content = std::dynamic_pointer_cast<LXLibraryViewController>(grandparent))
        tableView_->setMenu(content->trackActionsContextMenu());
    tableView_->setDelegate(this);
    // A double-clicked row plays the playlist from its entry, as Return does.
    tableView_->setDoubleAction("playSelection:");
    // Needs the table's columns from loadView. The statements are queued on the database queue, in
    // the library's group, before the first snapshot or row read is asked for.
    prepareStatements();
    makeDataSource();
    tableView_->registerForDraggedTypes({LXPlaylistEntryPasteboardType(), LXTrackPasteboardType(),
                                         LXTracksPasteboardType(), appkit::PasteboardTypes::fileURL});
    std::weak_ptr<LXPlaylistDetailViewController> weak = weakSelf();
    // After the first load, the entries that the playlist library reports as selected are read
    // synchronously on the database queue, then selected and scrolled into view.
    reloadSnapshot(false, [weak] {
        const std::shared_ptr<LXPlaylistDetailViewController> self = weak.lock();
        if (!self)
            return;
        const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = self->playlistLibrary();
        if (!playlistLibrary)
            return;
        std::vector<std::int64_t> entries;
        self->library_->databaseQueue()->sync(
            [&](Database &db) { playlistLibrary->selectedPlaylistEntries(entries, db); });
        self->selectPlaylistEntries(entries, true);
    });
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    libraryChangedObservation_ =
        center.addObserver(LXLibraryChanged(), library_.get(), [weak](const foundation::Notification &notification) {
            if (const auto self = weak.lock())
                self->libraryDidChange(notification);
        });
    filterChangedObservation_ =
        center.addObserver(LXLibraryFilterChanged(), library_.get(), [weak](const foundation::Notification &) {
            const auto self = weak.lock();
            if (!self)
                return;
            // A filter change reloads only after the library's group has finished the work queued
            // in it, and only while the view is loaded.
            self->library_->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak] {
                if (const auto self = weak.lock(); self && self->isViewLoaded())
                    self->reloadSnapshot(false);
            });
        });
}

void LXPlaylistDetailViewController::viewWillAppear() {
    appkit::ViewController::viewWillAppear();
    // This view does not sort, so the app's Sort By menu item is disabled while it shows.
    if (LXAppDelegate *delegate = LXAppDelegate::shared()) {
        if (appkit::MenuItem *sortBy = delegate->sortByMenuItem())
            sortBy->setEnabled(false);
    }
    // The player is observed only once across repeated appearances, and not at all when there is
    // no library or player controller.
    if (observesPlayer_ || !library_ || !library_->playerController())
        return;
    observesPlayer_ = true;
    const std::shared_ptr<LXPlayer> &player = library_->playerController()->player();
    std::weak_ptr<LXPlaylistDetailViewController> weak = weakSelf();
    std::weak_ptr<LXPlayer> weakPlayer = player;
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // Both arrive on the player's event queue. Neither the controller nor the player is locked there: the
    // reference taken could be the last one, and either would be destroyed on that thread. The handlers run on
    // the main queue.
    playbackStateObservation_ =
        center.addObserver(LXPlayerPlaybackStateChanged(), player.get(), [weak, weakPlayer](const auto &) {
            dispatch::DispatchQueue::main()->async([weak, weakPlayer] {
                const auto self = weak.lock();
                const std::shared_ptr<LXPlayer> player = self ? weakPlayer.lock() : nullptr;
                const std::optional<LXPlayableItem> item = player ? player->nowPlaying() : std::nullopt;
                // A state change redraws only the is-playing column of the entry being played, and
                // only when that item comes from a playlist.
                if (item && item->containerType.isPlaylistItem())
                    self->reloadCells({item->containerType.playlistEntry()}, {LXIsPlayingTrackTableColumn});
            });
        });
    nowPlayingObservation_ = center.addObserver(LXPlayerNowPlayingChanged(), player.get(),
                                                [weak](const foundation::Notification &notification) {
                                                    dispatch::DispatchQueue::main()->async([weak, notification] {
                                                        if (const auto self = weak.lock())
                                                            self->nowPlayingDidChange(notification);
                                                    });
                                                });
}

void LXPlaylistDetailViewController::setRepresentedObject(foundation::Value value) {
    // Read before the base class replaces the represented object, so it is compared against the
    // playlist shown until now.
    const std::optional<std::int64_t> previous = representedObject().asInt64();
    const std::optional<std::int64_t> next = value.asInt64();
    appkit::ViewController::setRepresentedObject(std::move(value));
    // Clearing drops the playlist library and empties the table on every call, even when no
    // playlist was shown before.
    if (!next) {
        setPlaylistLibrary(nullptr);
        if (isViewLoaded())
            reloadSnapshot(false);
        return;
    }
    // The same playlist again keeps the current library and rows.
    if (previous == next)
        return;
    std::weak_ptr<LXPlaylistDetailViewController> weak = weakSelf();
    std::shared_ptr<LXLibrary> library = library_;
    // The new playlist library is made on the snapshot queue so that every reload queued after this one
    // reads it; its tables are built in the library's group, which the reload waits for.
    queue_->async([weak, library, playlist = *next] {
        auto playlistLibrary = std::make_shared<LXSinglePlaylistLibrary>(library, playlist);
        dispatch::DispatchQueue::main()->async([weak, playlistLibrary, library] {
            const auto self = weak.lock();
            // A later call may have chosen another playlist while this one was being built; the
            // stale library is dropped unused.
            if (!self || self->playlist() != playlistLibrary->playlist)
                return;
            self->setPlaylistLibrary(playlistLibrary);
            // The reload waits for the group, so the tables that the new library queued there are
            // ready before its entries are read.
            library->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak] {
                if (const auto self = weak.lock(); self && self->isViewLoaded())
                    self->reloadSnapshot(false);
            });
        });
    });
}

void LXPlaylistDetailViewController::makeDataSource() {
    // The cell provider runs for each visible cell and ignores the row number: it works from the
    // entry id and the cache alone.
    dataSource_ = std::make_shared<DataSource>(
        *tableView_,
        [this](appkit::TableView &table, appkit::TableColumn &column, int, const std::int64_t &entry) {
            appkit::TableCellView *cell = table.makeViewWithIdentifier(column.identifier(), nullptr);
            if (cell == nullptr)
                return cell;
            // Painting never waits on the library's queue: a row not cached yet is read there and its cells
            // drawn again when it has come.
            const std::optional<Row> values = cache_->value(entry);
            if (!values) {
                requestRow(entry);
                clearTrackTableCell(*cell, column.identifier());
                return cell;
            }
            // An entry counts as playing only when the now-playing item comes from a playlist and
            // is this very entry. The player's state is passed either way.
            bool playing = false;
            KMRAudioPlayerPlaybackState state = KMRAudioPlayerPlaybackState::stopped;
            if (library_ && library_->playerController()) {
                const std::shared_ptr<LXPlayer> &player = library_->playerController()->player();
                const std::optional<LXPlayableItem> item = player->nowPlaying();
                playing = item && item->containerType.isPlaylistItem() && item->containerType.playlistEntry() == entry;
                state = player->playbackState();
            }
            configureTrackTableCell(*cell, column.identifier(), *values, playing, state);
            return cell;
        },
        *this);
}

// Reads the entry ids on the snapshot queue, which waits synchronously on the database queue, and
// builds a single section 0. With no playlist library, the empty snapshot clears the table. The
// data source is held weakly; once it is gone, the snapshot is dropped, and neither `completion`
// nor `beforeReplay` runs.
void LXPlaylistDetailViewController::reloadSnapshot(bool animatingDifferences, std::function<void()> completion,
                                                    std::function<void()> beforeReplay) {
    std::weak_ptr<DataSource> weakSource = dataSource_;
    std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
    std::shared_ptr<vantordb::DatabaseQueue> databaseQueue = library_->databaseQueue();
    queue_->async([weakSource, playlistLibrary, databaseQueue, animatingDifferences, completion = std::move(completion),
                   beforeReplay = std::move(beforeReplay)]() mutable {
        appkit::Snapshot<int, std::int64_t> snapshot;
        if (playlistLibrary) {
            const std::vector<std::int64_t> entries =
                databaseQueue->sync([&](Database &db) { return playlistLibrary->playlistEntries(db); });
            snapshot.appendSections({0});
            snapshot.appendItems(entries);
        }
        if (const std::shared_ptr<DataSource> source = weakSource.lock())
            source->apply(std::move(snapshot), animatingDifferences, std::move(completion), std::move(beforeReplay));
    });
}

// A synchronous fallback to the cache: a miss blocks the caller on the database queue. An entry
// with no track gives an empty Row, while a thrown error gives nullopt.
std::optional<LXPlaylistDetailViewController::Row> LXPlaylistDetailViewController::rowValues(std::int64_t entry) {
    if (std::optional<Row> cached = cache_->value(entry))
        return cached;
    try {
        // Taken before the query, so a cache removal that runs during the read keeps this possibly
        // stale row out of the cache.
        const Cache::Generation generation = cache_->generation();
        std::optional<Row> values = library_->databaseQueue()->sync([&](Database &db) {
            return db.withPreparedStatement(selectTrackForPlaylistEntryIDSQLKey,
                                            [&](vantordb::Statement &statement) -> std::optional<Row> {
                                                statement.bind(entry, 1);
                                                std::optional<vantordb::Row> row = statement.nextRow();
                                                return row ? std::optional<Row>(row->values()) : std::nullopt;
                                            });
        });
        if (!values)
            return Row{};
        // Counted only when a row actually came back.
        ++*rowsRead_;
        cache_->setValue(values, entry, generation);
        return values;
    } catch (...) {
        oslog::Logger::defaultLog().error("Error retrieving track for playlist entry %d: %{public}@", entry,
                                          std::current_exception());
        return std::nullopt;
    }
}

void LXPlaylistDetailViewController::prepareStatements() {
    // Both track selects share these columns: for names {"title","artist"}, the select list
    // becomes "url,title,artist". The single-entry select returns no id. The batch select names
    // playlist_entry.id as "id", which queueRowRead looks up. carray binds a whole id array to one
    // parameter.
    const std::string columns = joined(tableView_->databaseColumnNames());
    const std::vector<std::pair<foundation::UUID, std::string>> statements{
        {selectTrackForPlaylistEntryIDSQLKey,
         "SELECT url" + columns +
             " FROM track JOIN playlist_entry ON track_id = track.id WHERE playlist_entry.id = ?1;"},
        {selectTracksForPlaylistEntryIDsSQLKey,
         "SELECT playlist_entry.id AS id,url" + columns +
             " FROM track JOIN playlist_entry ON track_id = track.id WHERE playlist_entry.id IN carray(?1);"},
        {selectPlaylistEntryIDsForPlaylistIDAndTrackIDsSQLKey,
         "SELECT id FROM playlist_entry WHERE playlist_id = ?1 AND track_id IN carray(?2);"},
    };
    // Prepared as one job in the library's group, so anything waiting on a notify of that group
    // runs after the preparation. A failure is only logged.
    library_->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred, library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [statements](Database &db) {
            for (const auto &[key, sql] : statements)
                db.prepareStatement(sql, key);
            return Database::TransactionCompletion::commit;
        },
        [](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure())
                oslog::Logger::defaultLog().error(
                    "Error preparing playlist detail view controller statements: %{public}@", result.error());
        });
}

void LXPlaylistDetailViewController::rereadEntries(std::vector<std::int64_t> entries) {
    // Re-reads rows into the cache without touching the request or in-flight sets and without
    // redrawing: the caller does the redraw.
    queueRowRead(*library_->databaseQueue(), library_->dispatchGroup(), cache_, selectTracksForPlaylistEntryIDsSQLKey,
                 rowsRead_, std::move(entries));
}

void LXPlaylistDetailViewController::requestRow(std::int64_t entry) {
    // The checks run in order. An entry already being read is ignored. An entry already requested
    // is not added twice. When a batch is already scheduled, the insert has still added the entry,
    // so it joins that batch.
    if (rowsInFlight_.contains(entry) || !requestedRows_.insert(entry).second || rowReadScheduled_)
        return;
    // Paint misses for entries 4, 5 and 9, for example, schedule one block and so one read, with
    // carray [4,5,9].
    rowReadScheduled_ = true;
    // After the paint that asked, so that one read serves every row it missed.
    dispatch::DispatchQueue::main()->async([weak = weakSelf()] {
        if (const auto self = weak.lock())
            self->readRequestedRows();
    });
}

void LXPlaylistDetailViewController::readRequestedRows() {
    // Cleared first, so a request made from here on schedules a new batch instead of being lost.
    rowReadScheduled_ = false;
    std::vector<std::int64_t> entries(requestedRows_.begin(), requestedRows_.end());
    requestedRows_.clear();
    if (entries.empty() || !library_)
        return;
    // Marked in flight until the read's result comes back, so paints in between do not ask for the
    // same rows again.
    rowsInFlight_.insert(entries.begin(), entries.end());
    std::weak_ptr<LXPlaylistDetailViewController> weak = weakSelf();
    queueRowRead(*library_->databaseQueue(), library_->dispatchGroup(), cache_, selectTracksForPlaylistEntryIDsSQLKey,
                 rowsRead_, entries,
                 [weak, entries](std::vector<std::int64_t> stored, std::vector<std::int64_t> dropped) {
                     dispatch::DispatchQueue::main()->async(
                         [weak, entries, stored = std::move(stored), dropped = std::move(dropped)] {
                             const auto self = weak.lock();
                             if (!self)
                                 return;
                             // Every entry of the batch leaves the in-flight set, whatever the
                             // outcome. Entries that were neither stored nor dropped are not
                             // redrawn now.
                             for (std::int64_t entry : entries)
                                 self->rowsInFlight_.erase(entry);
                             self->reloadCells(stored, self->columnIdentifiers());
                             // A dropped row was read before a cache removal took effect, so it is
                             // asked for again to get fresh values.
                             for (std::int64_t entry : dropped)
                                 self->requestRow(entry);
                         });
                 });
}

std::vector<std::string> LXPlaylistDetailViewController::columnIdentifiers() const {
    std::vector<std::string> identifiers;
    if (tableView_) {
        // Includes hidden columns, so a redraw covers every column the table has.
        for (const std::shared_ptr<appkit::TableColumn> &column : tableView_->tableColumns())
            identifiers.push_back(column->identifier());
    }
    return identifiers;
}

void LXPlaylistDetailViewController::libraryDidChange(const foundation::Notification &notification) {
    const std::optional<std::int64_t> shown = playlist();
    const std::optional<LXChangeInfo> changeInfo =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changeInfo) {
        // A notification with no change info is logged only while a playlist is shown.
        if (shown)
            oslog::Logger::defaultLog().error("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    // Once the last entries are deleted, the next ones made take their ids: a deleted entry leaves the cache
    // also while no playlist is shown, or a later entry would be drawn with the deleted one's row.
    const auto entries = changeInfo->find("playlist_entry");
    // Deleted entries leave the cache before the shown-playlist check, for the reason given above.
    if (entries != changeInfo->end()) {
        if (const auto deleted = entries->second.find(Database::RowChangeType::delete_);
            deleted != entries->second.end())
            cache_->removeValues(deleted->second);
        // An updated entry keeps its row: the row holds track columns only, and no write changes the track
        // of an entry (a reorder updates the positions of most of the playlist).
    }
    if (!shown)
        return;
    // Clearing first makes the previous value empty, so if the same id is stored again, setting it
    // back compares empty against the id and builds a fresh playlist library instead of keeping
    // the old one.
    if (LXChangeRemoves(*changeInfo, "playlist", *shown)) {
        // The next playlist made may take the removed one's rowid, and must then be shown as a new one. The change
        // may hold that one too, which the browser may show by now, or the making of the one removed.
        setRepresentedObject(foundation::Value());
        if (library_->databaseQueue()->sync([&](Database &db) { return LXRowIsStored(db, "playlist", *shown); }))
            setRepresentedObject(foundation::Value(*shown));
        return;
    }
    const std::shared_ptr<LXSinglePlaylistLibrary> playlistLibrary = this->playlistLibrary();
    if (!playlistLibrary)
        return;
    // Any change to playlist entries reloads the snapshot; track updates below also force a
    // reload.
    bool reload = entries != changeInfo->end();
    if (const auto tracks = changeInfo->find("track"); tracks != changeInfo->end()) {
        if (const auto updated = tracks->second.find(Database::RowChangeType::update);
            updated != tracks->second.end() && !updated->second.empty()) {
            reload = true;
            std::shared_ptr<Cache> cache = cache_;
            // The library's queue and group, never the library: nothing queued there may keep it alive.
            std::weak_ptr<vantordb::DatabaseQueue> weakQueue = library_->databaseQueue();
            std::shared_ptr<dispatch::DispatchGroup> group = library_->dispatchGroup();
            const foundation::UUID key = selectPlaylistEntryIDsForPlaylistIDAndTrackIDsSQLKey;
            const std::int64_t playlist = playlistLibrary->playlist;
            std::vector<std::int64_t> trackIDs(updated->second.begin(), updated->second.end());
            library_->databaseQueue()->async(
                group, dispatch::DispatchQoS::default_,
                [key, playlist, trackIDs](Database &db) {
                    std::vector<std::int64_t> entries;
                    db.withPreparedStatement(key, [&](vantordb::Statement &statement) {
                        statement.bind(playlist, 1);
                        statement.bindArray(trackIDs, 2);
                        while (std::optional<vantordb::Row> row = statement.nextRow()) {
                            if (const std::optional<std::int64_t> entry = row->databaseValue(0).integer())
                                entries.push_back(*entry);
                        }
                    });
                    return entries;
                },
                [weak = weakSelf(), cache, weakQueue, group, playlist, rowsKey = selectTracksForPlaylistEntryIDsSQLKey,
                 rowsRead = rowsRead_](const foundation::Result<std::vector<std::int64_t>> &result) {
                    if (result.isFailure()) {
                        oslog::Logger::defaultLog().error("Error retrieving track ids for playlist %d: %{public}@",
                                                          playlist, result.error());
                        return;
                    }
                    // The old rows leave the cache before the re-read, so a paint in between asks
                    // for fresh values instead of drawing stale ones.
                    cache->removeValues(result.get());
                    // Queued from inside the job, so that the group stays busy until the re-read has run.
                    // The rows shown are drawn again once their new values are in: nothing else redraws them
                    // when only their tracks changed.
                    if (const std::shared_ptr<vantordb::DatabaseQueue> queue = weakQueue.lock())
                        queueRowRead(*queue, group, cache, rowsKey, rowsRead, result.get(),
                                     [weak](std::vector<std::int64_t> stored, std::vector<std::int64_t>) {
                                         dispatch::DispatchQueue::main()->async([weak, stored = std::move(stored)] {
                                             if (const auto self = weak.lock())
                                                 self->reloadCells(stored, self->columnIdentifiers());
                                         });
                                     });
                });
        }
    }
    // The reload waits on the library's group, so the lookup queued above has started its re-read
    // by then.
    if (reload)
        reloadKeepingSelection();
}

// The selected entries and the top row are taken right before the new rows replace the old ones, in the same
// turn, not when the reload starts: a selection or a scroll made while the rows are read stands.
void LXPlaylistDetailViewController::reloadKeepingSelection() {
    // Waits until the library's group is idle. The Kept struct is shared between the two
    // callbacks: beforeReplay fills it just before the rows are replaced, and completion applies
    // it.
    std::weak_ptr<LXPlaylistDetailViewController> weak = weakSelf();
    library_->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak] {
        const auto self = weak.lock();
        if (!self || !self->isViewLoaded())
            return;
        struct Kept {
            std::vector<std::int64_t> selected;
            std::optional<ScrollAnchor> anchor;
        };
        const auto kept = std::make_shared<Kept>();
        self->reloadSnapshot(
            false,
            [weak, kept] {
                const auto self = weak.lock();
                if (!self)
                    return;
                // An empty kept selection is not applied, so the table's own selection after the
                // replacement stands.
                if (!kept->selected.empty())
                    self->selectPlaylistEntries(kept->selected, false);
                if (kept->anchor)
                    self->restoreScrollAnchor(*kept->anchor);
            },
            [weak, kept] {
                if (const auto self = weak.lock(); self && self->isViewLoaded()) {
                    kept->selected = self->selectedEntries();
                    kept->anchor = self->scrollAnchor();
                }
            });
    });
}

// Finds the top visible row's entry and how far the visible top lies below that row's top. Visible
// top 430 with the row's top at 400, for example, gives an offset of 30.
std::optional<LXPlaylistDetailViewController::ScrollAnchor> LXPlaylistDetailViewController::scrollAnchor() const {
    if (!tableView_ || !dataSource_)
        return std::nullopt;
    const QRect visible = tableView_->visibleRect();
    const appkit::IndexSet rows = tableView_->rowsInRect(visible);
    if (rows.empty())
        return std::nullopt;
    const std::optional<std::int64_t> entry = entryOfRow(*rows.begin());
    if (!entry)
        return std::nullopt;
    return ScrollAnchor{*entry, visible.top() - tableView_->rectOfRow(*rows.begin()).top()};
}

void LXPlaylistDetailViewController::restoreScrollAnchor(const ScrollAnchor &anchor) {
    if (!tableView_ || !dataSource_)
        return;
    // The same entry's new row top plus the offset becomes the scroll value: a top of 200 with
    // offset 30 gives 230. The value is clamped at 0, and an entry no longer shown leaves the
    // scroll as it is.
    if (const std::optional<int> row = dataSource_->row(anchor.entry))
        tableView_->verticalScrollBar()->setValue(std::max(0, tableView_->rectOfRow(*row).top() + anchor.offset));
}

// Entries not in the current snapshot are skipped, so the set can be smaller than the input.
appkit::IndexSet LXPlaylistDetailViewController::rowsOfEntries(const std::vector<std::int64_t> &entries) const {
    appkit::IndexSet rows;
    for (std::int64_t entry : entries) {
        if (const std::optional<int> row = dataSource_->row(entry))
            rows.insert(*row);
    }
    return rows;
}

void LXPlaylistDetailViewController::reloadCells(const std::vector<std::int64_t> &entries,
                                                 const std::vector<std::string> &columns) {
    if (!tableView_ || !dataSource_)
        return;
    const appkit::IndexSet rows = rowsOfEntries(entries);
    appkit::IndexSet columnIndexes;
    for (const std::string &identifier : columns) {
        // Identifiers the table does not know give a negative index and are skipped. Nothing is
        // reloaded when either set ends up empty.
        if (const int column = tableView_->columnWithIdentifier(identifier); column >= 0)
            columnIndexes.insert(column);
    }
    if (!rows.empty() && !columnIndexes.empty())
        tableView_->reloadDataForRowIndexes(rows, columnIndexes);
}

void LXPlaylistDetailViewController::nowPlayingDidChange(const foundation::Notification &notification) {
    std::vector<std::int64_t> entries;
    if (notification.userInfo) {
        // Both the new and the previous item are collected, so the entry that stops playing is
        // redrawn too. Items not taken from a playlist are ignored.
        for (const std::string &key : {LXNowPlayingKey(), LXPreviouslyPlayingKey()}) {
            const auto found = notification.userInfo->find(key);
            if (found == notification.userInfo->end())
                continue;
            if (const auto item = found->second.asObject<const LXPlayableItem>();
                item && item->containerType.isPlaylistItem())
                entries.push_back(item->containerType.playlistEntry());
        }
    }
    if (entries.empty())
        return;
    // The re-read is queued in the library's group, so the redraw below, which waits on that
    // group, draws the new values.
    rereadEntries(entries);
    std::weak_ptr<LXPlaylistDetailViewController> weak = weakSelf();
    library_->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak, entries] {
        if (const auto self = weak.lock())
            self->reloadCells(entries, LXTrackTableColumnIdentifiersAffectedByNowPlayingChanges());
    });
}

std::optional<std::int64_t> LXPlaylistDetailViewController::entryOfRow(int row) const {
    // A negative row, such as one meaning no row, gives nullopt instead of reaching the data
    // source.
    return dataSource_ && row >= 0 ? dataSource_->itemIdentifier(row) : std::nullopt;
}

std::vector<std::int64_t> LXPlaylistDetailViewController::selectedEntries() const {
    std::vector<std::int64_t> entries;
    if (!tableView_)
        return entries;
    // Rows with no entry in the data source are left out.
    for (int row : tableView_->selectedRowIndexes()) {
        if (const std::optional<std::int64_t> entry = entryOfRow(row))
            entries.push_back(*entry);
    }
    return entries;
}

void LXPlaylistDetailViewController::selectPlaylistEntries(const std::vector<std::int64_t> &entries,
                                                           bool scrollToSelection) {
    if (!tableView_ || !dataSource_)
        return;
    // Entries not shown are dropped, so when none are shown, the empty set clears the selection.
    const appkit::IndexSet rows = rowsOfEntries(entries);
    // Selecting the rows already selected does nothing, including no scroll.
    if (rows == tableView_->selectedRowIndexes())
        return;
    // The second argument is false, so the new rows replace the selection instead of extending it.
    tableView_->selectRowIndexes(rows, false);
    if (scrollToSelection && !rows.empty())
        tableView_->scrollRowToVisible(*rows.begin());
}
