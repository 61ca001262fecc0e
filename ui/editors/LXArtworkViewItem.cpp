/*
 * An artwork grid item. Its view is a SelectionBackground that paints the rounded selection
 * colour, with an ArtworkView inset 4 points on each side. configure decodes the record's data and
 * drops the outline's width to 0 once an image decodes; prepareForReuse restores the width-2
 * outline and clears the image. setSelected repaints the background, emphasised only while the
 * enclosing grid has the focus. pasteboardItem offers PNG bytes as they are and re-encodes other
 * formats to PNG.
 */
#include "ui/editors/LXArtworkViewItem.h"

#include "platform/appkit/CollectionView.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Image.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <vector>

namespace {

constexpr int itemSide = 208;
constexpr int artSide = 200;
constexpr double cornerRadius = 8;

// The item's view: the selection colour, when there is one, over its rounded square.
class SelectionBackground : public QWidget {
public:
    std::optional<appkit::Color> color;

protected:
    // With no colour set, nothing is painted and the item's parent shows through.
    void paintEvent(QPaintEvent *) override {
        if (!color) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        // The colour is resolved against this widget before it fills the rounded square.
        painter.fillPath(path, color->resolved(this));
    }
};

void showOutline(appkit::ArtworkView &view, double width) {
    // Grey 0.75 with the given width: 2 while empty, 0 once an image shows.
    view.setOutline(appkit::Color::genericGray(0.75), width, {15, 5});
}

} // namespace

LXTrackMetadataEditorArtworkViewItem::LXTrackMetadataEditorArtworkViewItem() : CollectionViewItem(nibName) {}

void LXTrackMetadataEditorArtworkViewItem::loadView() {
    auto *view = new SelectionBackground;
    view->resize(itemSide, itemSide);
    artworkView_ = new appkit::ArtworkView(view);
    // Centred by (208 - 200) / 2 = 4 on each side.
    artworkView_->setGeometry((itemSide - artSide) / 2, (itemSide - artSide) / 2, artSide, artSide);
    artworkView_->setCornerRadius(cornerRadius);
    showOutline(*artworkView_, 2);
    setView(view);
}

void LXTrackMetadataEditorArtworkViewItem::configure(const std::optional<LXImage> &image) {
    (void)view();
    if (!image) {
        artworkView_->setImage({});
        return;
    }
    // Data that does not decode changes nothing, so the outline and any earlier image stay.
    if (std::optional<appkit::Image> decoded = appkit::Image::fromData(image->imageData)) {
        showOutline(*artworkView_, 0);
        artworkView_->setImage(std::move(*decoded));
    }
}

void LXTrackMetadataEditorArtworkViewItem::prepareForReuse() {
    CollectionViewItem::prepareForReuse();
    if (artworkView_) {
        showOutline(*artworkView_, 2);
        artworkView_->setImage({});
    }
}

void LXTrackMetadataEditorArtworkViewItem::setSelected(bool selected) {
    CollectionViewItem::setSelected(selected);
    updateSelectionBackground();
}

void LXTrackMetadataEditorArtworkViewItem::updateSelectionBackground() {
    // An unloaded view is left unloaded and nothing is repainted.
    auto *background = dynamic_cast<SelectionBackground *>(isViewLoaded() ? view() : nullptr);
    if (background == nullptr) {
        return;
    }
    if (!isSelected()) {
        background->color.reset();
    } else {
        // The grid is the view's parent chain's collection view; focused, it is the first responder.
        QWidget *grid = background->parentWidget();
        // Walks up the parent chain to the first CollectionView; the item may sit several widgets
        // below it.
        while (grid != nullptr && dynamic_cast<appkit::CollectionView *>(grid) == nullptr) {
            grid = grid->parentWidget();
        }
        const bool emphasized = grid != nullptr && grid->hasFocus();
        background->color = emphasized ? appkit::Color::selectedContentBackgroundColor()
                                       : appkit::Color::unemphasizedSelectedContentBackgroundColor();
    }
    background->update();
}

std::optional<appkit::PasteboardItem> LXTrackMetadataEditorArtworkViewItem::pasteboardItem() const {
    const foundation::Data *data = representedObject().asData();
    if (data == nullptr) {
        return std::nullopt;
    }
    static constexpr unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Decoding comes first, so data that merely begins with the PNG signature but does not decode
    // offers nothing.
    const std::optional<appkit::Image> image = appkit::Image::fromData(*data);
    if (!image) {
        return std::nullopt;
    }
    appkit::PasteboardItem item;
    // Data that begins with the 8-byte PNG signature is offered unchanged.
    if (data->size() >= sizeof pngSignature && std::equal(std::begin(pngSignature), std::end(pngSignature),
                                                          reinterpret_cast<const unsigned char *>(data->bytes()))) {
        item.setData(*data, appkit::PasteboardTypes::png);
        return item;
    }
    QByteArray png;
    QBuffer buffer(&png);
    // If the buffer cannot open or the PNG encoding fails, nothing is offered.
    if (!buffer.open(QIODevice::WriteOnly) || !image->qimage().save(&buffer, "PNG")) {
        return std::nullopt;
    }
    item.setData(foundation::Data(png.constData(), static_cast<std::size_t>(png.size())), appkit::PasteboardTypes::png);
    return item;
}
