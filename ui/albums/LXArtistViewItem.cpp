/*
 * Builds the artist item's views: an elliptically masked artwork view at the left, with the
 * artist's name vertically centred beside it. configure sets the name and either shows the dashed
 * placeholder or starts the cycle timer. The timer's callback shows each of the summary's
 * thumbnails in turn and records which one is shown. prepareForReuse stops that cycle.
 */
#include "ui/albums/LXArtistViewItem.h"

#include "library/LXLibraryUtilities.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/TextField.h"

namespace {

constexpr double artInset = 4;
constexpr double textGap = 8;
constexpr double outlineWidth = 2;

} // namespace

const std::string &LXArtistViewItem::itemIdentifier() {
    static const std::string identifier = "LXArtistViewItem";
    return identifier;
}

LXArtistViewItem::LXArtistViewItem() : LXCollectionViewItem(itemIdentifier()) {}

void LXArtistViewItem::viewDidLoad() {
    LXCollectionViewItem::viewDidLoad();
    setSelectionCornerRadius(4);
    setBackgroundCornerRadius(4);

    artView_ = new appkit::ArtworkView(view());
    artView_->setMasksToEllipse(true);
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), outlineWidth, {15, 5});
    auto *field = appkit::TextField::labelWithString("");
    field->setParent(view());
    setTextField(field);
}

void LXArtistViewItem::viewDidLayout() {
    const QRect bounds = view()->rect();
    // The artwork is a square as tall as the cell minus the inset above and below. Example: a
    // 60-point-tall cell gives a side of 52, with the artwork at (4, 4). The name then starts at x
    // 64 and is the cell's width minus 68 wide.
    const int side = std::max(0, bounds.height() - 2 * static_cast<int>(artInset));
    artView_->setGeometry(static_cast<int>(artInset), (bounds.height() - side) / 2, side, side);
    if (appkit::TextField *field = textField()) {
        const int left = static_cast<int>(artInset) + side + static_cast<int>(textGap);
        const int height = field->sizeHint().height();
        field->setGeometry(left, (bounds.height() - height) / 2, std::max(0, bounds.width() - left - 4), height);
    }
    LXCollectionViewItem::viewDidLayout();
}

void LXArtistViewItem::prepareForReuse() {
    LXCollectionViewItem::prepareForReuse();
    timer_.stop();
}

void LXArtistViewItem::configure(const std::optional<LXArtistSummary> &summary) {
    // Loading the view first guarantees that artView_ and the text field exist before they are
    // touched.
    if (!isViewLoaded())
        view();
    summary_ = summary;
    if (appkit::TextField *field = textField()) {
        if (summary && !summary->name.empty())
            field->setStringValue(summary->name);
        else
            field->setObjectValue(foundation::Value());
    }
    // A missing summary and a summary without thumbnails both end with the placeholder and no
    // running cycle.
    if (!summary || summary->thumbnails.empty()) {
        timer_.stop();
        showPlaceholder();
        return;
    }
    // An outline width of 0 hides the dashed outline while a thumbnail shows.
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), 0, {15, 5});
    // The cycle holds its own copy: the summary is the caller's.
    timer_.start(summary->thumbnails.size(), [this, thumbnails = summary->thumbnails](std::size_t index) {
        // shownThumbnail_ follows each tick, and the placeholder resets it so that it is empty
        // while no artwork shows.
        shownThumbnail_ = index;
        artView_->setImage(appkit::Image(thumbnails[index]));
    });
}

void LXArtistViewItem::showPlaceholder() {
    shownThumbnail_.reset();
    artView_->setImage(appkit::Image());
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), outlineWidth, {15, 5});
}

std::vector<appkit::DraggingImageComponent> LXArtistViewItem::draggingImageComponents() {
    std::vector<appkit::DraggingImageComponent> components = LXCollectionViewItem::draggingImageComponents();
    if (std::optional<appkit::DraggingImageComponent> art = artworkDraggingComponent(artView_))
        components.push_back(std::move(*art));
    return components;
}
