// The artist list over a real library on Qt's offscreen platform, against a reference measured in the same run:
//
// - BM_ArtistListChange: 20,000 artists (100,000 tracks), 200 selected, scrolled to the middle; one
//   transaction renames 100 listed artists, gives tracks to 100 new ones and takes all tracks from 100
//   others. The list's diffable path beside a plain list reloaded whole (an empty snapshot, then the whole
//   list, selection and scroll position restored). Targets: end to end at most 1.25x, main-thread time at
//   most 0.75x. Also reported: reconfigured, the rows the list configured again for the change (counted in
//   its items), beside changed_visible, the renamed artists on screen afterwards.

#include "bench/browsers/BrowsersBenchSupport.h"

namespace {

using namespace browsers_bench;

// Seeds one shared library with 20,000 artists, then in each iteration runs two paths over it for
// kRounds rounds each: the artist list controller, whose round ends when it posts its
// selection-changed notification, and a plain collection view. On each library-change
// notification, that plain view applies an empty snapshot and then the whole sorted list, and
// restores the selection and scroll position itself. Every round selects the same kept artists,
// scrolls to the middle, picks a change with chooseChange and writes it in one transaction. The
// clock runs from after that write until the path signals it is done, and a round counter shared
// by both paths moves where each choice starts.
constexpr int kArtists = 20000;
constexpr int kTracksPerArtist = 5;
constexpr int kSelectedArtists = 200;
constexpr int kChangedArtists = 100;

struct ArtistData {
    // All 20,000 artists go in through one write, so the library is started on a fully seeded
    // file; the artistLibrary() result is discarded, and the dispatch group is waited on before
    // settling.
    ArtistData() : data("artists") {
        data.write([&](Database &db) {
            for (long artist = 0; artist < kArtists; ++artist)
                insertArtistWithTracks(db, artist);
        });
        data.start();
        data.library->artistLibrary();
        data.library->dispatchGroup()->wait();
        settle();
    }

    void insertArtistWithTracks(Database &db, long index) {
        // Names are scattered relative to insertion order: index 0 gives "Artist 000000", index 1
        // "Artist 007919", index 2 "Artist 015838".
        const std::string name = numbered("Artist", (index * 7919) % 1000003);
        const std::int64_t artist = Library::insertArtist(db, name);
        const std::int64_t album = Library::insertAlbum(db, artist, name);
        // Track numbers are index × 5 + track, so artist 3 owns tracks 15 to 19 and each track
        // gets its own number and URL.
        for (int track = 0; track < kTracksPerArtist; ++track)
            Library::insertTrack(db, artist, album, name, index * kTracksPerArtist + track);
    }

    std::vector<std::int64_t> sorted() {
        // Waits on the library's dispatch group first, then reads the sorted artists synchronously
        // on the database queue and passes them through uniqueArtists.
        data.library->dispatchGroup()->wait();
        const std::shared_ptr<LXArtistLibrary> &artists = data.library->artistLibrary();
        return uniqueArtists(
            data.library->databaseQueue()->sync([&](Database &db) { return artists->sortedArtists(db); }));
    }

    // One transaction: the renamed artists keep their place in the order; 100 artists come with their
    // tracks, 100 others lose all theirs.
    void change(const std::vector<std::int64_t> &renamed, const std::vector<std::int64_t> &emptied) {
        data.write([&](Database &db) {
            for (const std::int64_t artist : renamed)
                db.prepare("UPDATE artist SET name = name || ' (live)' WHERE id = ?1;")->bind(artist, 1).execute();
            for (int added = 0; added < kChangedArtists; ++added)
                insertArtistWithTracks(db, kArtists + nextAdded++);
            for (const std::int64_t artist : emptied)
                db.prepare("DELETE FROM track WHERE artist_id = ?1;")->bind(artist, 1).execute();
        });
    }

    Library data;
    long nextAdded = 0;
};

// The list's item, counting how often a row is configured.
int configuredRows = 0;

// Registered under the list's item identifier in place of the plain item, so every row the list
// builds counts its configure calls; the reference list uses the plain item and leaves the counter
// alone.
class CountingArtistItem : public LXArtistViewItem {
public:
    void configure(const std::optional<LXArtistSummary> &summary) override {
        ++configuredRows;
        LXArtistViewItem::configure(summary);
    }
};

ArtistData &artistData() {
    // Built on first call and kept for the whole process, so every iteration and both paths work
    // on one database whose changes accumulate round after round.
    static ArtistData data;
    return data;
}

std::set<std::int64_t> selectedArtistIDs(appkit::CollectionView &view,
                                         const std::function<std::optional<std::int64_t>(int)> &idAt) {
    std::set<std::int64_t> ids;
    // Selected paths whose item has no identifier are dropped.
    for (const appkit::IndexPath &path : view.selectionIndexPaths()) {
        if (const std::optional<std::int64_t> id = idAt(path.item))
            ids.insert(*id);
    }
    return ids;
}

std::optional<std::int64_t> firstVisibleArtist(appkit::CollectionView &view,
                                               const std::function<std::optional<std::int64_t>(int)> &idAt) {
    // The view is laid out first, so the visible set is read after any pending layout.
    view.layoutIfNeeded();
    const std::set<appkit::IndexPath> visible = view.indexPathsForVisibleItems();
    // The first index path in the set's order, or no artist when nothing is visible.
    return visible.empty() ? std::nullopt : idAt(visible.begin()->item);
}

bool artistVisible(appkit::CollectionView &view, std::optional<std::int64_t> artist,
                   const std::function<std::optional<std::int64_t>(int)> &idAt) {
    view.layoutIfNeeded();
    for (const appkit::IndexPath &path : view.indexPathsForVisibleItems()) {
        // Both sides are optionals, so an empty artist matches a visible item that has no
        // identifier.
        if (idAt(path.item) == artist)
            return true;
    }
    return false;
}

// The visible items by artist.
std::map<std::int64_t, appkit::CollectionViewItem *>
visibleItems(appkit::CollectionView &view, const std::function<std::optional<std::int64_t>(int)> &idAt) {
    view.layoutIfNeeded();
    std::map<std::int64_t, appkit::CollectionViewItem *> items;
    for (const appkit::IndexPath &path : view.indexPathsForVisibleItems()) {
        if (const std::optional<std::int64_t> artist = idAt(path.item))
            items[*artist] = view.itemAtIndexPath(path).get();
    }
    return items;
}

// Which artists each round renames and empties, alternately over the whole list: none selected, some of
// the renamed ones on screen.
struct ArtistChange {
    std::vector<std::int64_t> renamed;
    std::vector<std::int64_t> emptied;
};

ArtistChange chooseChange(const std::vector<std::int64_t> &sorted, const std::set<std::int64_t> &kept,
                          const std::set<std::int64_t> &visible, int round) {
    ArtistChange change;
    // taken starts from the kept artists, so selected artists are never renamed or emptied.
    std::set<std::int64_t> taken(kept);
    for (const std::int64_t artist : visible) {
        // At most 5 visible artists are renamed, chosen by the parity of id plus round: round 0
        // takes even ids and round 1 odd ones, in ascending id order.
        if (change.renamed.size() < 5 && !taken.contains(artist) && (artist + round) % 2 == 0) {
            change.renamed.push_back(artist);
            taken.insert(artist);
        }
    }
    // Walks the sorted list in steps of 97 from 3 + 13 × round (round 0 from index 3, round 1 from
    // 16), skipping taken and visible artists, so visible artists are never emptied.
    for (std::size_t index = static_cast<std::size_t>(round) * 13 + 3; index < sorted.size(); index += 97) {
        const std::int64_t artist = sorted[index];
        if (taken.contains(artist) || visible.contains(artist))
            continue;
        taken.insert(artist);
        // Renames only when there are no more renamed than emptied artists, so the two alternate;
        // with 5 visible artists already renamed, the next five go to emptied before the sixth
        // rename. When one list reaches 100 the other fills up, and the walk stops once both hold
        // 100 or the list runs out.
        const bool rename = change.renamed.size() <= change.emptied.size();
        if (rename && change.renamed.size() < kChangedArtists)
            change.renamed.push_back(artist);
        else if (change.emptied.size() < kChangedArtists)
            change.emptied.push_back(artist);
        else if (change.renamed.size() < kChangedArtists)
            change.renamed.push_back(artist);
        else
            break;
    }
    return change;
}

void BM_ArtistListChange(benchmark::State &state) {
    ArtistData &artists = artistData();
    const std::vector<std::int64_t> initial = artists.sorted();
    std::set<std::int64_t> kept;
    for (int index = 0; index < kSelectedArtists; ++index)
        kept.insert(initial[static_cast<std::size_t>(index) * (initial.size() / kSelectedArtists) + 11]);
    const LXSummaryStatementKeys keys = artistSummaryStatementKeys(*artists.data.library);
    // Summaries for the initial artists are loaded once, before either path builds its list.
    artists.data.library->databaseQueue()->sync([&](Database &db) { loadArtistSummaries(db, keys, initial); });

    Outcome diff;
    Outcome reload;
    std::vector<double> changedVisible;
    int round = 0;
    for (auto _ : state) {
        // The list itself.
        {
            auto list = std::make_shared<LXArtistViewController>();
            list->setLibrary(artists.data.library);
            // Loads the controller's view before its collection view is used, so the counting item
            // is registered before the window shows any row.
            list->view();
            list->collectionView()->registerItem(LXArtistViewItem::itemIdentifier(),
                                                 [] { return std::make_shared<CountingArtistItem>(); });
            auto window = std::make_unique<appkit::Window>();
            window->setContentViewController(list);
            window->resize(kWindowSize);
            window->show();
            // Waits until the list's snapshot holds every initial artist before any round starts.
            waitFor([&] { return list->dataSource()->snapshot().numberOfItems() == static_cast<int>(initial.size()); });
            appkit::CollectionView &view = *list->collectionView();
            const auto idAt = [&](int item) { return list->dataSource()->itemIdentifier({0, item}); };
            bool updated = false;
            // Set by the list's selection-changed notification; the token lives until the end of
            // this block.
            foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
                LXArtistViewControllerSelectionDidChange(), static_cast<const appkit::ViewController *>(list.get()),
                [&](const foundation::Notification &) { updated = true; });
            for (int turn = 0; turn < kRounds; ++turn) {
                settle();
                // Each round re-selects the same kept artists and scrolls back to the middle, so
                // every round starts from the same selection and the same target row.
                list->selectArtists(std::vector<std::int64_t>(kept.begin(), kept.end()), false, false);
                view.scrollToItems({{0, static_cast<int>(initial.size() / 2)}},
                                   appkit::CollectionViewScrollPosition::centeredVertically);
                settle();
                const std::optional<std::int64_t> top = firstVisibleArtist(view, idAt);
                const std::map<std::int64_t, appkit::CollectionViewItem *> before = visibleItems(view, idAt);
                std::set<std::int64_t> visible;
                for (const auto &[artist, item] : before)
                    visible.insert(artist);
                // The change is chosen from the sorted list as it stands after the earlier rounds'
                // changes.
                const ArtistChange change = chooseChange(artists.sorted(), kept, visible, round++);
                artists.change(change.renamed, change.emptied);
                // Cleared after the write returns and before the clock starts, so the database
                // write itself falls outside the measured time.
                updated = false;
                const int configuredBefore = configuredRows;
                const Clock start;
                waitFor([&] { return updated; });
                // Laying out before reading the count and the time puts any rows configured by
                // that layout into both reconfigured and the measured span.
                view.layoutIfNeeded();
                const int reconfigured = configuredRows - configuredBefore;
                const Times times = since(start);
                diff.wall.push_back(times.wall);
                diff.main.push_back(times.main);
                int changed = 0;
                for (const auto &[artist, item] : visibleItems(view, idAt)) {
                    if (std::ranges::find(change.renamed, artist) != change.renamed.end())
                        ++changed;
                }
                diff.reconfigured.push_back(reconfigured);
                changedVisible.push_back(changed);
                // A mismatch with the library's order is only reported on stderr; the round still
                // counts.
                if (list->dataSource()->snapshot().itemIdentifiers() != artists.sorted())
                    std::fprintf(stderr, "the list does not show the sorted artists\n");
                // Both flags are ANDed over every round, so a single miss in any round reports 0.
                diff.positionKept = diff.positionKept && artistVisible(view, top, idAt);
                diff.selectionKept = diff.selectionKept && selectedArtistIDs(view, idAt) == kept;
            }
            // The window goes before the controller; then the main queue and events are settled
            // before the reference is built.
            window.reset();
            list.reset();
            settle();
        }
        // The reference: a plain list of the same items, reloaded whole on each change.
        {
            auto *view = new appkit::CollectionView;
            auto window = std::make_unique<appkit::Window>();
            window->setContentView(view);
            window->resize(kWindowSize);
            // Same layout and item identifier as the list, but plain items, so the counter sees
            // only the list's rows.
            view->setCollectionViewLayout(LXArtistViewController::makeLayout());
            view->registerItem(LXArtistViewItem::itemIdentifier(), [] { return std::make_shared<LXArtistViewItem>(); });
            using Source = appkit::DiffableDataSource<int, std::int64_t>;
            auto source = std::make_shared<Source>(
                *view, [](appkit::CollectionView &view, const appkit::IndexPath &path, std::int64_t artist) {
                    auto item = std::dynamic_pointer_cast<LXArtistViewItem>(
                        view.makeItem(LXArtistViewItem::itemIdentifier(), path));
                    item->setRepresentedObject(foundation::Value(artist));
                    item->configure(LXArtistSummaryCache::cachedSummary(artist));
                    return item;
                });
            const std::shared_ptr<dispatch::DispatchQueue> queue =
                dispatch::DispatchQueue::create("bench.artists.reload", dispatch::DispatchQoS::userInitiated);
            std::shared_ptr<LXLibrary> library = artists.data.library;
            // Captures the library by value and reads the sorted artists synchronously on the
            // database queue each time it is called.
            const auto wholeList = [library] {
                const std::shared_ptr<LXArtistLibrary> &list = library->artistLibrary();
                appkit::Snapshot<int, std::int64_t> snapshot;
                snapshot.appendSections({0});
                snapshot.appendItems(uniqueArtists(
                    library->databaseQueue()->sync([&](Database &db) { return list->sortedArtists(db); })));
                return snapshot;
            };
            // The initial list is applied before the window is shown.
            source->apply(wholeList(), false);
            window->show();
            const auto idAt = [&](int item) { return source->itemIdentifier({0, item}); };
            bool updated = false;
            foundation::ObserverToken observation = foundation::NotificationCenter::defaultCenter().addObserver(
                LXLibraryChanged(), library.get(), [&](const foundation::Notification &) {
                    // The selection and the first visible artist are read on the main thread when
                    // the notification arrives, before the reload empties the list.
                    const std::set<std::int64_t> selected = selectedArtistIDs(*view, idAt);
                    const std::optional<std::int64_t> top = firstVisibleArtist(*view, idAt);
                    queue->async([&, selected, top] {
                        // An empty snapshot first, so the second apply starts from no items at
                        // all.
                        source->apply(appkit::Snapshot<int, std::int64_t>(), false);
                        source->apply(wholeList(), false, [&, selected, top] {
                            std::set<appkit::IndexPath> paths;
                            for (const std::int64_t artist : selected) {
                                if (const std::optional<appkit::IndexPath> path = source->indexPath(artist))
                                    paths.insert(*path);
                            }
                            // Kept artists no longer in the list get no path and drop out of the
                            // restored selection.
                            view->setSelectionIndexPaths(paths);
                            if (top) {
                                if (const std::optional<appkit::IndexPath> path = source->indexPath(*top))
                                    view->scrollToItems({*path}, appkit::CollectionViewScrollPosition::top);
                            }
                            view->layoutIfNeeded();
                            // Set only at the end of the completion, so the round's time covers
                            // both applies, the restore and the layout.
                            updated = true;
                        });
                    });
                });
            for (int turn = 0; turn < kRounds; ++turn) {
                settle();
                std::set<appkit::IndexPath> paths;
                for (const std::int64_t artist : kept) {
                    if (const std::optional<appkit::IndexPath> path = source->indexPath(artist))
                        paths.insert(*path);
                }
                // The selection is restored by index paths looked up in the current snapshot,
                // before scrolling to the middle.
                view->setSelectionIndexPaths(paths);
                view->scrollToItems({{0, static_cast<int>(initial.size() / 2)}},
                                    appkit::CollectionViewScrollPosition::centeredVertically);
                settle();
                const std::optional<std::int64_t> top = firstVisibleArtist(*view, idAt);
                std::set<std::int64_t> visible;
                for (const auto &[artist, item] : visibleItems(*view, idAt))
                    visible.insert(artist);
                const ArtistChange change = chooseChange(artists.sorted(), kept, visible, round++);
                artists.change(change.renamed, change.emptied);
                updated = false;
                const Clock start;
                waitFor([&] { return updated; });
                const Times times = since(start);
                reload.wall.push_back(times.wall);
                reload.main.push_back(times.main);
                reload.positionKept = reload.positionKept && artistVisible(*view, top, idAt);
                reload.selectionKept = reload.selectionKept && selectedArtistIDs(*view, idAt) == kept;
            }
            // The observer is released before the last settle and before the data source is
            // detached.
            observation = {};
            settle();
            view->setDataSource(nullptr);
            window.reset();
            settle();
        }
        // The manual iteration time is the median of all list rounds so far, converted from
        // milliseconds to seconds.
        state.SetIterationTime(median(diff.wall) / 1e3);
    }
    reportAgainstReload(state, "diff", diff, reload);
    state.counters["reconfigured"] = median(diff.reconfigured);
    state.counters["changed_visible"] = median(changedVisible);
}

// One iteration, so each path runs its kRounds rounds once.
BENCHMARK(BM_ArtistListChange)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
