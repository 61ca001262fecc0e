/*
 * Builds and drives the album grid item's views. viewDidLoad creates the artwork view, the title
 * and artist labels and a hidden play button, and viewDidLayout places them on every layout pass.
 * configure fills the labels from a summary and then either shows the dashed placeholder or starts
 * the cycle timer, whose callback puts each thumbnail into the artwork view in turn. Hover toggles
 * dimming and the play button, selection recolours the artist line and the button, and
 * prepareForReuse stops the cycle.
 */
#include "ui/albums/LXAlbumViewItem.h"

#include "library/LXLibraryUtilities.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TextField.h"

#include <algorithm>

namespace {

// Points trimmed from each side of the artwork square.
constexpr double artInset = 4;
constexpr double cornerRadius = 4;
constexpr double outlineWidth = 2;
// The placeholder outline's dashes: 15 points drawn, then 5 points skipped.
const std::vector<double> dashPattern{15, 5};
constexpr double textMargin = 4;

} // namespace

const std::string &LXAlbumViewItem::itemIdentifier() {
    static const std::string identifier = "LXAlbumViewItem";
    return identifier;
}

LXAlbumViewItem::LXAlbumViewItem() : LXCollectionViewItem(itemIdentifier()) {
    // The play button's "play:" action reaches play through this handler.
    setActionHandler("play:", [this](appkit::Object *sender) { play(sender); });
}

void LXAlbumViewItem::viewDidLoad() {
    LXCollectionViewItem::viewDidLoad();
    QWidget *root = view();
    // The child widgets are parented to the root view, which owns them under Qt's parent rules;
    // the raw pointers are not deleted here.
    artView_ = new appkit::ArtworkView(root);
    artView_->setCornerRadius(cornerRadius);
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), outlineWidth, dashPattern);
    artView_->setBlurRadius(hoverBlurRadius);

    auto *title = appkit::TextField::labelWithString("");
    title->setParent(root);
    title->setAlignment(Qt::AlignHCenter);
    // The title goes into the base class's text field slot; the artist line is kept only in
    // secondaryTextField_.
    setTextField(title);
    secondaryTextField_ = appkit::TextField::labelWithString("");
    secondaryTextField_->setParent(root);
    secondaryTextField_->setAlignment(Qt::AlignHCenter);
    secondaryTextField_->setTextColor(appkit::Color::secondaryLabelColor());

    playButton_ = appkit::Button::withImage(
        appkit::SymbolImages::systemSymbol("play.fill", 32).value_or(appkit::Image()), this, "play:");
    playButton_->setParent(root);
    playButton_->setBordered(false);
    playButton_->setContentTintColor(appkit::Color::controlAccentColor());
    playButton_->hide();
}

void LXAlbumViewItem::viewDidLayout() {
    const QRectF bounds(view()->rect());
    const double titleHeight = textField() != nullptr ? textField()->sizeHint().height() : 0;
    const double artistHeight = secondaryTextField_->sizeHint().height();
    // The square is centred in the space above the two lines, which sit at the bottom.
    const double available = bounds.height() - titleHeight - artistHeight;
    // Clamping at 0 keeps a cell too small for its text from getting a negative artwork size.
    const double side = std::max(0.0, std::min(available, bounds.width()));
    const QRectF square((bounds.width() - side) / 2, (available - side) / 2, side, side);
    artView_->setGeometry(square.adjusted(artInset, artInset, -artInset, -artInset).toRect());
    const int textWidth = std::max(0, static_cast<int>(bounds.width() - 2 * textMargin));
    if (textField() != nullptr)
        textField()->setGeometry(static_cast<int>(textMargin), static_cast<int>(available), textWidth,
                                 static_cast<int>(titleHeight));
    secondaryTextField_->setGeometry(static_cast<int>(textMargin), static_cast<int>(available + titleHeight), textWidth,
                                     static_cast<int>(artistHeight));
    const QSize button = playButton_->sizeHint();
    // The button is centred on the artwork, whatever the button's size hint.
    playButton_->setGeometry(
        QRect(artView_->geometry().center() - QPoint(button.width() / 2, button.height() / 2), button));
    LXCollectionViewItem::viewDidLayout();
}

void LXAlbumViewItem::configure(const std::optional<LXAlbumSummary> &summary) {
    // Calling view() loads the view, so the labels and the artwork view exist even when configure
    // runs before the item is shown.
    view();
    if (!summary) {
        if (textField() != nullptr)
            textField()->setObjectValue(foundation::Value());
        secondaryTextField_->setObjectValue(foundation::Value());
        // The cycle stops before the placeholder shows, so a pending tick cannot put an old
        // thumbnail back.
        timer_.stop();
        showPlaceholder();
        return;
    }
    if (textField() != nullptr) {
        if (summary->title.empty())
            textField()->setObjectValue(foundation::Value());
        else
            textField()->setStringValue(summary->title);
    }
    if (summary->artistName)
        secondaryTextField_->setStringValue(*summary->artistName);
    else
        secondaryTextField_->setObjectValue(foundation::Value());
    if (summary->thumbnails.empty()) {
        timer_.stop();
        showPlaceholder();
        return;
    }
    // An outline width of 0 hides the dashed outline while real artwork is shown.
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), 0, dashPattern);
    // The callback copies the thumbnails, so it keeps working after the caller's summary is gone.
    timer_.start(summary->thumbnails.size(), [this, thumbnails = summary->thumbnails](std::size_t index) {
        artView_->setImage(appkit::Image(thumbnails[index]));
    });
}

void LXAlbumViewItem::showPlaceholder() {
    artView_->setImage(appkit::Image());
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), outlineWidth, dashPattern);
}

void LXAlbumViewItem::play(appkit::Object *) {
    // The represented object carries the album id; without one, or without a player controller,
    // the click does nothing.
    const std::optional<std::int64_t> album = representedObject().asInt64();
    if (album && playerController_ != nullptr)
        playerController_->playAlbum(*album);
}

void LXAlbumViewItem::mouseEntered(const appkit::Event &) {
    // Only real artwork dims; the placeholder stays as it is, though the button still shows. raise
    // keeps the button above the artwork view.
    if (!artView_->image().isNull())
        artView_->setDimmed(true);
    playButton_->show();
    playButton_->raise();
}

void LXAlbumViewItem::mouseExited(const appkit::Event &) {
    artView_->setDimmed(false);
    playButton_->hide();
}

void LXAlbumViewItem::prepareForReuse() {
    LXCollectionViewItem::prepareForReuse();
    timer_.stop();
    // The widgets exist only once the view is loaded, so their resets are skipped before that.
    if (isViewLoaded()) {
        secondaryTextField_->setTextColor(appkit::Color::secondaryLabelColor());
        playButton_->hide();
    }
}

void LXAlbumViewItem::updateSelectionAppearance() {
    LXCollectionViewItem::updateSelectionAppearance();
    if (!isViewLoaded())
        return;
    // Only a selected item in a collection view that is first responder counts as emphasised.
    const bool emphasised = isSelected() && collectionViewIsFirstResponder();
    secondaryTextField_->setTextColor(emphasised ? appkit::Color::alternateSelectedControlTextColor()
                                                 : appkit::Color::secondaryLabelColor());
    // The accent colour would vanish into the emphasised selection, which also shows through dimmed artwork.
    playButton_->setContentTintColor(emphasised ? appkit::Color::alternateSelectedControlTextColor()
                                                : appkit::Color::controlAccentColor());
}

std::vector<appkit::DraggingImageComponent> LXAlbumViewItem::draggingImageComponents() {
    std::vector<appkit::DraggingImageComponent> components = LXCollectionViewItem::draggingImageComponents();
    // The artwork is added to the base class's drag image only when artworkDraggingComponent gives
    // a component for it.
    if (std::optional<appkit::DraggingImageComponent> art = artworkDraggingComponent(artView_))
        components.push_back(std::move(*art));
    return components;
}
