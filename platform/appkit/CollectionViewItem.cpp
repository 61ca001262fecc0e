/*
 * Builds the drag picture of an item from its image view and text field, each grabbed as an image
 * placed in the item view's coordinates, and falls back to one icon of the whole view when neither
 * can be used.
 */
#include "platform/appkit/CollectionViewItem.h"

#include "platform/appkit/CollectionView.h"

namespace appkit {

CollectionViewItem::CollectionViewItem(std::string interfaceName) : ViewController(std::move(interfaceName)) {}

CollectionViewItem::~CollectionViewItem() = default;

std::vector<DraggingImageComponent> CollectionViewItem::draggingImageComponents() {
    std::vector<DraggingImageComponent> components;
    QWidget *root = view();
    auto add = [&](const std::string &key, QWidget *widget) {
        // A field that is unset, already destroyed (the QPointer then reads as null) or hidden
        // inside the item's view adds no component.
        if (widget != nullptr && widget->isVisibleTo(root))
            components.push_back({key, QRectF(widget->mapTo(root, QPoint(0, 0)), widget->size()), Image::grab(widget)});
    };
    add(DraggingImageComponentKey::icon, imageView_);
    add(DraggingImageComponentKey::label, textField_);
    if (components.empty())
        components.push_back({DraggingImageComponentKey::icon, QRectF(QPointF(0, 0), root->size()), Image::grab(root)});
    return components;
}

} // namespace appkit
