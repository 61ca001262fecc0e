/*
 * The Artwork pane's controller builds a grid of a track's images with Add and Remove buttons,
 * serves that grid as its data source and delegate, and edits the shared artwork record.
 * artworkIDs_ maps each grid index to a key in that record. setArtwork rebuilds it, sorted, from
 * the record's initial values; each addition appends a key taken from the count-down fakeID_, and
 * each removal erases the entry and sets the record's value to none. Images from an open panel or
 * the pasteboard are queued on the main queue and enter through addImages. Every change ends in
 * reloadData, which clears the selection and refreshes the buttons.
 */
#include "ui/editors/LXTrackMetadataEditorArtworkPane.h"

#include "ui/editors/LXArtworkViewItem.h"
#include "ui/editors/LXTrackMetadataEditorPane.h"

#include "library/LXDataHash.h"
#include "library/LXLibraryUtilities.h"

#include "platform/appkit/GridLayout.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/OpenPanel.h"
#include "platform/appkit/Pasteboard.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/log/Logger.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The side passed to makeThumbnail in addArtwork, where it serves only as a decode test; the
// thumbnail itself is discarded.
constexpr int thumbnailSide = 200;

// The extensions of every image format Qt reads.
std::vector<std::string> imageFileExtensions() {
    std::vector<std::string> extensions;
    for (const QByteArray &format : QImageReader::supportedImageFormats()) {
        extensions.push_back(format.toLower().toStdString());
    }
    return extensions;
}

// The file's bytes, or nothing for a folder or a file that cannot be read.
std::optional<foundation::Data> contentsOf(const foundation::URL &url) {
    QFile file(QString::fromStdString(url.path()));
    // The panel lets folders be chosen, so they are turned into no data here rather than read.
    if (QFileInfo(file).isDir() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // A read that stops partway shows up only through error(), so partial bytes are never handed
    // on as an image.
    if (file.error() != QFileDevice::NoError) {
        return std::nullopt;
    }
    return foundation::Data(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

LXTrackMetadataEditorArtworkViewController::LXTrackMetadataEditorArtworkViewController()
    : ViewController(interfaceName) {
    setTitle(LXLocalized("Artwork"));
    setActionHandler("addArtwork:", [this](Object *) { addArtwork(); });
    setActionHandler("removeSelectedArtwork:", [this](Object *) { removeSelectedArtwork(); });
    setActionHandler("cut:", [this](Object *) { cut(); });
    setActionHandler("copy:", [this](Object *) { copy(); });
    setActionHandler("paste:", [this](Object *) { paste(); });
}

void LXTrackMetadataEditorArtworkViewController::loadView() {
    auto *view = new QWidget;
    collectionView_ = new appkit::CollectionView;
    collectionView_->setCollectionViewLayout(appkit::GridLayout::fixedItems(QSizeF(208, 208)));
    collectionView_->registerItem(LXTrackMetadataEditorArtworkViewItem::identifier,
                                  [] { return std::make_shared<LXTrackMetadataEditorArtworkViewItem>(); });
    collectionView_->setSelectable(true);
    collectionView_->setAllowsMultipleSelection(true);
    // Dragged out, the images are copies; nothing is dropped here.
    collectionView_->setDraggingSourceOperationMask(appkit::DragOperations::copy, false);
    collectionView_->setDataSource(this);
    collectionView_->setDelegate(this);
    // Selection changes that reach the controller without a delegate call also refresh the Remove
    // button.
    selectionObserver_ = collectionView_->observeSelection([this] { updateButtons(); });

    addButton_ = appkit::Button::withTitle("+", this, "addArtwork:");
    removeButton_ = appkit::Button::withTitle("−", this, "removeSelectedArtwork:");
    addButton_->setToolTip(QString::fromStdString(LXLocalized("Add Artwork")));
    removeButton_->setToolTip(QString::fromStdString(LXLocalized("Remove Selected Artwork")));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(collectionView_, 1);
    layout->addLayout(buttons);
    setView(view);
    // The buttons start out matching whether a record was set before the view loaded.
    updateButtons();
}

void LXTrackMetadataEditorArtworkViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    // Shows whatever setArtwork or an addition changed while the pane was off screen, with an
    // empty selection.
    reloadData();
}

void LXTrackMetadataEditorArtworkViewController::setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) {
    artwork_ = std::move(artwork);
    artworkIDs_.clear();
    if (artwork_) {
        for (const auto &[key, value] : artwork_->initialValues()) {
            artworkIDs_.push_back(key);
        }
        // Sorting fixes the grid order whatever the record's iteration order: initial keys 7 and 3
        // give [3, 7]. Earlier additions are dropped here, but fakeID_ is not reset, so the next
        // addition still gets a fresh key.
        std::sort(artworkIDs_.begin(), artworkIDs_.end());
    }
    // Before the view loads there is no grid; viewWillAppear reloads it later.
    if (isViewLoaded()) {
        reloadData();
    }
}

void LXTrackMetadataEditorArtworkViewController::reloadData() {
    if (!collectionView_) {
        return;
    }
    // Additions and removals shift indexes, so a kept selection would point at other images.
    collectionView_->setSelectionIndexPaths({});
    collectionView_->reloadData();
    updateButtons();
}

void LXTrackMetadataEditorArtworkViewController::updateButtons() {
    if (addButton_) {
        addButton_->setEnabled(artwork_ != nullptr);
    }
    if (removeButton_) {
        // Remove needs a record and at least one selected image; Add needs only the record.
        removeButton_->setEnabled(artwork_ && collectionView_ && !collectionView_->selectionIndexPaths().empty());
    }
}

int LXTrackMetadataEditorArtworkViewController::numberOfItemsInSection(appkit::CollectionView &, int) {
    return static_cast<int>(artworkIDs_.size());
}

std::shared_ptr<appkit::CollectionViewItem>
LXTrackMetadataEditorArtworkViewController::itemForRepresentedObjectAtIndexPath(appkit::CollectionView &view,
                                                                                const appkit::IndexPath &path) {
    auto item = std::dynamic_pointer_cast<LXTrackMetadataEditorArtworkViewItem>(
        view.makeItem(LXTrackMetadataEditorArtworkViewItem::identifier, path));
    if (!item) {
        return nullptr;
    }
    std::optional<LXImage> image;
    // A path beyond the current keys, or a key without an image, yields an item configured with
    // nothing.
    if (artwork_ && path.item >= 0 && static_cast<std::size_t>(path.item) < artworkIDs_.size()) {
        image = artwork_->value<LXImage>(artworkIDs_[static_cast<std::size_t>(path.item)]);
    }
    // The represented object carries the image bytes, or an empty value when there is no image.
    item->setRepresentedObject(image ? foundation::Value(image->imageData) : foundation::Value());
    item->configure(image);
    return item;
}

void LXTrackMetadataEditorArtworkViewController::didSelectItems(appkit::CollectionView &,
                                                                const std::set<appkit::IndexPath> &) {
    updateButtons();
}

void LXTrackMetadataEditorArtworkViewController::didDeselectItems(appkit::CollectionView &,
                                                                  const std::set<appkit::IndexPath> &) {
    updateButtons();
}

bool LXTrackMetadataEditorArtworkViewController::canDragItems(appkit::CollectionView &,
                                                              const std::set<appkit::IndexPath> &,
                                                              const appkit::Event &) {
    // Every item may be dragged; what is written comes from pasteboardWriterForItem.
    return true;
}

std::optional<appkit::PasteboardItem>
LXTrackMetadataEditorArtworkViewController::pasteboardWriterForItem(appkit::CollectionView &view,
                                                                    const appkit::IndexPath &path) {
    auto item = std::dynamic_pointer_cast<LXTrackMetadataEditorArtworkViewItem>(view.itemAtIndexPath(path));
    // Nothing is written when the view holds no artwork item at the path.
    return item ? item->pasteboardItem() : std::nullopt;
}

void LXTrackMetadataEditorArtworkViewController::addArtwork() {
    if (!artwork_) {
        return;
    }
    auto panel = appkit::OpenPanel::make();
    panel->setAllowsMultipleSelection(true);
    panel->setCanChooseDirectories(true);
    panel->setAllowedFileTypes(imageFileExtensions());
    // The panel may finish after the pane has gone; the later lock then fails and the chosen
    // images are dropped.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    panel->begin([weakSelf, panel](appkit::ModalResponse response) {
        if (response != appkit::ModalResponses::ok) {
            return;
        }
        std::vector<foundation::Data> images;
        // Each URL stands alone: unreadable files and folders are skipped silently, undecodable
        // ones are logged, and the rest are kept in the order the panel gives.
        for (const foundation::URL &url : panel->urls()) {
            std::optional<foundation::Data> data = contentsOf(url);
            if (!data) {
                continue;
            }
            // The library keeps only what decodes, and the files must get nothing else.
            if (!makeThumbnail(*data, thumbnailSide)) {
                oslog::Logger::defaultLog().error("Error adding artwork: %{public}@ is not an image that can be read",
                                                  url.path());
                continue;
            }
            images.push_back(std::move(*data));
        }
        if (images.empty()) {
            return;
        }
        // The images are moved into the main-queue block, and the pane is looked up again there.
        dispatch::DispatchQueue::main()->async([weakSelf, images = std::move(images)] {
            if (auto self = std::static_pointer_cast<LXTrackMetadataEditorArtworkViewController>(weakSelf.lock())) {
                self->addImages(images);
            }
        });
    });
}

void LXTrackMetadataEditorArtworkViewController::addImages(const std::vector<foundation::Data> &images) {
    if (!artwork_) {
        return;
    }
    for (const foundation::Data &data : images) {
        // The key counts down from -1, so two images added to [3, 7] make it [3, 7, -1, -2], and
        // each addition during the pane's life gets a distinct key.
        const std::int64_t key = fakeID_--;
        artworkIDs_.push_back(key);
        artwork_->setValue(
            LXImage(0, foundation::UUID(foundation::UUID::Bytes{}), xxHash64(data, 0), data, foundation::Data()), key);
    }
    reloadData();
}

void LXTrackMetadataEditorArtworkViewController::removeSelectedArtwork() {
    if (!artwork_ || !collectionView_) {
        return;
    }
    std::vector<int> indexes;
    for (const appkit::IndexPath &path : collectionView_->selectionIndexPaths()) {
        indexes.push_back(path.item);
    }
    if (indexes.empty()) {
        return;
    }
    // Erasing from the highest index first keeps the lower indexes still to be erased valid:
    // removing the selection {1, 3} from [3, 7, -1, -2] erases -2, then 7, leaving [3, -1].
    std::sort(indexes.rbegin(), indexes.rend());
    for (const int index : indexes) {
        if (index < 0 || static_cast<std::size_t>(index) >= artworkIDs_.size()) {
            continue;
        }
        const std::int64_t key = artworkIDs_[static_cast<std::size_t>(index)];
        artworkIDs_.erase(artworkIDs_.begin() + index);
        // The record's value for the key becomes none, for a stored key and an added one alike.
        artwork_->setValue(std::nullopt, key);
    }
    reloadData();
}

std::vector<appkit::Image> LXTrackMetadataEditorArtworkViewController::selectedImages() const {
    std::vector<appkit::Image> images;
    if (!artwork_ || !collectionView_) {
        return images;
    }
    for (const appkit::IndexPath &path : collectionView_->selectionIndexPaths()) {
        if (path.item < 0 || static_cast<std::size_t>(path.item) >= artworkIDs_.size()) {
            continue;
        }
        const std::optional<LXImage> image = artwork_->value<LXImage>(artworkIDs_[static_cast<std::size_t>(path.item)]);
        // Bytes that do not decode are left out, so Copy may write fewer images than are selected.
        if (std::optional<appkit::Image> decoded = image ? appkit::Image::fromData(image->imageData) : std::nullopt) {
            images.push_back(std::move(*decoded));
        }
    }
    return images;
}

void LXTrackMetadataEditorArtworkViewController::copy() {
    const std::vector<appkit::Image> images = selectedImages();
    if (images.empty()) {
        return;
    }
    appkit::Pasteboard &pasteboard = appkit::Pasteboard::general();
    // Clearing first leaves the pasteboard holding only these images; a failed write is only
    // logged.
    pasteboard.clearContents();
    if (!pasteboard.writeImages(images)) {
        oslog::Logger::defaultLog().error("Pasteboard error: Couldn't write images to pasteboard");
    }
}

void LXTrackMetadataEditorArtworkViewController::cut() {
    // Copying first, while the selection still exists; the removal then runs even if the
    // pasteboard write failed.
    copy();
    removeSelectedArtwork();
}

void LXTrackMetadataEditorArtworkViewController::paste() {
    if (!artwork_) {
        return;
    }
    std::vector<appkit::Image> images = appkit::Pasteboard::general().readImages();
    if (images.empty()) {
        return;
    }
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // PNG encoding and the addition wait for the main queue and are dropped if the pane is gone by
    // then.
    dispatch::DispatchQueue::main()->async([weakSelf, images = std::move(images)] {
        auto self = std::static_pointer_cast<LXTrackMetadataEditorArtworkViewController>(weakSelf.lock());
        if (!self) {
            return;
        }
        std::vector<foundation::Data> encoded;
        for (const appkit::Image &image : images) {
            QByteArray png;
            QBuffer buffer(&png);
            // Every pasted image is stored as PNG whatever its source format; null images and
            // failed encodes are skipped.
            if (image.qimage().isNull() || !buffer.open(QIODevice::WriteOnly) || !image.qimage().save(&buffer, "PNG")) {
                continue;
            }
            encoded.emplace_back(png.constData(), static_cast<std::size_t>(png.size()));
        }
        if (!encoded.empty()) {
            self->addImages(encoded);
        }
    });
}

bool LXTrackMetadataEditorArtworkViewController::doCommandBySelector(const appkit::Selector &selector) {
    // Only while the grid has focus, so the delete keys still edit text in other controls.
    if ((selector == "deleteBackward:" || selector == "deleteForward:") && collectionView_ &&
        collectionView_->hasFocus()) {
        removeSelectedArtwork();
        return true;
    }
    return ViewController::doCommandBySelector(selector);
}

bool LXTrackMetadataEditorArtworkViewController::validateMenuItem(appkit::MenuItem &item) {
    const appkit::Selector action = item.action();
    if (action == "cut:" || action == "copy:" || action == "removeSelectedArtwork:") {
        // Cut, Copy and Remove need a record and a selection.
        return artwork_ && collectionView_ && !collectionView_->selectionIndexPaths().empty();
    }
    if (action == "paste:" || action == "addArtwork:") {
        // Add needs only a record; Paste also needs images on the pasteboard.
        return artwork_ && (action == "addArtwork:" || appkit::Pasteboard::general().canReadImages());
    }
    // Any other action is enabled whenever the controller responds to it.
    return respondsToSelector(action);
}
