#pragma once

#include "ui/albums/LXCollectionView.h"

#include <QPointer>

class LXSearchField;

// The collection view of the search popover. It knows the toolbar field whose popover shows it: Tab closes
// the popover and moves on to the control after the field, and the up arrow on the first result goes back
// into the field with the insertion point after its text. A vertical wheel with Shift turns sideways, so that
// it scrolls the band under it. Everything else is the base's. Main thread only.
class LXSearchResultsCollectionView : public LXCollectionView {
public:
    explicit LXSearchResultsCollectionView(QWidget *parent = nullptr);

    LXSearchField *searchField() const { return searchField_; }
    void setSearchField(LXSearchField *field) { searchField_ = field; }

    void moveUp(appkit::Object *sender) override;
    void insertTab(appkit::Object *sender);

protected:
    void wheelEvent(QWheelEvent *event) override;

private:
    QPointer<LXSearchField> searchField_;
};
