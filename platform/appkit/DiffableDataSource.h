#pragma once

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/CollectionViewDataSource.h"
#include "platform/appkit/Object.h"
#include "platform/appkit/Snapshot.h"
#include "platform/appkit/detail/DiffableStore.h"
#include "platform/dispatch/DispatchQueue.h"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace appkit {

// The data source of a collection view whose contents are snapshots (NSCollectionViewDiffableDataSource):
// each item comes from the item provider, each supplementary view from the supplementary view provider,
// both asked on the main thread with the collection view's makeItem and makeSupplementaryView.
//
// apply() may be called on any thread (the browsers apply on their snapshot queues): it diffs against the
// last snapshot submitted and the collection view shows the change once the main thread has replayed it,
// in submission order; the completion then runs on the main thread. On the main thread with nothing
// waiting it replays before it returns. `animatingDifferences` is accepted and ignored. snapshot(),
// itemIdentifier() and indexPath() answer what the view shows on the main thread and the last submitted
// snapshot on other threads.
//
// Its controller holds it by std::shared_ptr; the collection view and waiting replays hold it weakly, and
// the providers may capture the controller by plain pointer. Otherwise main thread only.
template <typename S, typename I>
class DiffableDataSource : public Object, public CollectionViewDataSource {
public:
    using ItemProvider =
        std::function<std::shared_ptr<CollectionViewItem>(CollectionView &, const IndexPath &, const I &)>;
    using SupplementaryViewProvider =
        std::function<CollectionViewElement *(CollectionView &, const std::string &kind, const IndexPath &)>;

    DiffableDataSource(CollectionView &collectionView, ItemProvider itemProvider)
        : store_(DiffableModel::Shape::sections), itemProvider_(std::move(itemProvider)) {
        collectionView.setDataSource(this);
    }

    void setSupplementaryViewProvider(SupplementaryViewProvider provider) {
        supplementaryViewProvider_ = std::move(provider);
    }

    void apply(Snapshot<S, I> snapshot, bool animatingDifferences = true, std::function<void()> completion = {}) {
        (void)animatingDifferences;
        store_.apply(std::move(snapshot), std::move(completion));
        keepRecentSnapshots();
    }
    Snapshot<S, I> snapshot() const { return store_.snapshot(); }
    // What snapshot().itemIdentifiers() and snapshot().numberOfItems() answer, without copying the snapshot.
    std::vector<I> itemIdentifiers() const { return store_.itemIdentifiers(); }
    int numberOfItems() const { return store_.numberOfItems(); }
    std::optional<I> itemIdentifier(const IndexPath &path) const { return store_.itemIdentifier(path); }
    std::optional<IndexPath> indexPath(const I &identifier) const { return store_.indexPath(identifier); }
    // The section at the index, as the newest snapshot has it (a section equal to an earlier one keeps its
    // place and header but answers its new value).
    std::optional<S> sectionIdentifier(int section) const { return store_.sectionIdentifier(section); }
    // The section at the index and how many items it holds, as snapshot().numberOfItems() counts them, without
    // copying the snapshot: what a section header shows.
    std::optional<std::pair<S, int>> sectionWithItemCount(int section) const {
        return store_.sectionWithItemCount(section);
    }
    DiffableModel &model() const { return store_.core().model(); }

    int numberOfSections(CollectionView &) override { return model().sectionCount(); }
    int numberOfItemsInSection(CollectionView &, int section) override { return model().itemCount(section); }
    std::shared_ptr<CollectionViewItem> itemForRepresentedObjectAtIndexPath(CollectionView &view,
                                                                            const IndexPath &path) override {
        const std::optional<I> identifier = itemIdentifier(path);
        return identifier && itemProvider_ ? itemProvider_(view, path, *identifier) : nullptr;
    }
    CollectionViewElement *viewForSupplementaryElementOfKind(CollectionView &view, const std::string &kind,
                                                             const IndexPath &path) override {
        return supplementaryViewProvider_ ? supplementaryViewProvider_(view, kind, path) : nullptr;
    }
    detail::DiffableCore *diffableCore() override { return &store_.core(); }

private:
    // The main thread lets go of the snapshot it showed as it replays the next one, and freeing a long one
    // (every identifier and its place) would cost it time in proportion to the whole list. Applies from
    // other threads keep the last two they submitted, so that a snapshot is usually freed here, on the
    // applying thread, two applies later.
    void keepRecentSnapshots() {
        if (dispatch::currentThreadHolds(*dispatch::DispatchQueue::main()))
            return;
        std::shared_ptr<const void> submitted = store_.core().current();
        std::shared_ptr<const void> released;
        const std::lock_guard lock(recentMutex_);
        released = std::exchange(recent_[0], std::move(recent_[1]));
        recent_[1] = std::move(submitted);
    }

    detail::DiffableStore<S, I> store_;
    std::mutex recentMutex_;
    std::array<std::shared_ptr<const void>, 2> recent_;
    ItemProvider itemProvider_;
    SupplementaryViewProvider supplementaryViewProvider_;
};

} // namespace appkit
