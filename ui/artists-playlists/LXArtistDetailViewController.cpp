/*
 * Shows the tracks of the represented artists as album sections in a collection view, with a
 * summary line of counts above them. A change of represented object, library, filter or player
 * leads to reloadSnapshot, which moves to the private queue_, reads counts and sections
 * synchronously on the library's database queue, and applies the built snapshot to the data
 * source. Once the snapshot is applied, only headers whose summary differs from the one they show
 * are reconfigured. Rows take track summaries from the shared cache, or read them and redraw
 * later. Selection is copied both ways between the view and the library; group_ holds back the
 * first selection restore until the first reload has applied.
 */
#include "ui/artists-playlists/LXArtistDetailViewController.h"

#include "ui/artists-playlists/LXArtistBrowserShared.h"
#include "ui/artists-playlists/LXArtistBrowserTexts.h"
#include "ui/artists-playlists/LXArtistTrackItem.h"

#include "app/LXLibraryViewController.h"
#include "engine/player/KMRPlaybackValues.h"
#include "library/LXChangeInfo.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryCaching.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXPlayableItem.h"
#include "library/LXTrackSummaryCache.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/GridLayout.h"
#include "platform/appkit/PasteboardItem.h"
#include "platform/appkit/TextField.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"
#include "platform/log/Logger.h"

#include <QVBoxLayout>

#include <algorithm>

namespace {

using vantordb::Database;

// Works only once the controller is owned by a shared_ptr, because it goes through
// shared_from_this. Queued blocks keep the weak pointer and do nothing once the controller is
// gone.
std::weak_ptr<LXArtistDetailViewController> weakController(LXArtistDetailViewController &controller) {
    return std::static_pointer_cast<LXArtistDetailViewController>(controller.shared_from_this());
}

// A list layout with rows of height 26. The header height is taken from LXArtistAlbumHeader so
// that the layout and the header agree.
std::shared_ptr<appkit::GridLayout> makeLayout() {
    auto layout = appkit::GridLayout::list(26);
    layout->setItemInsets({0, 20, 0, 20});
    layout->setSectionInsets({10, 0, 10, 0});
    layout->setHeaderHeight(LXArtistAlbumHeader::height);
    return layout;
}

} // namespace

// Only artist and album are named; the summary is left out.
std::string LXArtistDetailViewController::Section::description() const {
    return "artist " + std::to_string(artist) + " album " + std::to_string(album);
}

// Hashes artist and album only, folding the album's hash into the artist's with the golden-ratio
// constant and two shifts of the first hash. Two sections with the same artist and album therefore
// hash alike, whatever their summaries.
std::size_t LXArtistDetailViewController::SectionHash::operator()(const Section &section) const noexcept {
    const std::size_t first = std::hash<std::int64_t>{}(section.artist);
    return first ^ (std::hash<std::int64_t>{}(section.album) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
}

// queue_ is where snapshots are built and applied, away from the main queue. Actions are
// registered here, before any view exists.
LXArtistDetailViewController::LXArtistDetailViewController()
    : appkit::ViewController(interfaceName),
      queue_(dispatch::DispatchQueue::create(
          foundation::Bundle::identifierWithSuffix("ArtistDetailViewController.SnapshotQueue"),
          dispatch::DispatchQoS::userInitiated)) {
    registerActions();
}

LXArtistDetailViewController::~LXArtistDetailViewController() = default;

// The summary line sits above the collection view. The collection view gets stretch 1, so it takes
// all remaining height.
void LXArtistDetailViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(6);
    textField_ = appkit::TextField::labelWithString("");
    textField_->setTextAlignment(appkit::TextAlignment::center);
    textField_->setTextColor(appkit::Color::secondaryLabelColor());
    collectionView_ = new LXCollectionView;
    layout->addWidget(textField_);
    layout->addWidget(collectionView_, 1);
    setView(view);
}

void LXArtistDetailViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    // Statement keys are copied into the block, so the block does not read the controller. A
    // failed prepare is only logged, and a later use of these statements will fail on its own.
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [statements = statements_](Database &db) { statements.prepare(db); },
        [](const foundation::Result<void> &result) {
            if (result.isFailure())
                oslog::Logger::defaultLog().error(
                    "Error preparing artist detail view controller statements: %{public}@", result.error());
        });
    configureCollectionView();
    makeDataSource();
    // The context menu comes from the library view controller, which is expected to be the parent
    // of this controller's parent split.
    if (const std::shared_ptr<appkit::ViewController> split = parent()) {
        if (auto libraryView = std::dynamic_pointer_cast<LXLibraryViewController>(split->parent()))
            collectionView_->setMenu(libraryView->trackActionsContextMenu());
    }
    textField_->setStringValue("");
    // Paired with the leave in the first reload's completion. viewWillAppear's notify on group_
    // therefore restores the library selection only after this first snapshot has applied.
    group_->enter();
    reloadSnapshot(false, [group = group_] { group->leave(); });

    // Both observations hold the controller weakly. They live in libraryObservations_ for the
    // controller's whole life, unlike the player observations.
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    const auto controller = std::static_pointer_cast<LXArtistDetailViewController>(shared_from_this());
    libraryObservations_.push_back(observeWeakly<LXArtistDetailViewController>(
        LXLibraryChanged(), library_.get(), controller,
        [](LXArtistDetailViewController &detail, const foundation::Notification &notification) {
            detail.libraryDidChange(notification);
        }));
    libraryObservations_.push_back(observeWeakly<LXArtistDetailViewController>(
        LXLibraryFilterChanged(), library_.get(), controller,
        [](LXArtistDetailViewController &detail, const foundation::Notification &) {
            detail.libraryFilterDidChange();
        }));
    // Each selection change, whatever its cause, is forwarded through selectionChanged to the
    // library.
    selectionObservation_ = collectionView_->observeSelection([weak] {
        if (const auto self = weak.lock())
            self->selectionChanged();
    });
}

void LXArtistDetailViewController::viewWillAppear() {
    appkit::ViewController::viewWillAppear();
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    // If the first reload has already applied, the group is empty and the restore is posted at
    // once.
    group_->notify(dispatch::DispatchQueue::main(), [weak] {
        if (const auto self = weak.lock())
            self->restoreLibrarySelection();
    });
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    // With no player controller, only the selection restore is set up and no player observations
    // are added.
    if (!controller)
        return;
    // The player object is the notification sender, so only this player's notifications arrive.
    const void *player = controller->player().get();
    auto &center = foundation::NotificationCenter::defaultCenter();
    // Player notifications come on the player's event queue: the view work goes to the main queue.
    playerObservations_.push_back(
        center.addObserver(LXPlayerPlaybackStateChanged(), player, [weak](const foundation::Notification &) {
            dispatch::DispatchQueue::main()->async([weak] {
                if (const auto self = weak.lock())
                    self->playbackStateDidChange();
            });
        }));
    playerObservations_.push_back(
        center.addObserver(LXPlayerNowPlayingChanged(), player, [weak](const foundation::Notification &notification) {
            // The notification is copied into the main-queue block because nowPlayingDidChange
            // reads its userInfo after the hop.
            dispatch::DispatchQueue::main()->async([weak, notification] {
                if (const auto self = weak.lock())
                    self->nowPlayingDidChange(notification);
            });
        }));
}

void LXArtistDetailViewController::viewWillDisappear() {
    appkit::ViewController::viewWillDisappear();
    // Paired with viewWillAppear, which adds these observations again, so each appearance holds
    // exactly one set.
    playerObservations_.clear();
}

// Compares the deduplicated artist lists before and after the change. For example, [3, 5, 3]
// becomes [3, 5], which equals a current [3, 5], so nothing reloads. If either side is not a list
// of integers, the view always reloads.
void LXArtistDetailViewController::setRepresentedObject(foundation::Value value) {
    const std::optional<std::vector<std::int64_t>> before = representedArtists();
    appkit::ViewController::setRepresentedObject(std::move(value));
    const std::optional<std::vector<std::int64_t>> after = representedArtists();
    if (before && after && *before == *after)
        return;
    // Before the view loads, nothing is reloaded; viewDidLoad's first reload reads the represented
    // object then.
    if (!isViewLoaded())
        return;
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    reloadSnapshot(false, [weak] {
        if (const auto self = weak.lock())
            self->restoreLibrarySelection();
    });
}

// Returns nothing when the object is not an array or any element is not an int64. An empty array
// gives an empty list, which reloadSnapshot handles differently from nothing.
std::optional<std::vector<std::int64_t>> LXArtistDetailViewController::representedArtists() const {
    const foundation::Array *array = representedObject().asArray();
    if (array == nullptr)
        return std::nullopt;
    std::vector<std::int64_t> artists;
    artists.reserve(array->size());
    for (const foundation::Value &element : *array) {
        if (element.type() != foundation::Value::Type::int64)
            return std::nullopt;
        artists.push_back(*element.asInt64());
    }
    return uniqueArtists(artists);
}

// Registers factories for rows and album headers, sets the delegate and prefetch source, and
// allows file-URL drags in both directions.
void LXArtistDetailViewController::configureCollectionView() {
    collectionView_->registerItem(LXArtistTrackItem::itemIdentifier,
                                  [] { return std::make_shared<LXArtistTrackItem>(); });
    collectionView_->registerSupplementaryView(appkit::collectionElementKindSectionHeader,
                                               LXArtistAlbumHeader::identifier, [] { return new LXArtistAlbumHeader; });
    collectionView_->setCollectionViewLayout(makeLayout());
    collectionView_->setDelegate(this);
    collectionView_->setPrefetchDataSource(this);
    collectionView_->registerForDraggedTypes({appkit::PasteboardTypes::fileURL});
    collectionView_->setDraggingSourceOperationMask(appkit::DragOperations::every, false);
}

// The item provider maps each track identifier in the snapshot to a configured row. The header
// provider reads the section identifier for its summary.
void LXArtistDetailViewController::makeDataSource() {
    dataSource_ = std::make_shared<DataSource>(*collectionView_,
                                               [this](appkit::CollectionView &view, const appkit::IndexPath &path,
                                                      std::int64_t track) { return makeItem(view, path, track); });
    dataSource_->setSupplementaryViewProvider(
        [this](appkit::CollectionView &view, const std::string &kind, const appkit::IndexPath &path) {
            return makeHeader(view, kind, path);
        });
}

// False when there is no player controller or nothing is playing.
bool LXArtistDetailViewController::isNowPlaying(std::int64_t track) const {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    if (!controller)
        return false;
    const std::optional<LXPlayableItem> item = controller->player()->nowPlaying();
    return item && item->track == track;
}

// Rows are reused, so every call configures the item fully. A cache hit configures it at once with
// its now-playing flag and the player's state. A cache miss shows an empty row and reads the
// summary asynchronously.
std::shared_ptr<appkit::CollectionViewItem> LXArtistDetailViewController::makeItem(appkit::CollectionView &view,
                                                                                   const appkit::IndexPath &path,
                                                                                   std::int64_t track) {
    auto item = std::dynamic_pointer_cast<LXArtistTrackItem>(view.makeItem(LXArtistTrackItem::itemIdentifier, path));
    item->setRepresentedObject(foundation::Value(track));
    if (const std::optional<LXTrackSummary> summary = LXTrackSummaryCache::shared().cache->value(track)) {
        const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
        item->configure(summary, isNowPlaying(track),
                        controller ? controller->player()->playbackState() : KMRAudioPlayerPlaybackState::stopped);
        return item;
    }
    item->configure(std::nullopt, false, KMRAudioPlayerPlaybackState::stopped);
    // A late summary lands only on an item that still shows its track: items are reused.
    const std::weak_ptr<appkit::ViewController> weakItem = item;
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    const foundation::UUID key = library_->selectTrackSummaryForTrackIDSQLKey;
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [key, track](Database &db) { return trackSummaryForTrack(db, key, track); },
        [weak, weakItem, track](const foundation::Result<std::optional<LXTrackSummary>> &result) {
            // A failed read, or a track with no summary, leaves the row empty.
            if (result.isFailure() || !result.get())
                return;
            dispatch::DispatchQueue::main()->async([weak, weakItem, track, summary = *result.get()] {
                const auto self = weak.lock();
                const auto item = std::static_pointer_cast<LXArtistTrackItem>(weakItem.lock());
                // Drops the result if the controller is gone, the item is gone, or the item has
                // since been reused for another track.
                if (!self || !item || item->representedObject().asInt64() != track)
                    return;
                const std::shared_ptr<LXPlayerController> &controller = self->library_->playerController();
                item->configure(summary, self->isNowPlaying(track),
                                controller ? controller->player()->playbackState()
                                           : KMRAudioPlayerPlaybackState::stopped);
            });
        });
    return item;
}

// Returns null for any kind other than a section header. Each header it makes records the summary
// it shows in shownSummaries_, which reconfigureHeaders compares against.
appkit::CollectionViewElement *LXArtistDetailViewController::makeHeader(appkit::CollectionView &view,
                                                                        const std::string &kind,
                                                                        const appkit::IndexPath &path) {
    if (kind != appkit::collectionElementKindSectionHeader)
        return nullptr;
    auto *header =
        dynamic_cast<LXArtistAlbumHeader *>(view.makeSupplementaryView(kind, LXArtistAlbumHeader::identifier, path));
    if (header == nullptr)
        return nullptr;
    const std::optional<Section> section = dataSource_->sectionIdentifier(path.section);
    header->library = library_;
    header->album = section ? std::optional<std::int64_t>(section->album) : std::nullopt;
    header->configure(section ? std::optional<LXArtistAlbumSummary>(section->summary) : std::nullopt);
    if (section)
        shownSummaries_[{section->artist, section->album}] = section->summary;
    return header;
}

// Walks every section and skips those with no header view or no identifier. When the recorded
// summary equals the section's new one under LXSameArtistAlbumSummary, the header is left as is.
// Otherwise the header is reconfigured and the record updated.
void LXArtistDetailViewController::reconfigureHeaders() {
    // Only the headers whose summary changed, so that the others' artwork keeps cycling.
    const int sections = dataSource_->model().sectionCount();
    for (int index = 0; index < sections; ++index) {
        auto *header = dynamic_cast<LXArtistAlbumHeader *>(
            collectionView_->supplementaryView(appkit::collectionElementKindSectionHeader, {index, 0}));
        const std::optional<Section> section = dataSource_->sectionIdentifier(index);
        if (header == nullptr || !section)
            continue;
        const auto shown = shownSummaries_.find({section->artist, section->album});
        if (shown != shownSummaries_.end() && LXSameArtistAlbumSummary(shown->second, section->summary))
            continue;
        header->album = section->album;
        header->configure(section->summary);
        shownSummaries_[{section->artist, section->album}] = section->summary;
    }
}

// The summary line is cleared at once when there are no artists; otherwise it keeps its old text
// until the new counts arrive. When the represented object is not an artist list, an empty
// snapshot is applied on queue_. Otherwise counts and sections are read in one synchronous
// database block. The then callback runs after headers are reconfigured.
void LXArtistDetailViewController::reloadSnapshot(bool animate, std::function<void()> then) {
    const std::optional<std::vector<std::int64_t>> artists = representedArtists();
    if (!artists || artists->empty())
        textField_->setStringValue("");
    // A stamp for this reload. If reloads 4 and 5 overlap and 4's counts arrive after 5 has
    // started, reloads_ is 5, so 4's line is dropped.
    const std::uint64_t reload = ++reloads_;
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    // Sections equal to earlier ones keep their headers, which show the summaries they were made with.
    std::function<void()> completion = [weak, then = std::move(then)] {
        if (const auto self = weak.lock())
            self->reconfigureHeaders();
        if (then)
            then();
    };
    std::shared_ptr<DataSource> dataSource = dataSource_;
    if (!artists) {
        queue_->async([dataSource, animate, completion = std::move(completion)] {
            Snapshot empty;
            dataSource->apply(std::move(empty), animate, completion);
        });
        return;
    }
    std::shared_ptr<LXLibrary> library = library_;
    // The statement keys are copied so that the queued block does not touch the controller.
    const LXArtistDetailStatements statements = statements_;
    queue_->async([weak, library, dataSource, statements, artists = *artists, reload, animate,
                   completion = std::move(completion)] {
        // Kept optional because the snapshot is built inside the database block and moved out
        // afterwards.
        std::optional<Snapshot> snapshot;
        try {
            library->databaseQueue()->sync([&](Database &db) {
                // A failed summary line keeps the line shown and does not stop the sections.
                try {
                    // An empty artist list reads no counts; the line was already cleared above.
                    if (!artists.empty()) {
                        const LXArtistDetailCounts counts = artistDetailCounts(db, artists);
                        dispatch::DispatchQueue::main()->async([weak, counts, count = artists.size(), reload] {
                            if (const auto self = weak.lock(); self && self->reloads_ == reload)
                                self->textField_->setStringValue(
                                    artistDetailSummaryLine(count, counts.albums, counts.tracks, counts.duration));
                        });
                    }
                } catch (...) {
                    oslog::Logger::defaultLog().error("Error counting the artist detail's tracks: %{public}@",
                                                      std::current_exception());
                }
                Snapshot built;
                // Each album of an artist becomes one section, identified by artist, album and
                // summary, holding its tracks in display order.
                for (LXArtistDetailSectionContent &content : artistDetailSections(db, *library, statements, artists)) {
                    Section section{content.artist, content.album, std::move(content.summary)};
                    built.appendSections({section});
                    built.appendItems(content.tracks, section);
                }
                snapshot = std::move(built);
            });
        } catch (...) {
            // A failed build keeps what the view shows.
            oslog::Logger::defaultLog().error("Error building the artist detail's sections: %{public}@",
                                              std::current_exception());
            return;
        }
        // Reached only when the build succeeded, so the snapshot is set here.
        dataSource->apply(std::move(*snapshot), animate, completion);
    });
}

// The animated flag is ignored. Tracks not in the snapshot are dropped. The view is left alone
// when the paths already match, so an unchanged selection is not set again.
void LXArtistDetailViewController::selectTracks(const std::vector<std::int64_t> &tracks, bool animated, bool scroll) {
    (void)animated;
    std::set<appkit::IndexPath> paths;
    for (const std::int64_t track : tracks) {
        if (const std::optional<appkit::IndexPath> path = dataSource_->indexPath(track))
            paths.insert(*path);
    }
    if (paths == collectionView_->selectionIndexPaths())
        return;
    collectionView_->setSelectionIndexPaths(paths);
    // Scrolls only when the selection actually changed and is not empty.
    if (scroll && !paths.empty())
        collectionView_->scrollToItems(paths, appkit::CollectionViewScrollPosition::centeredVertically);
}

void LXArtistDetailViewController::restoreLibrarySelection() {
    // Always scrolls, so the restored selection is brought into view.
    selectTracks(library_->selectedTracks(), false, true);
}

// Forwards to the library every time the view's selection changes.
void LXArtistDetailViewController::selectionChanged() {
    // The table follows the view's whole selection, however it changed, so that every command reading it
    // acts on the tracks shown selected.
    library_->selectTracks(selectedTracks());
}

// Gives nothing before makeDataSource has run, or for a path that has no item.
std::optional<std::int64_t> LXArtistDetailViewController::trackAt(const appkit::IndexPath &path) const {
    return dataSource_ ? dataSource_->itemIdentifier(path) : std::nullopt;
}

std::vector<std::int64_t> LXArtistDetailViewController::selectedTracks() {
    std::vector<std::int64_t> tracks;
    // Paths that map to no track are skipped.
    for (const appkit::IndexPath &path : collectionView_->selectionIndexPaths()) {
        if (const std::optional<std::int64_t> track = trackAt(path))
            tracks.push_back(*track);
    }
    return tracks;
}

// Only rows that are laid out get redrawn; tracks not in the snapshot or without an item are
// skipped. On a cache miss, the summary is read synchronously on the database queue, and the main
// queue waits for it. A missing summary draws an empty row.
void LXArtistDetailViewController::refreshTrackItems(const std::vector<std::int64_t> &tracks) {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    const KMRAudioPlayerPlaybackState state =
        controller ? controller->player()->playbackState() : KMRAudioPlayerPlaybackState::stopped;
    for (const std::int64_t track : tracks) {
        const std::optional<appkit::IndexPath> path = dataSource_->indexPath(track);
        if (!path)
            continue;
        auto item = std::dynamic_pointer_cast<LXArtistTrackItem>(collectionView_->itemAtIndexPath(*path));
        if (!item)
            continue;
        std::optional<LXTrackSummary> summary = LXTrackSummaryCache::shared().cache->value(track);
        if (!summary) {
            const foundation::UUID key = library_->selectTrackSummaryForTrackIDSQLKey;
            summary =
                library_->databaseQueue()->sync([&](Database &db) { return trackSummaryForTrack(db, key, track); });
        }
        item->configure(summary, isNowPlaying(track), state);
    }
}

// Reads the summaries in one batch and passes the outcome to trackSummariesPrefetched. With
// refresh, the rows are redrawn on main once every block in the library's dispatch group has
// finished, including this read, so the rows draw the freshly read summaries.
void LXArtistDetailViewController::rereadSummaries(std::vector<std::int64_t> tracks, bool refresh) {
    const foundation::UUID key = library_->selectTrackSummariesForTrackIDsSQLKey;
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [key, tracks](Database &db) { loadRowsForIDs(db, key, tracks, trackSummaryRowHandler()); },
        trackSummariesPrefetched);
    if (!refresh)
        return;
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    library_->dispatchGroup()->notify(dispatch::DispatchQueue::main(), [weak, tracks] {
        if (const auto self = weak.lock())
            self->refreshTrackItems(tracks);
    });
}

// A notification without readable change info is logged and ignored.
void LXArtistDetailViewController::libraryDidChange(const foundation::Notification &notification) {
    const std::optional<LXChangeInfo> changeInfo =
        notification.userInfo ? changeInfoFromUserInfo(*notification.userInfo) : std::nullopt;
    if (!changeInfo) {
        oslog::Logger::defaultLog().error("Missing userInfo dictionary in LXLibraryChanged notification");
        return;
    }
    const LXArtistDetailChange change = artistDetailChange(*changeInfo);
    // Rereads without refresh, because a rebuild below redraws these tracks after it applies.
    if (!change.updatedTracks.empty())
        rereadSummaries(change.updatedTracks, false);
    if (!change.rebuild)
        return;
    // Rows that the rebuild keeps are not made again: those of updated tracks are drawn anew once it has
    // applied, by when the summaries read again before it are in the cache.
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    reloadSnapshot(true, [weak, updated = change.updatedTracks] {
        const auto self = weak.lock();
        if (self && !updated.empty())
            self->refreshTrackItems(updated);
    });
}

// The selection is taken before the reload, because the filter may remove rows.
void LXArtistDetailViewController::libraryFilterDidChange() {
    const std::vector<std::int64_t> selected = selectedTracks();
    const std::weak_ptr<LXArtistDetailViewController> weak = weakController(*this);
    reloadSnapshot(true, [weak, selected] {
        const auto self = weak.lock();
        if (!self || selected.empty())
            return;
        self->selectTracks(selected, true, true);
        // This scroll is still needed when selectTracks returned early because the paths were
        // unchanged, since that early return skips its own scroll.
        self->collectionView_->scrollToItems(self->collectionView_->selectionIndexPaths(),
                                             appkit::CollectionViewScrollPosition::centeredVertically);
    });
}

// Redraws the now-playing row so it shows the new playback state. Nothing happens when no track is
// playing.
void LXArtistDetailViewController::playbackStateDidChange() {
    const std::shared_ptr<LXPlayerController> &controller = library_->playerController();
    const std::optional<LXPlayableItem> item = controller ? controller->player()->nowPlaying() : std::nullopt;
    if (item)
        rereadSummaries({item->track}, true);
}

// Collects both the new and the previous playing track, so the row losing the now-playing mark is
// redrawn as well as the one gaining it. Entries that are missing or not LXPlayableItem are
// skipped.
void LXArtistDetailViewController::nowPlayingDidChange(const foundation::Notification &notification) {
    std::vector<std::int64_t> tracks;
    if (notification.userInfo) {
        for (const std::string *key : {&LXNowPlayingKey(), &LXPreviouslyPlayingKey()}) {
            const auto found = notification.userInfo->find(*key);
            if (found == notification.userInfo->end())
                continue;
            if (const auto item = found->second.asObject<const LXPlayableItem>())
                tracks.push_back(item->track);
        }
    }
    if (!tracks.empty())
        rereadSummaries(tracks, true);
}
