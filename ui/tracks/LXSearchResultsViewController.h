#pragma once

#include "ui/tracks/LXSearchResultContainer.h"
#include "ui/tracks/LXSearchResultsCollectionView.h"
#include "ui/tracks/LXSearchResultsQueries.h"
#include "ui/tracks/LXSearchResultsSectionHeader.h"

#include "ui/albums/LXCollectionView.h"

#include "app/LXLibraryClient.h"
#include "app/LXSearchField.h"

#include "database/Database.h"

#include "platform/appkit/CollectionViewDelegate.h"
#include "platform/appkit/DiffableDataSource.h"
#include "platform/appkit/TextFieldDelegate.h"
#include "platform/appkit/ViewController.h"

#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace appkit {
class InterfaceRegistry;
}
namespace dispatch {
class DispatchQueue;
}

// The content of the toolbar search field's popover: while the user types, every track, album and artist of
// the whole collection that the full-text index matches, in three bands under one another (the library's
// filter does not narrow them). The search field's action and key commands come here: in popover mode the
// text is searched, in filter mode (after Return) it is posted as the window's library filter
// (LXSearchFilterChanged, with the library as object).
//
// Searches run on the library's queue, in steps: the first shows the first results of each kind at once, the
// later ones read the albums and artists of the rest, and the last shows all. Each search takes a generation:
// one superseded (by a later search or by clearing the field) before a step's turn runs no further, and one
// superseded while a step runs is not shown, so the last search submitted is the one shown and cleared
// results never come back. A search's first results are applied from the library's queue as its first step
// ends, the later snapshots from a serial snapshot queue of the controller's own. Items are made from caches
// (the controller's track results, the shared album and artist summaries) and load on a miss; prefetching
// loads ahead in batches.
//
// Made by the search toolbar item, which sets the library and the search field; registered as
// "LXSearchResultsView". Main thread only, except where said.
class LXSearchResultsViewController : public appkit::ViewController,
                                      public LXLibraryClient,
                                      public LXSearchFieldClient,
                                      public appkit::TextFieldDelegate,
                                      public LXCollectionViewDelegate,
                                      public appkit::CollectionViewPrefetching {
public:
    using Section = LXSearchResultsSection;
    using DataSource = appkit::DiffableDataSource<Section, LXSearchResultContainer>;
    using Snapshot = appkit::Snapshot<Section, LXSearchResultContainer>;

    static constexpr const char *className = "LXSearchResultsView";
    static constexpr const char *trackItemIdentifier = "LXSearchResultsTrackViewItem";
    static constexpr const char *albumItemIdentifier = "LXAlbumViewItem";
    static constexpr const char *artistItemIdentifier = "LXArtistViewItem";

    LXSearchResultsViewController();
    ~LXSearchResultsViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }
    LXSearchField *searchField() const { return searchField_; }
    void setSearchField(LXSearchField *field) override { searchField_ = field; }

    LXSearchResultsCollectionView *collectionView() const { return collectionView_; }
    const std::shared_ptr<DataSource> &dataSource() const;
    const std::shared_ptr<LXTrackSearchResultCache> &trackCache() const;
    const LXSearchResultsQueries &queries() const;
    // The serial queue every snapshot is applied from.
    const std::shared_ptr<dispatch::DispatchQueue> &snapshotQueue() const;

    // The actions (also reached by selector): the field's, and the results' menu commands.
    virtual void performSearch(appkit::Object *sender);
    virtual void playSelection(appkit::Object *sender);
    virtual void showDetail(appkit::Object *sender);
    bool validateMenuItem(appkit::MenuItem &item) override;

    // The search field's commands while it edits.
    bool doCommandBySelector(appkit::TextField &field, const appkit::Selector &selector) override;

    // The results view's questions: no type-select, double click plays, no menu.
    std::optional<appkit::IndexPath> typeSelect(LXCollectionView &view, const std::string &string) override;
    void doubleClickedItem(LXCollectionView &view, const appkit::IndexPath &path) override;
    std::shared_ptr<appkit::Menu> menuForItem(LXCollectionView &view,
                                              const std::optional<appkit::IndexPath> &path) override;

    void prefetchItems(appkit::CollectionView &view, const std::vector<appkit::IndexPath> &paths) override;
    void prefetchTrackResults(const std::vector<std::int64_t> &tracks);
    void prefetchAlbumSummaries(const std::vector<std::int64_t> &albums);
    void prefetchArtistSummaries(const std::vector<std::int64_t> &artists);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillDisappear() override;

    // Empties the track cache and queues an empty snapshot; a search still queued or running is dropped.
    void clearSearchResults();

    // The generation of the last search or clearing: what tests wait on.
    std::uint64_t searchGeneration() const;
    // The generation of the search or clearing whose results the view shows now (first results or all): what
    // a caller waiting for a keystroke's results on the main thread waits on.
    std::uint64_t shownSearchGeneration() const;

private:
    struct Shared;
    struct SearchRun;
    class Field;

    void configureCollectionView();
    void makeDataSource();
    std::shared_ptr<appkit::CollectionViewItem> makeItem(appkit::CollectionView &view, const appkit::IndexPath &path,
                                                         const LXSearchResultContainer &container);
    appkit::CollectionViewElement *makeSectionHeader(appkit::CollectionView &view, const std::string &kind,
                                                     const appkit::IndexPath &path);
    template <typename Item, typename Value, typename Load>
    void configureFromCacheOrLoad(const std::shared_ptr<Item> &item, std::int64_t id,
                                  const std::optional<Value> &cached, Load load);
    // On the library's queue, in its dispatch group; the result is not reported.
    void submitLoad(std::function<void(vantordb::Database &)> block);
    void search(const std::string &text);
    // On the main thread, after each snapshot's replay.
    void searchResultsShown(std::uint64_t generation);
    void refreshSectionHeaders();
    void configureSectionHeader(LXSearchResultsSectionHeader &header, int section);
    void setSearchFieldTextColor(bool failed);
    void postFilter(const std::optional<std::string> &text);
    // Closes the popover (asking the field) and moves the focus on: what playing or showing a result does
    // first. The result at the single selected index path, or none.
    std::optional<LXSearchResultContainer> leavePopoverWithSelectedResult();

    std::shared_ptr<LXLibrary> library_;
    QPointer<LXSearchField> searchField_;
    QPointer<LXSearchResultsCollectionView> collectionView_;
    std::shared_ptr<DataSource> dataSource_;
    std::shared_ptr<Shared> shared_;
};

void registerSearchResultsViewController(appkit::InterfaceRegistry &registry);
