/*
 * Builds and drives the track metadata editor sheet: a header with artwork, three text lines and
 * previous/next buttons, then the tab view of panes, then Cancel and OK.
 * buildTrackMetadataEditorView makes the widgets and stores them in the editor. The controller
 * hands the library and records to the panes when its view loads and appears, and redraws the
 * header from the records. OK ends editing, saves copies of the changes through the collection,
 * and merges errors that arrive from other threads into one alert. Stepping to a neighbouring
 * track first saves, then disables the panes while the database queue reads that track, then shows
 * the result on the main thread.
 */
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "ui/editors/LXTrackMetadataEditorTabViewController.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryUtilities.h"
#include "library/sources/LXTrackSource.h"

#include "database/DatabaseQueue.h"
#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TextField.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/foundation/StringFormat.h"
#include "platform/log/Logger.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageReader>
#include <QVBoxLayout>

#include <mutex>
#include <vector>

namespace {

// Side of the square header artwork in pixels; thumbnails are scaled to fit it as well.
constexpr int artworkSide = 96;
constexpr int headerMargin = 20;

std::string localized(const char *text) {
    return foundation::Bundle::localizedString(text);
}

// Null when the owner is not an editor; the builder then makes the widgets without recording them
// anywhere.
LXTrackMetadataEditorViewController *editorOf(appkit::ViewController &owner) {
    return dynamic_cast<LXTrackMetadataEditorViewController *>(&owner);
}

// The image scaled to at most `side` on its longer side (a JPEG decoded at that size, other formats decoded
// whole and scaled smoothly); nothing for data that does not decode or whose full image exceeds Qt's
// allocation limit (the one the thumbnails are made under).
std::optional<appkit::Image> headerThumbnail(const foundation::Data &data, int side) {
    // Empty data and data longer than INT_MAX bytes give no thumbnail.
    if (data.empty() || data.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return std::nullopt;
    }
    // fromRawData does not copy, so the reader reads straight from `data`, which outlives this
    // function's use of it.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data.bytes()), static_cast<qsizetype>(data.size()));
    QBuffer input(&bytes);
    if (!input.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QImageReader reader(&input);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    // allocationLimit is in megabytes, and the check assumes 4 bytes per pixel; a limit of 0 turns
    // the check off. Example: with a limit of 256 (268435456 bytes), an 8192×8192 image needs
    // exactly 268435456 bytes and passes, while 8193×8192 is refused.
    const std::int64_t limit = std::int64_t{QImageReader::allocationLimit()} * 1024 * 1024;
    if (!size.isValid() || (limit > 0 && std::int64_t{size.width()} * size.height() * 4 > limit)) {
        return std::nullopt;
    }
    const bool larger = std::max(size.width(), size.height()) > side;
    // Fits inside side×side, keeping the aspect ratio and at least 1 pixel per side. Example: at
    // side 96, 3000×100 becomes 96×3, and 10000×50 would be 96×0, so it is raised to 96×1. The
    // target is used only when the image is larger than the side.
    const QSize target = size.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Other readers would decode whole and scale as QImage does, which ruins 1-bit, palette and 16-bit pictures.
    const bool decodedSmaller =
        larger && reader.format() == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
    // A JPEG is decoded straight at the target size, so the full image is never built.
    if (decodedSmaller) {
        reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // Every other format is decoded whole and then scaled down; images already small enough are
    // kept as they are.
    if (larger && !decodedSmaller) {
        image = smoothlyScaledImage(image, target);
    }
    return appkit::Image(std::move(image));
}

appkit::TextField *headerLabel(double pointSize, appkit::FontWeight weight) {
    auto *field = appkit::TextField::labelWithString({});
    field->setTextFont(appkit::Font::systemFont(pointSize, weight));
    return field;
}

// The errors of one save, gathered from the threads that report them.
struct SaveErrors {
    std::mutex mutex;
    std::vector<foundation::NSErrorPtr> errors;
};

// One error for the alert: the only one as it is, several as one naming each.
foundation::NSErrorPtr combinedError(const std::vector<foundation::NSErrorPtr> &errors) {
    if (errors.size() == 1) {
        return errors.front();
    }
    std::string details;
    for (const foundation::NSErrorPtr &error : errors) {
        details += (details.empty() ? "" : "\n") + error->localizedDescription();
    }
    return foundation::NSError::make(
        foundation::LXExceptionErrorDomain, 0,
        {{foundation::NSLocalizedDescriptionKey,
          foundation::Value(foundation::stringWithFormat(localized("The changes could not be saved to %d files."),
                                                         static_cast<std::int64_t>(errors.size())))},
         {foundation::NSLocalizedRecoverySuggestionErrorKey, foundation::Value(details)}});
}

} // namespace

// Registered as the editor's view builder. Qt parents own the widgets. The tab controller is kept
// alive both as the owner's child and through the editor's shared pointer.
QWidget *buildTrackMetadataEditorView(appkit::ViewController &owner) {
    LXTrackMetadataEditorViewController *editor = editorOf(owner);
    auto *view = new QWidget;
    view->setMinimumSize(620, 560);

    auto *header = new QWidget(view);
    // 96 + 20 + 8 = 124 pixels: the artwork's top margin and height, plus a small gap below it.
    header->setFixedHeight(artworkSide + headerMargin + 8);
    auto *artworkView = new appkit::ArtworkView(header);
    artworkView->setGeometry(headerMargin, headerMargin, artworkSide, artworkSide);
    artworkView->setCornerRadius(8);

    auto *primary = headerLabel(15, appkit::FontWeight::bold);
    auto *secondary = headerLabel(13, appkit::FontWeight::regular);
    auto *tertiary = headerLabel(13, appkit::FontWeight::regular);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch();
    for (appkit::TextField *field : {primary, secondary, tertiary}) {
        field->setParent(header);
        texts->addWidget(field);
    }
    texts->addStretch();

    auto *previous = appkit::Button::withTitle("◀", &owner, "selectPreviousTrack:");
    auto *next = appkit::Button::withTitle("▶", &owner, "selectNextTrack:");
    previous->setToolTip(QString::fromStdString(localized("Previous Track")));
    next->setToolTip(QString::fromStdString(localized("Next Track")));
    auto *steps = new QHBoxLayout;
    steps->setSpacing(4);
    steps->addWidget(previous);
    steps->addWidget(next);

    auto *headerRow = new QHBoxLayout(header);
    // The left margin of 20 + 96 + 16 = 132 keeps the texts clear of the artwork, which is placed
    // by fixed geometry rather than by this layout.
    headerRow->setContentsMargins(headerMargin + artworkSide + 16, headerMargin, headerMargin, 0);
    headerRow->addLayout(texts, 1);
    headerRow->addLayout(steps);
    headerRow->setAlignment(steps, Qt::AlignTop);

    auto tabs = std::make_shared<LXTrackMetadataEditorTabViewController>();
    // The tab controller becomes a child before its view is built, so handTrackMetadataToChildren
    // reaches it.
    owner.addChild(tabs);
    QWidget *tabView = tabs->view();

    auto *cancel = appkit::Button::withTitle(localized("Cancel"), &owner, "cancel:");
    auto *ok = appkit::Button::withTitle(localized("OK"), &owner, "ok:");
    // No default button: Return commits the field being edited, which a default button would take first.
    cancel->setKeyEquivalent("\x1b");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);

    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, headerMargin);
    layout->addWidget(header);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(headerMargin, 8, headerMargin, 0);
    body->addWidget(tabView, 1);
    body->addLayout(buttons);
    layout->addLayout(body, 1);

    // When the owner is not an editor, the widgets are only laid out and nothing records them.
    if (editor != nullptr) {
        editor->primaryTextField_ = primary;
        editor->secondaryTextField_ = secondary;
        editor->tertiaryTextField_ = tertiary;
        editor->artworkView_ = artworkView;
        editor->okButton_ = ok;
        editor->cancelButton_ = cancel;
        editor->previousTrackButton_ = previous;
        editor->nextTrackButton_ = next;
        editor->tabViewController_ = tabs;
        editor->tabView_ = tabView;
    }
    return view;
}

LXTrackMetadataEditorViewController::LXTrackMetadataEditorViewController() : ViewController(interfaceName) {
    setActionHandler("selectPreviousTrack:", [this](Object *) { selectPreviousTrack(); });
    setActionHandler("selectNextTrack:", [this](Object *) { selectNextTrack(); });
    setActionHandler("ok:", [this](Object *sender) { okAction(sender); });
    setActionHandler("cancel:", [this](Object *sender) { cancelAction(sender); });
}

LXTrackMetadataEditorViewController::~LXTrackMetadataEditorViewController() = default;

// The value is forwarded only once the tab controller exists; otherwise viewDidLoad and
// viewWillAppear hand it down.
void LXTrackMetadataEditorViewController::setMetadata(std::shared_ptr<LXTagMetadata> metadata) {
    metadata_ = std::move(metadata);
    if (isViewLoaded() && tabViewController_) {
        tabViewController_->setMetadata(metadata_);
    }
}

void LXTrackMetadataEditorViewController::setArtwork(std::shared_ptr<LXArtworkMetadata> artwork) {
    artwork_ = std::move(artwork);
    if (isViewLoaded() && tabViewController_) {
        tabViewController_->setArtwork(artwork_);
    }
}

void LXTrackMetadataEditorViewController::setTrackSource(std::shared_ptr<LXTrackSource> source) {
    trackSource_ = std::move(source);
    // The current item starts at the source's starting item; without a source it is empty, which
    // keeps both step buttons disabled.
    currentItem_ = trackSource_ ? trackSource_->startingItem() : std::nullopt;
}

void LXTrackMetadataEditorViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    // Starts with the same visible outline that updateHeader uses when no artwork shows.
    artworkView_->setOutline(appkit::Color::genericGray(0.75), 2, {15, 5});
    // Handing down at load time means the panes hold the records before they first appear.
    handTrackMetadataToChildren(*this, library_, metadata_, artwork_);
}

void LXTrackMetadataEditorViewController::viewWillAppear() {
    ViewController::viewWillAppear();
    handTrackMetadataToChildren(*this, library_, metadata_, artwork_);
    updateHeader();
}

void LXTrackMetadataEditorViewController::viewWillDisappear() {
    // Stops cycling the header artwork once the sheet is going away.
    timer_.stop();
    ViewController::viewWillDisappear();
}

void LXTrackMetadataEditorViewController::updateHeader() {
    if (!isViewLoaded()) {
        return;
    }
    // Previous and next.
    const bool single = trackSource_ != nullptr;
    previousTrackButton_->setVisible(single);
    nextTrackButton_->setVisible(single);
    // Each button is enabled only if the source has an item on that side of the current one.
    previousTrackButton_->setEnabled(single && currentItem_ && trackSource_->itemBefore(*currentItem_));
    nextTrackButton_->setEnabled(single && currentItem_ && trackSource_->itemAfter(*currentItem_));

    // What the tracks had when read, in ascending image id; images that do not decode are left out.
    std::vector<std::pair<std::int64_t, const LXImage *>> stored;
    if (artwork_) {
        for (const auto &[key, value] : artwork_->initialValues()) {
            if (const auto *image = std::get_if<LXImage>(&value)) {
                stored.emplace_back(key, image);
            }
        }
    }
    // Sorting by image id gives a stable cycling order for the thumbnails.
    std::sort(stored.begin(), stored.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Shared so the timer callback keeps the thumbnails after this call returns.
    auto images = std::make_shared<std::vector<appkit::Image>>();
    for (const auto &[key, image] : stored) {
        if (std::optional<appkit::Image> thumbnail = headerThumbnail(image->imageData, artworkSide)) {
            images->push_back(std::move(*thumbnail));
        }
    }
    // Any earlier cycle is stopped first, so it cannot overwrite the new images.
    timer_.stop();
    if (images->empty()) {
        artworkView_->setOutline(appkit::Color::genericGray(0.75), 2, {15, 5});
        artworkView_->setImage({});
    } else {
        // With images showing, the outline width drops to 0 and only the empty state shows an
        // outline.
        artworkView_->setOutline(appkit::Color::genericGray(0.75), 0, {15, 5});
        QPointer<appkit::ArtworkView> view = artworkView_;
        // The callback indexes the shared images by the index it is given; the QPointer keeps it
        // from touching a destroyed view.
        timer_.start(images->size(), [view, images](std::size_t index) {
            if (view) {
                view->setImage((*images)[index]);
            }
        });
    }

    // Texts: the title, artist and album of one track of a list, else the artist and album of them all.
    const auto show = [this, single](appkit::TextField *field, const char *key, const char *multiple) {
        // A string is shown as it is. Differing values show <Multiple> for a single track, or the
        // given plural text for a list (for example "Multiple Artists"). A missing or non-string
        // value leaves the field empty so the placeholder shows.
        const std::optional<LXMetadataValue> value = metadata_ ? metadata_->value(key) : std::nullopt;
        std::string text;
        if (value) {
            if (const auto *string = std::get_if<std::string>(&*value)) {
                text = *string;
            } else if (std::holds_alternative<LXMetadataMultipleValues>(*value)) {
                text = single ? localized("<Multiple>") : localized(multiple);
            }
        }
        field->setStringValue(text);
    };
    if (single) {
        primaryTextField_->setPlaceholderString(localized("Unknown Track"));
        secondaryTextField_->setPlaceholderString(localized("Unknown Artist"));
        tertiaryTextField_->setPlaceholderString(localized("Unknown Album"));
        show(primaryTextField_, KMRAudioMetadataKeyTitle, "<Multiple>");
        show(secondaryTextField_, KMRAudioMetadataKeyArtist, "<Multiple>");
        show(tertiaryTextField_, KMRAudioMetadataKeyAlbumTitle, "<Multiple>");
    } else {
        primaryTextField_->setPlaceholderString(localized("Unknown Artist"));
        secondaryTextField_->setPlaceholderString(localized("Unknown Album"));
        tertiaryTextField_->setPlaceholderString({});
        show(primaryTextField_, KMRAudioMetadataKeyArtist, "Multiple Artists");
        show(secondaryTextField_, KMRAudioMetadataKeyAlbumTitle, "Multiple Albums");
        // In list mode the third line stays blank.
        tertiaryTextField_->setStringValue({});
    }
}

// Returns false only when the focused responder refuses to resign; every caller then stops what it
// was doing.
bool LXTrackMetadataEditorViewController::endEditing() {
    if (!isViewLoaded()) {
        return true;
    }
    // The sheet's focus widget, also while another window is active: the field it edits keeps its text.
    QWidget *focus = view()->window()->focusWidget();
    // Focus outside this sheet's view means there is nothing to end.
    if (focus == nullptr || !view()->isAncestorOf(focus)) {
        return true;
    }
    if (auto *responder = dynamic_cast<appkit::Responder *>(focus); responder && !responder->resignFirstResponder()) {
        return false;
    }
    // Focus is cleared only after the responder has agreed to resign.
    focus->clearFocus();
    return true;
}

void LXTrackMetadataEditorViewController::saveChanges() {
    // All three are needed to save; with no changes in either record there is nothing to write.
    if (!library_ || !metadata_ || !artwork_) {
        return;
    }
    if (metadata_->changes().empty() && artwork_->changes().empty()) {
        return;
    }
    // The save reads its records on other threads until the files are written: it gets copies, so that
    // the panes may go on editing theirs.
    auto metadata = std::make_shared<LXTagMetadata>(metadata_->initialValues());
    for (const auto &[key, value] : metadata_->changes()) {
        metadata->setValue(metadata_->value(key), key);
    }
    auto artwork = std::make_shared<LXArtworkMetadata>(artwork_->initialValues());
    for (const auto &[key, value] : artwork_->changes()) {
        artwork->setValue(artwork_->value(key), key);
    }

    auto errors = std::make_shared<SaveErrors>();
    auto group = dispatch::DispatchGroup::create();
    // The handler holds the controller: errors reported after the sheet closed are still shown.
    auto self = std::static_pointer_cast<LXTrackMetadataEditorViewController>(shared_from_this());
    library_->collection()->saveMetadataChanges(
        std::move(metadata), std::move(artwork), trackIDsSQLFragment_,
        [errors](std::exception_ptr error) {
            foundation::NSErrorPtr presented = foundation::errorFromException(std::move(error));
            std::lock_guard guard(errors->mutex);
            errors->errors.push_back(std::move(presented));
        },
        group);
    // Runs on the main thread after the group's work ends. The errors are swapped out under the
    // lock and shown outside it, as a single alert.
    group->notify(dispatch::DispatchQueue::main(), [self, errors] {
        std::vector<foundation::NSErrorPtr> gathered;
        {
            std::lock_guard guard(errors->mutex);
            gathered.swap(errors->errors);
        }
        if (!gathered.empty()) {
            self->presentError(combinedError(gathered));
        }
    });
}

void LXTrackMetadataEditorViewController::okAction(appkit::Object *sender) {
    // If editing cannot end, the sheet stays open and nothing is saved.
    if (!endEditing()) {
        return;
    }
    saveChanges();
    // Dismissal does not wait for the save, which finishes in the background.
    dismissController(sender);
}

void LXTrackMetadataEditorViewController::cancelAction(appkit::Object *sender) {
    // Dismisses without ending editing or saving, so the edits are dropped with the records.
    dismissController(sender);
}

void LXTrackMetadataEditorViewController::selectPreviousTrack() {
    selectTrack(false);
}

void LXTrackMetadataEditorViewController::selectNextTrack() {
    selectTrack(true);
}

void LXTrackMetadataEditorViewController::selectTrack(bool next) {
    // Stepping needs a source, a current item and a library.
    if (!trackSource_ || !currentItem_ || !library_) {
        return;
    }
    const std::optional<LXPlayableItem> neighbour =
        next ? trackSource_->itemAfter(*currentItem_) : trackSource_->itemBefore(*currentItem_);
    // Without a neighbour, or when the edit in progress cannot end, the current track stays.
    if (!neighbour || !endEditing()) {
        return;
    }
    const std::shared_ptr<vantordb::DatabaseQueue> &queue = library_->collection()->databaseQueue();
    // With no database queue the step ends before anything is saved.
    if (!queue) {
        return;
    }
    saveChanges();
    // The save's transaction is queued before this read on the same serial queue, so the read sees it.
    // Until the neighbour arrives nothing may be edited: those edits would belong to no record.
    ++pendingSteps_;
    setPanesEnabled(false);
    // The neighbour's track id alone serves as the SQL fragment that selects that one track.
    std::string fragment = std::to_string(neighbour->track);
    // Held weakly, so a reply that arrives after the sheet is gone is dropped.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    queue->async(
        [fragment](vantordb::Database &db) { return LXCollection::commonMetadata(fragment, db); },
        [weakSelf, fragment, item = *neighbour](const foundation::Result<LXCollection::CommonMetadata> &result) {
            // A failed read is logged. The step still ends below, re-enabling the panes, but the
            // neighbour is not shown.
            if (result.isFailure()) {
                oslog::Logger::defaultLog().error("Error reading metadata and artwork: %{public}@", result.error());
            }
            // The result is handled on the main thread because it touches the controller and its
            // widgets.
            dispatch::DispatchQueue::main()->async([weakSelf, fragment, item, result] {
                auto self = std::static_pointer_cast<LXTrackMetadataEditorViewController>(weakSelf.lock());
                if (!self) {
                    return;
                }
                if (--self->pendingSteps_ == 0) {
                    self->setPanesEnabled(true);
                }
                if (result.isSuccess()) {
                    const LXCollection::CommonMetadata &common = result.get();
                    self->showItem(item, fragment, common.metadata, common.artwork);
                }
            });
        });
}

void LXTrackMetadataEditorViewController::showItem(const LXPlayableItem &item, std::string fragment,
                                                   std::shared_ptr<LXTagMetadata> metadata,
                                                   std::shared_ptr<LXArtworkMetadata> artwork) {
    // The fragment is set before the records, so a later save targets the new track. The setters
    // pass the records to the panes, and the header is redrawn last from the new state.
    setTrackIDsSQLFragment(std::move(fragment));
    setMetadata(std::move(metadata));
    setArtwork(std::move(artwork));
    setCurrentItem(item);
    updateHeader();
}

// Cancel is never disabled, so the sheet can always close while a read is in flight.
void LXTrackMetadataEditorViewController::setPanesEnabled(bool enabled) {
    if (tabView_) {
        tabView_->setEnabled(enabled);
    }
    for (appkit::Button *button : {okButton_.data(), previousTrackButton_.data(), nextTrackButton_.data()}) {
        if (button != nullptr) {
            button->setEnabled(enabled);
        }
    }
    if (enabled) {
        // updateHeader works out the step buttons again, so a button at either end of the list
        // stays disabled after the blanket enable.
        updateHeader();
    }
}

// Links the interface name to both the controller factory and the view builder, so the registry
// builds the editor together with its view.
void registerTrackMetadataEditor(appkit::InterfaceRegistry &registry) {
    registry.registerClass(LXTrackMetadataEditorViewController::interfaceName,
                           [] { return std::make_shared<LXTrackMetadataEditorViewController>(); });
    registry.registerView(LXTrackMetadataEditorViewController::interfaceName, buildTrackMetadataEditorView);
}
