#pragma once

#include "platform/appkit/View.h"

#include <string>

namespace appkit {

// A supplementary view of a collection view (a section header): a view the collection view's pool owns,
// handed out again after prepareForReuse.
class CollectionViewElement : public View {
public:
    explicit CollectionViewElement(QWidget *parent = nullptr) : View(parent) {}

    virtual void prepareForReuse() {}

    const std::string &elementKind() const { return elementKind_; }
    const std::string &reuseIdentifier() const { return reuseIdentifier_; }

private:
    friend class CollectionView;
    std::string elementKind_;
    std::string reuseIdentifier_;
};

} // namespace appkit
