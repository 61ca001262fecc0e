#pragma once

#include "platform/appkit/IndexPath.h"

#include <memory>
#include <string>

namespace appkit {

class CollectionView;
class CollectionViewElement;
class CollectionViewItem;

namespace detail {
class DiffableCore;
}

// Where a collection view's items come from (NSCollectionViewDataSource): the counts and an item for each
// index path, which the source makes with the view's makeItem. A diffable data source is one too, and also
// gives the model the view follows. Held weakly; must be an Object.
class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSections(CollectionView &view) {
        (void)view;
        return 1;
    }
    virtual int numberOfItemsInSection(CollectionView &view, int section) = 0;
    virtual std::shared_ptr<CollectionViewItem> itemForRepresentedObjectAtIndexPath(CollectionView &view,
                                                                                    const IndexPath &path) = 0;
    virtual CollectionViewElement *viewForSupplementaryElementOfKind(CollectionView &view, const std::string &kind,
                                                                     const IndexPath &path) {
        (void)view;
        (void)kind;
        (void)path;
        return nullptr;
    }
    // A diffable data source's core, whose model the view follows; none for a plain source.
    virtual detail::DiffableCore *diffableCore() { return nullptr; }
};

} // namespace appkit
