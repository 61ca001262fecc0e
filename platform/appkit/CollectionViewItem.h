#pragma once

#include "platform/appkit/DraggingImageComponent.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"

#include <QPointer>

#include <string>
#include <vector>

namespace appkit {

class CollectionView;

// AppKit's highlight states of an item.
enum class CollectionViewItemHighlightState : int { none = 0, forSelection = 1, forDeselection = 2, asDropTarget = 3 };

// One item of a collection view (NSCollectionViewItem): a view controller whose view the collection view
// places. Always made with std::make_shared, by the factory registered for its identifier; the collection
// view's pool owns it.
//
// Its life: viewDidLoad once; viewWillAppear when the collection view places it, viewDidLayout at each
// change of its size, viewWillDisappear when it leaves the visible area, prepareForReuse before it is
// handed out again. setSelected is called whenever its selection changes, by the user or by code, and
// before a reused item shows; setHighlightState with asDropTarget while a drop aims at it, none after.
class CollectionViewItem : public ViewController {
public:
    explicit CollectionViewItem(std::string interfaceName = {});
    ~CollectionViewItem() override;

    // The collection view showing the item, while there is one.
    CollectionView *collectionView() const { return collectionView_; }
    TextField *textField() const { return textField_; }
    void setTextField(TextField *field) { textField_ = field; }
    ImageView *imageView() const { return imageView_; }
    void setImageView(ImageView *view) { imageView_ = view; }

    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected) { selected_ = selected; }
    CollectionViewItemHighlightState highlightState() const { return highlightState_; }
    virtual void setHighlightState(CollectionViewItemHighlightState state) { highlightState_ = state; }

    virtual void prepareForReuse() {}
    // The picture of the item when it is dragged: its image view (icon) and text field (label) when it
    // has them, else its whole view.
    virtual std::vector<DraggingImageComponent> draggingImageComponents();

    const std::string &reuseIdentifier() const { return reuseIdentifier_; }

private:
    friend class CollectionView;

    QPointer<CollectionView> collectionView_;
    QPointer<TextField> textField_;
    QPointer<ImageView> imageView_;
    bool selected_ = false;
    CollectionViewItemHighlightState highlightState_ = CollectionViewItemHighlightState::none;
    std::string reuseIdentifier_;
};

} // namespace appkit
