#include "ui/tracks/LXSearchResultsViewController.h"

#include "ui/tracks/LXSearchResultsCollectionView.h"
#include "ui/tracks/LXSearchResultsFieldCommands.h"
#include "ui/tracks/LXSearchResultsTrackViewItem.h"

#include "ui/albums/LXAlbumViewItem.h"
#include "ui/albums/LXArtistViewItem.h"

#include "app/LXUserDefaults.h"
#include "app/LXValueSender.h"

#include "library/LXAlbumSummaryCache.h"
#include "library/LXArtistSummaryCache.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryNotifications.h"
#include "library/LXSummaryLoading.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/ActionRouter.h"
#include "platform/appkit/BandLayout.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/View.h"
#include "platform/appkit/Window.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/log/Logger.h"

#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>

#include <mutex>

using vantordb::Database;

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// The bands' sizes: tracks in columns of three, albums one to a group, artists in columns of two.
constexpr double headerHeight = 32;
constexpr double groupInset = 10;
constexpr double trackGroupHeight = 132;
constexpr double albumGroupHeight = 188;
constexpr double artistGroupHeight = 88;

std::shared_ptr<appkit::BandLayout> makeLayout() {
    return std::make_shared<appkit::BandLayout>(std::vector<appkit::BandLayout::Band>{{0.5, trackGroupHeight, 3},
                                                                                      {0.33, albumGroupHeight, 1},
                                                                                      {0.5, artistGroupHeight, 2}},
                                                headerHeight, groupInset);
}

// Makes the widget its window's first responder when it takes it (a responder that accepts, or a plain
// widget that takes the focus by Tab).
void focusWidget(QWidget *widget) {
    if (widget == nullptr)
        return;
    if (auto *responder = dynamic_cast<appkit::Responder *>(widget)) {
        if (!responder->acceptsFirstResponder())
            return;
        if (appkit::Window *window = appkit::Window::of(widget)) {
            window->makeFirstResponder(responder);
            return;
        }
    }
    if ((widget->focusPolicy() & Qt::TabFocus) != 0)
        widget->setFocus(Qt::TabFocusReason);
}

} // namespace

// What the blocks on the library's queue and the snapshot queue share with the controller; they hold it
// weakly, so a closed window's late work finds nothing.
struct LXSearchResultsViewController::Shared {
    LXSearchResultsQueries queries;
    std::shared_ptr<dispatch::DispatchQueue> queue = dispatch::DispatchQueue::create(
        foundation::Bundle::identifierWithSuffix("SearchResultsViewController.SnapshotQueue"),
        dispatch::DispatchQoS::userInitiated);
    std::shared_ptr<LXTrackSearchResultCache> trackCache = LXTrackSearchResultCache::create();
    // What the last phrase searched leaves for the next; on the library's queue only.
    LXCollectionSearch::Typing typing;
    // Moved on by every search and every clearing, on the main thread.
    std::atomic<std::uint64_t> generation{0};
    // Set in viewDidLoad, before any block uses it, and never replaced. The controller owns the data source:
    // it goes with the views, on the main thread.
    std::weak_ptr<DataSource> dataSource;

    bool isCurrent(std::uint64_t searchGeneration) const { return generation.load() == searchGeneration; }

    // The three sections, always, with what they hold. A search's first results come from the library's queue
    // (a few dozen items, diffed at once), everything else from the snapshot queue, so that a long diff never
    // holds up the next keystroke's search; either way a snapshot is submitted only while its generation is
    // current.
    void apply(const LXSearchResultsQueries::Results &results, std::optional<std::uint64_t> searchGeneration,
               std::function<void()> completion) {
        if (searchGeneration && !isCurrent(*searchGeneration))
            return;
        Snapshot snapshot;
        snapshot.appendSections({Section::track, Section::album, Section::artist});
        auto append = [&](const std::vector<std::int64_t> &ids, LXSearchResultContainer::Case kind, Section section) {
            if (ids.empty())
                return;
            std::vector<LXSearchResultContainer> items;
            items.reserve(ids.size());
            for (std::int64_t id : ids)
                items.push_back({kind, id});
            snapshot.appendItems(items, section);
        };
        append(results.tracks, LXSearchResultContainer::Case::track, Section::track);
        append(results.albums, LXSearchResultContainer::Case::album, Section::album);
        append(results.artists, LXSearchResultContainer::Case::artist, Section::artist);
        std::shared_ptr<DataSource> target = dataSource.lock();
        if (target == nullptr)
            return;
        {
            // From the check to the submission: a snapshot that passed its check while its search was current
            // is submitted before any of a later search, which can only pass its own check afterwards.
            const std::lock_guard lock(submitting);
            if (searchGeneration && !isCurrent(*searchGeneration))
                return;
            target->apply(std::move(snapshot), false, std::move(completion));
        }
        // Should the controller have gone meanwhile, the data source's last reference goes on the main queue.
        dispatch::DispatchQueue::main()->async([target = std::move(target)] {});
    }

    std::mutex submitting;
    // The generation whose snapshot the view shows last; main thread only.
    std::uint64_t shownGeneration = 0;
};

// One search as it runs on the library's queue: its first step, then the steps that read the rest.
struct LXSearchResultsViewController::SearchRun : std::enable_shared_from_this<SearchRun> {
    std::weak_ptr<Shared> shared;
    std::weak_ptr<LXSearchResultsViewController> controller;
    std::weak_ptr<vantordb::DatabaseQueue> queue;
    std::shared_ptr<dispatch::DispatchGroup> group;
    std::uint64_t generation = 0;
    std::string query;
    std::shared_ptr<LXSearchResultsQueries::Search> search;

    // In the block's catch: logged, and the field turns red; what is shown stays.
    void failed() const {
        log().error("Error performing search: %{public}@", std::current_exception());
        dispatch::DispatchQueue::main()->async([controller = controller] {
            if (const std::shared_ptr<LXSearchResultsViewController> self = controller.lock())
                self->setSearchFieldTextColor(true);
        });
    }

    // The first results at once, on the library's queue: the main thread then replays them without another
    // thread's turn in between. The rest behind on the snapshot queue.
    void showFirst(Shared &strong, LXSearchResultsQueries::Results results) const {
        strong.apply(results, generation, shown());
    }
    void show(LXSearchResultsQueries::Results results) const {
        const std::shared_ptr<Shared> strong = shared.lock();
        if (strong == nullptr)
            return;
        strong->queue->async(
            [weakShared = shared, results = std::move(results), generation = generation, completion = shown()] {
                if (const std::shared_ptr<Shared> shared = weakShared.lock())
                    shared->apply(results, generation, completion);
            });
    }
    std::function<void()> shown() const {
        return [controller = controller, generation = generation] {
            if (const std::shared_ptr<LXSearchResultsViewController> self = controller.lock())
                self->searchResultsShown(generation);
        };
    }

    // One step per block, each behind whatever was queued meanwhile.
    void readRest() {
        enqueueStep([](SearchRun &self, Shared &, Database &db) {
            try {
                self.search->readMore(db);
            } catch (...) {
                self.failed();
                return;
            }
            if (self.search->isComplete()) {
                self.show(self.search->allResults());
                self.recordForTyping();
            } else {
                self.readRest();
            }
        });
    }

    // Once all is shown, behind whatever was queued meanwhile: what the next keystroke's search refines. A
    // failure leaves the next search to read the index.
    void recordForTyping() {
        enqueueStep([](SearchRun &self, Shared &shared, Database &db) {
            try {
                shared.typing.record(db, self.query);
            } catch (...) {
                log().error("Error reading search matches: %{public}@", std::current_exception());
            }
        });
    }

    // Runs the step on the library's queue, in the group, while this search is still the current one.
    void enqueueStep(void (*step)(SearchRun &, Shared &, Database &)) {
        const std::shared_ptr<vantordb::DatabaseQueue> libraryQueue = queue.lock();
        if (libraryQueue == nullptr)
            return;
        libraryQueue->async(
            group, dispatch::DispatchQoS::default_,
            [self = shared_from_this(), step](Database &db) {
                const std::shared_ptr<Shared> strong = self->shared.lock();
                if (strong == nullptr || !strong->isCurrent(self->generation))
                    return;
                step(*self, *strong, db);
            },
            [](const foundation::Result<void> &) {});
    }
};

// The commands' view of the toolbar field, its popover and the results.
class LXSearchResultsViewController::Field final : public LXSearchResultsField {
public:
    Field(LXSearchResultsViewController &controller, LXSearchField &field) : controller_(controller), field_(field) {}

    std::string text() const override { return field_.stringValue(); }
    void setText(const std::string &text) override { field_.setStringValue(text); }
    bool showPopoverOnSearch() const override { return field_.showPopoverOnSearch(); }
    void setShowPopoverOnSearch(bool show) override { field_.setShowPopoverOnSearch(show); }
    bool isPopoverShown() const override { return field_.popover() != nullptr && field_.popover()->isShown(); }
    void performClosePopover() override {
        if (field_.popover() != nullptr)
            field_.popover()->performClose(&controller_);
    }
    void closePopover() override {
        if (field_.popover() != nullptr)
            field_.popover()->close();
    }
    void focusNextKeyView() override { focusWidget(appkit::nextValidKeyView(&field_)); }
    std::optional<appkit::FieldEditor::Range> editorSelection() const override {
        const std::optional<appkit::FieldEditor> editor = field_.fieldEditor();
        return editor ? std::optional(editor->selectedRange()) : std::nullopt;
    }
    std::size_t editorLength() const override {
        const std::optional<appkit::FieldEditor> editor = field_.fieldEditor();
        return editor ? static_cast<std::size_t>(QString::fromStdString(editor->string()).size()) : 0;
    }
    void putCaretAtEnd() override {
        if (std::optional<appkit::FieldEditor> editor = field_.fieldEditor())
            editor->setSelectedRange({editorLength(), 0});
    }
    void postFilter(const std::optional<std::string> &text) override { controller_.postFilter(text); }
    bool hasResults() const override {
        LXSearchResultsCollectionView *view = controller_.collectionView();
        if (view == nullptr)
            return false;
        for (int section = 0; section < view->numberOfSections(); ++section) {
            if (view->numberOfItemsInSection(section) > 0)
                return true;
        }
        return false;
    }
    void moveFocusToFirstResult() override {
        LXSearchResultsCollectionView *view = controller_.collectionView();
        if (view == nullptr)
            return;
        if (appkit::Window *window = appkit::Window::of(view)) {
            if (window->firstResponder() != view && view->acceptsFirstResponder())
                window->makeFirstResponder(view);
        }
        for (int section = 0; section < view->numberOfSections(); ++section) {
            if (view->numberOfItemsInSection(section) > 0) {
                view->selectItems({{section, 0}}, appkit::CollectionViewScrollPosition::centeredVertically);
                return;
            }
        }
    }
    void deselectAllResults() override {
        if (LXSearchResultsCollectionView *view = controller_.collectionView())
            view->deselectAll(&field_);
    }
    void clearResults() override { controller_.clearSearchResults(); }
    void search(const std::string &text) override { controller_.search(text); }

private:
    LXSearchResultsViewController &controller_;
    LXSearchField &field_;
};

LXSearchResultsViewController::LXSearchResultsViewController()
    : appkit::ViewController(className), shared_(std::make_shared<Shared>()) {
    setActionHandler("performSearch:", [this](appkit::Object *sender) { performSearch(sender); });
    setActionHandler("playSelection:", [this](appkit::Object *sender) { playSelection(sender); });
    setActionHandler("showDetail:", [this](appkit::Object *sender) { showDetail(sender); });
}

LXSearchResultsViewController::~LXSearchResultsViewController() {
    // Queued searches and snapshots find nothing current to apply.
    ++shared_->generation;
}

const std::shared_ptr<LXSearchResultsViewController::DataSource> &LXSearchResultsViewController::dataSource() const {
    return dataSource_;
}

const std::shared_ptr<LXTrackSearchResultCache> &LXSearchResultsViewController::trackCache() const {
    return shared_->trackCache;
}

const std::shared_ptr<dispatch::DispatchQueue> &LXSearchResultsViewController::snapshotQueue() const {
    return shared_->queue;
}

const LXSearchResultsQueries &LXSearchResultsViewController::queries() const {
    return shared_->queries;
}

std::uint64_t LXSearchResultsViewController::searchGeneration() const {
    return shared_->generation.load();
}

void LXSearchResultsViewController::loadView() {
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    collectionView_ = new LXSearchResultsCollectionView(view);
    layout->addWidget(collectionView_);
    // Two columns of tracks, three albums and two columns of artists across; the three bands tall.
    setPreferredContentSize(
        QSize(600, static_cast<int>(3 * headerHeight + trackGroupHeight + albumGroupHeight + artistGroupHeight)));
    setView(view);
}

void LXSearchResultsViewController::viewDidLoad() {
    appkit::ViewController::viewDidLoad();
    // Ahead of every search and item load submitted later to the same serial queue.
    library_->databaseQueue()->asyncTransaction(
        Database::TransactionType::deferred, library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [shared = shared_](Database &db) {
            shared->queries.prepareStatements(db);
            return Database::TransactionCompletion::commit;
        },
        [](const foundation::Result<Database::TransactionCompletion> &result) {
            if (result.isFailure())
                log().error("Error preparing search results view controller statements: %{public}@", result.error());
        });
    configureCollectionView();
    makeDataSource();
}

void LXSearchResultsViewController::viewWillDisappear() {
    appkit::ViewController::viewWillDisappear();
    std::vector<std::shared_ptr<appkit::ViewController>> details;
    for (const std::shared_ptr<appkit::ViewController> &presented : presentedViewControllers()) {
        if (presented->interfaceName() == "LXAlbumDetailView" || presented->interfaceName() == "LXArtistDetailView")
            details.push_back(presented);
    }
    for (const std::shared_ptr<appkit::ViewController> &detail : details)
        dismissViewController(detail);
}

void LXSearchResultsViewController::configureCollectionView() {
    collectionView_->registerItem(trackItemIdentifier, [] { return std::make_shared<LXSearchResultsTrackViewItem>(); });
    collectionView_->registerItem(albumItemIdentifier, [] { return std::make_shared<LXAlbumViewItem>(); });
    collectionView_->registerItem(artistItemIdentifier, [] { return std::make_shared<LXArtistViewItem>(); });
    collectionView_->registerSupplementaryView(appkit::collectionElementKindSectionHeader,
                                               LXSearchResultsSectionHeader::identifier,
                                               [] { return new LXSearchResultsSectionHeader; });
    collectionView_->setCollectionViewLayout(makeLayout());
    collectionView_->setPrefetchDataSource(this);
    collectionView_->setDelegate(this);
    collectionView_->setSearchField(searchField_);
}

void LXSearchResultsViewController::makeDataSource() {
    dataSource_ = std::make_shared<DataSource>(
        *collectionView_, [this](appkit::CollectionView &view, const appkit::IndexPath &path,
                                 const LXSearchResultContainer &container) { return makeItem(view, path, container); });
    shared_->dataSource = dataSource_;
    dataSource_->setSupplementaryViewProvider(
        [this](appkit::CollectionView &view, const std::string &kind, const appkit::IndexPath &path) {
            return makeSectionHeader(view, kind, path);
        });
}

// Items: configured at once from the cache (or empty), loaded on a miss and configured again on the main
// queue if the item still shows the same result.

namespace {

// A failed load leaves the item empty; it is not reported.
void ignoreResult(const foundation::Result<void> &) {}

} // namespace

std::shared_ptr<appkit::CollectionViewItem>
LXSearchResultsViewController::makeItem(appkit::CollectionView &view, const appkit::IndexPath &path,
                                        const LXSearchResultContainer &container) {
    const std::int64_t id = container.id;
    switch (container.kind) {
    case LXSearchResultContainer::Case::track: {
        auto item = std::static_pointer_cast<LXSearchResultsTrackViewItem>(view.makeItem(trackItemIdentifier, path));
        item->setRepresentedObject(foundation::Value(id));
        configureFromCacheOrLoad(
            item, id, shared_->trackCache->value(id),
            [weakShared = std::weak_ptr(shared_),
             thumbnailsKey = library_ != nullptr ? library_->selectArtworkThumbnailsForTrackIDSQLKey
                                                 : foundation::UUID()](Database &db, std::int64_t id) {
                const std::shared_ptr<Shared> shared = weakShared.lock();
                return shared != nullptr ? shared->queries.loadTrack(db, thumbnailsKey, *shared->trackCache, id)
                                         : std::nullopt;
            });
        return item;
    }
    case LXSearchResultContainer::Case::album: {
        auto item = std::static_pointer_cast<LXAlbumViewItem>(view.makeItem(albumItemIdentifier, path));
        item->setRepresentedObject(foundation::Value(id));
        if (library_ != nullptr)
            item->setPlayerController(library_->playerController());
        configureFromCacheOrLoad(
            item, id, LXAlbumSummaryCache::shared().cache->value(id),
            [keys = library_ != nullptr ? albumSummaryStatementKeys(*library_) : LXSummaryStatementKeys()](
                Database &db, std::int64_t id) { return loadAlbumSummary(db, keys, id); });
        return item;
    }
    case LXSearchResultContainer::Case::artist: {
        auto item = std::static_pointer_cast<LXArtistViewItem>(view.makeItem(artistItemIdentifier, path));
        item->setRepresentedObject(foundation::Value(id));
        configureFromCacheOrLoad(
            item, id, LXArtistSummaryCache::shared().cache->value(id),
            [keys = library_ != nullptr ? artistSummaryStatementKeys(*library_) : LXSummaryStatementKeys()](
                Database &db, std::int64_t id) { return loadArtistSummary(db, keys, id); });
        return item;
    }
    }
    return nullptr;
}

template <typename Item, typename Value, typename Load>
void LXSearchResultsViewController::configureFromCacheOrLoad(const std::shared_ptr<Item> &item, std::int64_t id,
                                                             const std::optional<Value> &cached, Load load) {
    // At once, so that a reused item never shows the result it showed before.
    item->configure(cached);
    if (cached)
        return;
    submitLoad([weakItem = std::weak_ptr<appkit::CollectionViewItem>(item), id, load = std::move(load)](Database &db) {
        std::optional<Value> value = load(db, id);
        if (!value)
            return;
        dispatch::DispatchQueue::main()->async([weakItem, id, value = std::move(value)] {
            const std::shared_ptr<appkit::CollectionViewItem> item = weakItem.lock();
            // Reused for another result meanwhile: the value stays cached for that result's next item.
            if (item != nullptr && item->representedObject().asInt64() == id)
                static_cast<Item &>(*item).configure(value);
        });
    });
}

void LXSearchResultsViewController::submitLoad(std::function<void(Database &)> block) {
    // Without a library there is nothing to load from.
    if (library_ == nullptr)
        return;
    library_->databaseQueue()->async(library_->dispatchGroup(), dispatch::DispatchQoS::default_, std::move(block),
                                     ignoreResult);
}

appkit::CollectionViewElement *LXSearchResultsViewController::makeSectionHeader(appkit::CollectionView &view,
                                                                                const std::string &kind,
                                                                                const appkit::IndexPath &path) {
    auto *header = dynamic_cast<LXSearchResultsSectionHeader *>(
        view.makeSupplementaryView(kind, LXSearchResultsSectionHeader::identifier, path));
    if (header == nullptr) {
        log().fault("Cannot create new supplementary view");
        std::abort();
    }
    configureSectionHeader(*header, path.section);
    return header;
}

void LXSearchResultsViewController::prefetchItems(appkit::CollectionView &,
                                                  const std::vector<appkit::IndexPath> &paths) {
    if (dataSource_ == nullptr)
        return;
    std::vector<std::int64_t> tracks;
    std::vector<std::int64_t> albums;
    std::vector<std::int64_t> artists;
    for (const appkit::IndexPath &path : paths) {
        const std::optional<LXSearchResultContainer> container = dataSource_->itemIdentifier(path);
        if (!container) {
            log().error("Missing search result item at %{public}@",
                        "[" + std::to_string(path.section) + ", " + std::to_string(path.item) + "]");
            continue;
        }
        switch (container->kind) {
        case LXSearchResultContainer::Case::track: tracks.push_back(container->id); break;
        case LXSearchResultContainer::Case::album: albums.push_back(container->id); break;
        case LXSearchResultContainer::Case::artist: artists.push_back(container->id); break;
        }
    }
    prefetchTrackResults(tracks);
    prefetchAlbumSummaries(albums);
    prefetchArtistSummaries(artists);
}

void LXSearchResultsViewController::prefetchTrackResults(const std::vector<std::int64_t> &tracks) {
    std::vector<std::int64_t> missing;
    for (std::int64_t track : tracks) {
        if (!shared_->trackCache->value(track))
            missing.push_back(track);
    }
    if (missing.empty() || library_ == nullptr)
        return;
    submitLoad([weakShared = std::weak_ptr(shared_), missing = std::move(missing),
                thumbnailsKey = library_->selectArtworkThumbnailsForTrackIDSQLKey](Database &db) {
        if (const std::shared_ptr<Shared> shared = weakShared.lock())
            shared->queries.loadTracks(db, thumbnailsKey, *shared->trackCache, missing);
    });
}

void LXSearchResultsViewController::prefetchAlbumSummaries(const std::vector<std::int64_t> &albums) {
    std::vector<std::int64_t> missing = albumsWithoutCachedSummaries(albums);
    if (missing.empty() || library_ == nullptr)
        return;
    submitLoad([missing = std::move(missing), keys = albumSummaryStatementKeys(*library_)](Database &db) {
        loadAlbumSummaries(db, keys, missing);
    });
}

void LXSearchResultsViewController::prefetchArtistSummaries(const std::vector<std::int64_t> &artists) {
    std::vector<std::int64_t> missing = artistsWithoutCachedSummaries(artists);
    if (missing.empty() || library_ == nullptr)
        return;
    submitLoad([missing = std::move(missing), keys = artistSummaryStatementKeys(*library_)](Database &db) {
        loadArtistSummaries(db, keys, missing);
    });
}

// Searching.

void LXSearchResultsViewController::performSearch(appkit::Object *) {
    if (searchField_ == nullptr)
        return;
    Field field(*this, *searchField_);
    LXSearchResultsFieldCommands::performSearch(field);
}

void LXSearchResultsViewController::clearSearchResults() {
    view();
    if (library_ == nullptr)
        return;
    const std::uint64_t generation = ++shared_->generation;
    shared_->trackCache->removeAll();
    shared_->queue->async([weakShared = std::weak_ptr(shared_), generation,
                           weakSelf = std::weak_ptr<LXSearchResultsViewController>(
                               std::static_pointer_cast<LXSearchResultsViewController>(shared_from_this()))] {
        if (const std::shared_ptr<Shared> shared = weakShared.lock())
            shared->apply({}, generation, [weakSelf, generation] {
                if (const std::shared_ptr<LXSearchResultsViewController> self = weakSelf.lock())
                    self->searchResultsShown(generation);
            });
    });
}

std::uint64_t LXSearchResultsViewController::shownSearchGeneration() const {
    return shared_->shownGeneration;
}

void LXSearchResultsViewController::searchResultsShown(std::uint64_t generation) {
    shared_->shownGeneration = generation;
    refreshSectionHeaders();
}

// The headers shown keep their views across snapshots: their counts follow each one.
void LXSearchResultsViewController::refreshSectionHeaders() {
    if (collectionView_ == nullptr || dataSource_ == nullptr)
        return;
    for (int section = 0; section < collectionView_->numberOfSections(); ++section) {
        auto *header = dynamic_cast<LXSearchResultsSectionHeader *>(
            collectionView_->supplementaryView(appkit::collectionElementKindSectionHeader, {section, 0}));
        if (header != nullptr)
            configureSectionHeader(*header, section);
    }
}

void LXSearchResultsViewController::configureSectionHeader(LXSearchResultsSectionHeader &header, int index) {
    const std::optional<std::pair<Section, int>> section = dataSource_->sectionWithItemCount(index);
    if (!section)
        return;
    // Setting a field's text lays it out again, even the same text: most snapshots leave a count as it was.
    const std::string text = LXSearchResultsSectionHeader::text(section->first, section->second);
    if (header.textField()->stringValue() != text)
        header.textField()->setStringValue(text);
}

// A search reads its first results and shows them, then reads the albums and artists of the rest in short
// steps behind them on the same queue and shows all: a keystroke's first results wait for at most one step of
// the search before, whose further steps are skipped once superseded.
void LXSearchResultsViewController::search(const std::string &text) {
    // The field sends the first text before its popover shows the view: the statements are prepared as the
    // view loads, ahead of the search on the same queue.
    view();
    if (library_ == nullptr)
        return;
    const std::uint64_t generation = ++shared_->generation;
    const bool fts5Syntax = LXUserDefaults::LXSearchingEnableFTS5Syntax();
    const std::string query = LXLibrary::ftsMatchText(text, fts5Syntax);
    auto run = std::make_shared<SearchRun>();
    run->shared = shared_;
    run->controller = std::static_pointer_cast<LXSearchResultsViewController>(shared_from_this());
    run->queue = library_->databaseQueue();
    run->group = library_->dispatchGroup();
    run->generation = generation;
    run->query = query;
    library_->databaseQueue()->async(
        library_->dispatchGroup(), dispatch::DispatchQoS::default_,
        [run, query, phrase = !fts5Syntax](Database &db) {
            const std::shared_ptr<Shared> shared = run->shared.lock();
            // Superseded before its turn: the later search (or the clearing) is what shows.
            if (shared == nullptr || !shared->isCurrent(run->generation))
                return;
            try {
                run->search = std::make_shared<LXSearchResultsQueries::Search>(db, query, phrase, &shared->typing);
            } catch (...) {
                run->failed();
                return;
            }
            if (!shared->isCurrent(run->generation))
                return;
            shared->trackCache->removeAll();
            run->showFirst(*shared, run->search->firstResults());
            dispatch::DispatchQueue::main()->async([controller = run->controller] {
                if (const std::shared_ptr<LXSearchResultsViewController> self = controller.lock())
                    self->setSearchFieldTextColor(false);
            });
            if (!run->search->firstResultsAreAll())
                run->readRest();
            else
                run->recordForTyping();
        },
        ignoreResult);
}

void LXSearchResultsViewController::setSearchFieldTextColor(bool failed) {
    if (searchField_ == nullptr)
        return;
    // Every search ends here: the field's palette is set (and its text laid out again) only when it changes.
    const appkit::Color color = failed ? appkit::Color::systemRedColor() : appkit::Color::controlTextColor();
    if (searchField_->textColor() != color)
        searchField_->setTextColor(color);
}

void LXSearchResultsViewController::postFilter(const std::optional<std::string> &text) {
    std::optional<foundation::Dictionary> userInfo;
    if (text)
        userInfo = foundation::Dictionary{{"searchString", foundation::Value(*text)}};
    foundation::NotificationCenter::defaultCenter().post(LXSearchFilterChanged(), library_.get(), std::move(userInfo));
}

bool LXSearchResultsViewController::doCommandBySelector(appkit::TextField &, const appkit::Selector &selector) {
    if (searchField_ == nullptr)
        return false;
    Field field(*this, *searchField_);
    return LXSearchResultsFieldCommands::doCommandBySelector(field, selector);
}

// The results view's questions.

std::optional<appkit::IndexPath> LXSearchResultsViewController::typeSelect(LXCollectionView &, const std::string &) {
    return std::nullopt;
}

void LXSearchResultsViewController::doubleClickedItem(LXCollectionView &, const appkit::IndexPath &) {
    playSelection(nullptr);
}

std::shared_ptr<appkit::Menu> LXSearchResultsViewController::menuForItem(LXCollectionView &,
                                                                         const std::optional<appkit::IndexPath> &) {
    return nullptr;
}

// Commands on the results.

namespace {

void sendSelectAction(const LXSearchResultContainer &container) {
    static constexpr const char *actions[] = {"selectTrack:", "selectAlbum:", "selectArtist:"};
    LXValueSender sender{foundation::Value(container.id)};
    appkit::ActionRouter::sendAction(actions[static_cast<int>(container.kind)], nullptr, &sender);
}

} // namespace

std::optional<LXSearchResultContainer> LXSearchResultsViewController::leavePopoverWithSelectedResult() {
    if (collectionView_ == nullptr || dataSource_ == nullptr)
        return std::nullopt;
    const std::set<appkit::IndexPath> selection = collectionView_->selectionIndexPaths();
    if (selection.size() != 1)
        return std::nullopt;
    const appkit::IndexPath path = *selection.begin();
    if (searchField_ != nullptr) {
        // In popover mode the field empties itself as the popover closes.
        if (searchField_->popover() != nullptr)
            searchField_->popover()->performClose(this);
        focusWidget(appkit::nextValidKeyView(searchField_));
    }
    return dataSource_->itemIdentifier(path);
}

void LXSearchResultsViewController::playSelection(appkit::Object *) {
    const std::optional<LXSearchResultContainer> result = leavePopoverWithSelectedResult();
    if (!result || library_ == nullptr || library_->playerController() == nullptr)
        return;
    LXPlayerController &player = *library_->playerController();
    switch (result->kind) {
    case LXSearchResultContainer::Case::track: player.playTrack(result->id); break;
    case LXSearchResultContainer::Case::album: player.playAlbum(result->id); break;
    case LXSearchResultContainer::Case::artist: player.playArtist(result->id); break;
    }
    sendSelectAction(*result);
}

void LXSearchResultsViewController::showDetail(appkit::Object *) {
    const std::optional<LXSearchResultContainer> result = leavePopoverWithSelectedResult();
    if (!result)
        return;
    // The section of the index path, as the snapshot has it now: an item of another kind sends nothing.
    const std::optional<Section> section = dataSource_->snapshot().sectionIdentifierForItem(*result);
    if (section && static_cast<int>(*section) == static_cast<int>(result->kind))
        sendSelectAction(*result);
}

bool LXSearchResultsViewController::validateMenuItem(appkit::MenuItem &item) {
    if (item.action() == "playSelection:") {
        const std::set<appkit::IndexPath> selection =
            collectionView_ != nullptr ? collectionView_->selectionIndexPaths() : std::set<appkit::IndexPath>();
        if (!selection.empty() && dataSource_ != nullptr) {
            if (const std::optional<LXSearchResultContainer> result = dataSource_->itemIdentifier(*selection.begin())) {
                static constexpr const char *titles[][2] = {{"Play Track", "Play Track Menu Command"},
                                                            {"Play Album", "Play Album Menu Command"},
                                                            {"Play Artist", "Play Artist Menu Command"}};
                const auto &title = titles[static_cast<int>(result->kind)];
                item.setTitle(foundation::Bundle::localizedString(title[0], title[1]));
            }
        }
        return !selection.empty();
    }
    return respondsToSelector(item.action());
}

void registerSearchResultsViewController(appkit::InterfaceRegistry &registry) {
    registry.registerClass(LXSearchResultsViewController::className,
                           [] { return std::make_shared<LXSearchResultsViewController>(); });
}
