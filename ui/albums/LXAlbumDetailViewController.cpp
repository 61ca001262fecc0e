/*
 * Shows the tracks of the albums named by the represented object as a sectioned list, one header
 * per album and a summary label above, and keeps the library's track selection in step with the
 * rows. Every rebuild starts in rebuild: an array of ids queues the totals query and the snapshot
 * build on the library's database queue, and each built snapshot is applied on the controller's
 * own queue_. After the apply, kept rows and headers are redrawn and the caller's completion runs.
 * group_ covers the first build, so the first appearance restores the library's selection only
 * once rows exist. Player notifications are observed only between viewWillAppear and
 * viewWillDisappear.
 */
#include "ui/albums/LXAlbumDetailViewController.h"

#include "ui/albums/LXAlbumAlbumHeader.h"
#include "ui/albums/LXAlbumTrackItem.h"

#include "app/LXLibraryViewController.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXTrackSummaryCache.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TextField.h"
#include "platform/dispatch/DispatchPrecondition.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// Both feed the list layout made in configureCollectionView: each track row is 26 tall and each
// album's section header 100.
constexpr double rowHeight = 26;
constexpr double headerHeight = 100;

// Converts the represented object to album ids, keeping their order: [3, 7] gives {3, 7}, while a
// non-array or [3, "x"] gives nothing. An empty array gives an empty vector, not nothing, and
// rebuild treats the two differently.
std::optional<std::vector<std::int64_t>> albumIDs(const foundation::Value &value) {
    const foundation::Array *array = value.asArray();
    if (array == nullptr) {
        return std::nullopt;
    }
    std::vector<std::int64_t> ids;
    ids.reserve(array->size());
    for (const foundation::Value &element : *array) {
        const std::optional<std::int64_t> id = element.asInt64();
        // One element that is not an integer rejects the whole array rather than leaving a partial
        // list.
        if (!id) {
            return std::nullopt;
        }
        ids.push_back(*id);
    }
    return ids;
}

} // namespace

// Creates queue_ at user-initiated QoS as the queue every snapshot apply runs on, and creates
// group_ for the first build, which viewDidLoad enters and viewWillAppear waits on.
LXAlbumDetailViewController::LXAlbumDetailViewController()
    : appkit::ViewController("LXAlbumDetailView"),
      queue_(dispatch::DispatchQueue::create(
          foundation::Bundle::identifierWithSuffix("AlbumDetailViewController.SnapshotQueue"),
          dispatch::DispatchQoS::userInitiated)),
      group_(dispatch::DispatchGroup::create()) {
    registerActions();
}

LXAlbumDetailViewController::~LXAlbumDetailViewController() = default;

// shared_from_this requires the controller to be owned by a shared_ptr, which the registry's
// factory below provides.
std::weak_ptr<LXAlbumDetailViewController> LXAlbumDetailViewController::weakSelf() {
    return std::static_pointer_cast<LXAlbumDetailViewController>(shared_from_this());
}

// The summary label sits above the list; the stretch factor of 1 gives the collection view all the
// height the label leaves.
void LXAlbumDetailViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    textField_ = appkit::TextField::labelWithString("");
    // Level with the rows' leading inset.
    textField_->setContentsMargins(20, 0, 20, 0);
    collectionView_ = new LXCollectionView;
    layout->addWidget(textField_);
    layout->addWidget(collectionView_, 1);
    collectionView_->setDelegate(this);
    setView(view);
}

// The item and header identifiers are registered before makeDataSource, because the data source's
// providers make views from those identifiers. The statements are queued on the library's database
// queue before the first build is queued there.
void LXAlbumDetailViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    prepareStatements();
    configureCollectionView();
    makeDataSource();

    // The context menu comes from the grandparent, normally the split view's parent, and is set
    // only when that grandparent is an LXLibraryViewController.
    if (const std::shared_ptr<appkit::ViewController> parentController = parent()) {
        if (const auto libraryViewController =
                std::dynamic_pointer_cast<LXLibraryViewController>(parentController->parent())) {
            collectionView_->setMenu(libraryViewController->trackActionsContextMenu());
        }
    }

    textField_->setStringValue("");
    // The group is entered before the first build and left in its completion, so viewWillAppear's
    // notify runs only after the first snapshot has been applied or its build has failed.
    group_->enter();
    reloadSnapshot(false, [group = group_] { group->leave(); });

    auto &center = foundation::NotificationCenter::defaultCenter();
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    // Only notifications sent by this controller's library are observed, so library_ must be set
    // by now; the blocks hold the controller weakly.
    libraryObservation_ =
        center.addObserver(LXLibraryChanged(), library_.get(), [weak](const foundation::Notification &notification) {
            if (const auto self = weak.lock()) {
                self->libraryDidChange(notification);
            }
        });
    filterObservation_ = center.addObserver(LXLibraryFilterChanged(), library_.get(),
                                            [weak](const foundation::Notification &notification) {
                                                if (const auto self = weak.lock()) {
                                                    self->libraryFilterDidChange(notification);
                                                }
                                            });
    selectionObservation_ = collectionView_->observeSelection([this] { selectionDidChange(); });
}

// shown_ is set first, so any selection the restore makes is passed on to the library. notify runs
// at once when the first build has already ended, so every appearance restores the library's
// selection.
void LXAlbumDetailViewController::viewWillAppear() {
    appkit::ViewController::viewWillAppear();
    shown_ = true;
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    group_->notify(dispatch::DispatchQueue::main(), [weak] {
        if (const auto self = weak.lock()) {
            self->selectLibrarySelection();
        }
    });

    // Without a player controller no player notifications are observed, and configureItem draws
    // every row as stopped and not playing.
    const std::shared_ptr<LXPlayerController> &playerController = library_->playerController();
    if (!playerController) {
        return;
    }
    auto &center = foundation::NotificationCenter::defaultCenter();
    // The player object's address is the sender the observations filter on.
    const void *player = playerController->player().get();
    // Both arrive on the player's event thread. The controller is locked on the main queue only: a reference
    // taken there could be the last one, and the controller and its views would be destroyed off the main
    // thread.
    const auto onMain = [weak](void (LXAlbumDetailViewController::*handler)(const foundation::Notification &)) {
        return [weak, handler](const foundation::Notification &notification) {
            dispatch::DispatchQueue::main()->async([weak, handler, notification] {
                if (const auto self = weak.lock()) {
                    ((*self).*handler)(notification);
                }
            });
        };
    };
    playbackStateObservation_ = center.addObserver(LXPlayerPlaybackStateChanged(), player,
                                                   onMain(&LXAlbumDetailViewController::playbackStateDidChange));
    nowPlayingObservation_ = center.addObserver(LXPlayerNowPlayingChanged(), player,
                                                onMain(&LXAlbumDetailViewController::nowPlayingDidChange));
}

// Dropping the tokens ends the player observations that viewWillAppear added; the next appearance
// adds them again.
void LXAlbumDetailViewController::viewWillDisappear() {
    appkit::ViewController::viewWillDisappear();
    shown_ = false;
    playbackStateObservation_.reset();
    nowPlayingObservation_.reset();
}

// The previous ids are read before the new value is stored. Setting [4, 9] after [4, 9] does
// nothing, while [9, 4] rebuilds, since order counts. A value that is not an array always
// rebuilds, even after another such value.
void LXAlbumDetailViewController::setRepresentedObject(foundation::Value value) {
    const std::optional<std::vector<std::int64_t>> previous = albumIDs(representedObject());
    appkit::ViewController::setRepresentedObject(std::move(value));
    // Before the view loads the value is only stored; viewDidLoad's first build reads it.
    if (!isViewLoaded()) {
        return;
    }
    const std::optional<std::vector<std::int64_t>> current = albumIDs(representedObject());
    if (previous && current && *previous == *current) {
        return;
    }
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    // After each rebuild started here, the library's selection is restored in the new rows.
    reloadSnapshot(false, [weak] {
        if (const auto self = weak.lock()) {
            self->selectLibrarySelection();
        }
    });
}

std::optional<std::vector<std::int64_t>> LXAlbumDetailViewController::shownAlbums() const {
    return albumIDs(representedObject());
}

// A deferred transaction that commits once the statements are prepared with keys_. keys_ is copied
// into the block, and a failure is only logged.
void LXAlbumDetailViewController::prepareStatements() {
    library_->databaseQueue()->asyncTransaction(
        vantordb::Database::TransactionType::deferred, library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [keys = keys_](vantordb::Database &db) {
            prepareAlbumDetailStatements(db, keys);
            return vantordb::Database::TransactionCompletion::commit;
        },
        [](const foundation::Result<vantordb::Database::TransactionCompletion> &result) {
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error preparing album detail view controller statements: %{public}@",
                                                  result.error());
            }
        });
}

void LXAlbumDetailViewController::configureCollectionView() {
    collectionView_->registerItem(LXAlbumTrackItem::identifier(), [] { return std::make_shared<LXAlbumTrackItem>(); });
    collectionView_->registerSupplementaryView(appkit::collectionElementKindSectionHeader,
                                               LXAlbumAlbumHeader::headerIdentifier(),
                                               [] { return new LXAlbumAlbumHeader; });
    const std::shared_ptr<appkit::GridLayout> layout = appkit::GridLayout::list(rowHeight);
    layout->setItemInsets({0, 20, 0, 20});
    layout->setSectionInsets({10, 0, 10, 0});
    layout->setHeaderHeight(headerHeight);
    collectionView_->setCollectionViewLayout(layout);
    collectionView_->setPrefetchDataSource(this);
    // The collection view accepts dragged file URLs, and the mask allows only copy, as the
    // existing comment explains.
    collectionView_->registerForDraggedTypes({appkit::PasteboardTypes::fileURL});
    // Dragged tracks go to the playlists and other views of the application, never out of it.
    collectionView_->setDraggingSourceOperationMask(appkit::DragOperations::copy, true);
}

// A row is marked as playing only when the player's now-playing track is this row's track; the
// playback state is passed either way.
void LXAlbumDetailViewController::configureItem(LXAlbumTrackItem &item, const std::optional<LXTrackSummary> &summary,
                                                std::int64_t track) {
    std::optional<LXPlayableItem> nowPlaying;
    KMRAudioPlayerPlaybackState state = KMRAudioPlayerPlaybackState::stopped;
    if (const std::shared_ptr<LXPlayerController> &playerController = library_->playerController()) {
        nowPlaying = playerController->player()->nowPlaying();
        state = playerController->player()->playbackState();
    }
    item.configure(summary, nowPlaying && nowPlaying->track == track, state);
}

// Each row's represented object is set to its track id before the summary is looked up.
// loadTrackSummary compares against that id to detect a reused item. A cache miss draws an empty
// row at once and fills it in when the read ends.
void LXAlbumDetailViewController::makeDataSource() {
    dataSource_ = std::make_shared<DataSource>(
        *collectionView_,
        [this](appkit::CollectionView &view, const appkit::IndexPath &path, const std::int64_t &track) {
            const auto item =
                std::static_pointer_cast<LXAlbumTrackItem>(view.makeItem(LXAlbumTrackItem::identifier(), path));
            item->setRepresentedObject(foundation::Value(track));
            const std::optional<LXTrackSummary> summary = LXTrackSummaryCache::shared().cache->value(track);
            if (summary) {
                configureItem(*item, summary, track);
            } else {
                item->configure(std::nullopt, false, KMRAudioPlayerPlaybackState::stopped);
                loadTrackSummary(track, item);
            }
            return item;
        });
    // Only section headers are provided; any other kind gets nullptr. A header whose section
    // identifier cannot be found is returned unconfigured.
    dataSource_->setSupplementaryViewProvider([this](appkit::CollectionView &view, const std::string &kind,
                                                     const appkit::IndexPath &path) -> appkit::CollectionViewElement * {
        if (kind != appkit::collectionElementKindSectionHeader) {
            return nullptr;
        }
        auto *header = static_cast<LXAlbumAlbumHeader *>(
            view.makeSupplementaryView(kind, LXAlbumAlbumHeader::headerIdentifier(), path));
        if (const std::optional<Section> section = dataSource_->sectionIdentifier(path.section)) {
            configureHeader(*header, *section);
        }
        return header;
    });
}

// Recording the summary lets reconfigureHeaders skip headers that already show the current one.
void LXAlbumDetailViewController::configureHeader(LXAlbumAlbumHeader &header, const Section &section) {
    header.setLibrary(library_);
    header.setAlbum(section.album);
    header.configure(section.summary);
    shownSummaries_[section.album] = section.summary;
}

// Passes no updated tracks, so after the apply only the headers are checked again.
void LXAlbumDetailViewController::reloadSnapshot(bool animate, std::function<void()> completion) {
    rebuild(animate, std::move(completion), {});
}

// There are three cases. Nothing (not an array) clears the label and applies an empty snapshot
// with no database query. An empty array clears the label and still builds, with no totals query.
// A non-empty array queries the totals and builds.
void LXAlbumDetailViewController::rebuild(bool animate, std::function<void()> completion,
                                          std::vector<std::int64_t> updatedTracks) {
    const std::optional<std::vector<std::int64_t>> albums = shownAlbums();
    if (!albums || albums->empty()) {
        textField_->setStringValue("");
    }
    if (!albums) {
        // The data source is held weakly, so a queued apply neither keeps it alive nor runs once
        // it is gone.
        queue_->async([dataSource = std::weak_ptr<DataSource>(dataSource_), animate,
                       completion = std::move(completion)]() mutable {
            if (const auto source = dataSource.lock()) {
                source->apply(LXAlbumDetailSnapshot(), animate, std::move(completion));
            }
        });
        return;
    }
    if (!albums->empty()) {
        updateSummaryText(*albums);
    }
    buildSnapshot(*albums, animate, std::move(completion), std::move(updatedTracks));
}

// A failed totals query leaves the label as it was. The text is set on the main queue, and
// textField_ is checked because the view may have been torn down in the meantime.
void LXAlbumDetailViewController::updateSummaryText(std::vector<std::int64_t> albums) {
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [albums = std::move(albums)](vantordb::Database &db) { return albumDetailTotals(db, albums); },
        [weak](const foundation::Result<LXAlbumDetailTotals> &result) {
            if (result.isFailure()) {
                return;
            }
            dispatch::DispatchQueue::main()->async([weak, totals = result.get()] {
                if (const auto self = weak.lock(); self && self->textField_) {
                    self->textField_->setStringValue(albumDetailSummaryLine(totals));
                }
            });
        });
}

// finish is shared so that the failure path and the apply's completion can both reach the one
// block that holds the completion and the updated tracks.
void LXAlbumDetailViewController::buildSnapshot(std::vector<std::int64_t> albums, bool animate,
                                                std::function<void()> completion,
                                                std::vector<std::int64_t> updatedTracks) {
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    auto finish = std::make_shared<std::function<void()>>(
        [weak, completion = std::move(completion), updatedTracks = std::move(updatedTracks)] {
            if (const auto self = weak.lock()) {
                // Rows and headers whose identifiers survive a rebuild are not made again: redraw those
                // whose track or album changed.
                if (!updatedTracks.empty()) {
                    self->reconfigureTrackItems(updatedTracks);
                }
                self->reconfigureHeaders();
            }
            if (completion) {
                completion();
            }
        });
    // The SQL keys, keys_ and the album ids are copied into the block when it is queued; the build
    // runs on the library's database queue inside its dispatch group.
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [tracksOnAlbums = library_->selectTracksOnAlbumsSQLKey,
         thumbnails = library_->selectArtworkThumbnailsForAlbumIDSQLKey, keys = keys_, albums = std::move(albums)](
            vantordb::Database &db) { return buildAlbumDetailSnapshot(db, tracksOnAlbums, thumbnails, keys, albums); },
        [weak, queue = queue_, dataSource = std::weak_ptr<DataSource>(dataSource_), animate,
         finish](const foundation::Result<LXAlbumDetailSnapshot> &result) {
            if (result.isFailure()) {
                // A failed build still ends: whoever waits for it (the first appearance's selection restore)
                // goes on with the list as it was.
                oslog::Logger::defaultLog().error("Error building album detail: %{public}@", result.error());
                dispatch::DispatchQueue::main()->async([finish] { (*finish)(); });
                return;
            }
            // The built snapshot is moved into the block and applied on queue_, the same queue as
            // the empty-snapshot apply in rebuild.
            queue->async([dataSource, animate, finish, snapshot = result.get()]() mutable {
                if (const auto source = dataSource.lock()) {
                    source->apply(std::move(snapshot), animate, [finish] { (*finish)(); });
                }
            });
        });
}

// The headers are walked over the sections of the current model. A section whose header has not
// been made, or whose identifier is missing, is skipped, and a header whose album has no recorded
// summary is always configured.
void LXAlbumDetailViewController::reconfigureHeaders() {
    // A header made again is configured by the provider; one kept across the rebuild shows its old summary.
    // Only those whose summary changed are configured again, so that the others' artwork keeps cycling. A
    // rebuild may still end while the window tears the view down.
    if (!collectionView_) {
        return;
    }
    const int sections = dataSource_->model().sectionCount();
    for (int index = 0; index < sections; ++index) {
        auto *header = dynamic_cast<LXAlbumAlbumHeader *>(
            collectionView_->supplementaryView(appkit::collectionElementKindSectionHeader, {index, 0}));
        const std::optional<Section> section = dataSource_->sectionIdentifier(index);
        if (header == nullptr || !section) {
            continue;
        }
        const auto shown = shownSummaries_.find(section->album);
        if (shown == shownSummaries_.end() || !LXSameArtistAlbumSummary(shown->second, section->summary)) {
            configureHeader(*header, *section);
        }
    }
}

// Reads one track's summary on the library's database queue. A failed read or a missing summary
// leaves the row empty. The item is held weakly, and the row is drawn only if it still shows this
// track.
void LXAlbumDetailViewController::loadTrackSummary(std::int64_t track, const std::shared_ptr<LXAlbumTrackItem> &item) {
    const std::weak_ptr<LXAlbumDetailViewController> weak = weakSelf();
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [key = library_->selectTrackSummaryForTrackIDSQLKey, track](vantordb::Database &db) {
            return trackSummaryForTrack(db, key, track);
        },
        [weak, track, item = std::weak_ptr<LXAlbumTrackItem>(item)](
            const foundation::Result<std::optional<LXTrackSummary>> &result) {
            if (result.isFailure() || !result.get()) {
                return;
            }
            dispatch::DispatchQueue::main()->async([weak, track, item, summary = *result.get()] {
                const auto self = weak.lock();
                const auto shown = item.lock();
                // A reused item shows another track by now.
                if (self && shown && shown->representedObject().asInt64() == track) {
                    self->configureItem(*shown, summary, track);
                }
            });
        });
}

// animate is unused. Ids with no row here are dropped: for {12, 40} with only 12 shown, one path
// is selected. When that set equals the current selection the method returns before setting
// anything, so neither a scroll nor a selection change follows.
void LXAlbumDetailViewController::selectTracks(const std::vector<std::int64_t> &tracks, bool animate, bool scroll) {
    (void)animate;
    dispatch::dispatchPrecondition(dispatch::DispatchPredicate::onQueue(dispatch::DispatchQueue::main()));
    std::set<appkit::IndexPath> paths;
    for (const std::int64_t track : tracks) {
        if (const std::optional<appkit::IndexPath> path = dataSource_->indexPath(track)) {
            paths.insert(*path);
        }
    }
    if (paths == collectionView_->selectionIndexPaths()) {
        return;
    }
    collectionView_->setSelectionIndexPaths(paths);
    if (scroll) {
        collectionView_->scrollToItems(paths, appkit::CollectionViewScrollPosition::centeredVertically);
    }
}

// Scrolls so that the restored rows are centred; no animation.
void LXAlbumDetailViewController::selectLibrarySelection() {
    selectTracks(library_->selectedTracks(), false, true);
}

// Follows the order of the selection's index-path set. Paths that no longer map to a track in the
// data source are skipped.
std::vector<std::int64_t> LXAlbumDetailViewController::selectedTrackIDs() {
    std::vector<std::int64_t> tracks;
    for (const appkit::IndexPath &path : collectionView_->selectionIndexPaths()) {
        if (const std::optional<std::int64_t> track = dataSource_->itemIdentifier(path)) {
            tracks.push_back(*track);
        }
    }
    return tracks;
}

void LXAlbumDetailViewController::selectionDidChange() {
    // Every change, the user's and the code's (a restore, select-now-playing, rows a rebuild dropped),
    // replaces the table with what is shown selected, so that the commands act on exactly these tracks.
    if (shown_) {
        library_->selectTracks(selectedTrackIDs(), true);
    }
}

// The factory uses make_shared, which weakSelf and every weakly held block in this controller
// depend on.
void registerAlbumDetailViewController(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXAlbumDetailView", [] { return std::make_shared<LXAlbumDetailViewController>(); });
}
