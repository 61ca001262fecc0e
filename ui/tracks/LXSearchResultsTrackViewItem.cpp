/*
 * Lays out and fills one track row of the search results: an artwork square on the leading side
 * with two lines of text beside it. configure() writes a cached LXTrackSearchResult into the row
 * and, when it has thumbnails, starts the cycle that shows them one after another; without artwork
 * the square shows a dashed placeholder outline. Selection changes recolour the two lines, and
 * reuse also stops the cycle.
 */
#include "ui/tracks/LXSearchResultsTrackViewItem.h"

#include "ui/albums/LXCollectionView.h"

#include "library/LXLibraryUtilities.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/TextField.h"

namespace {

constexpr double artInset = 2;
constexpr double textGap = 8;
// Alternating dash and gap lengths of the placeholder outline.
const std::vector<double> artDashPattern = {5, 1.67};

// configure() passes 0 while artwork is shown and artOutlineWidth for the placeholder; the colour
// and dashes never change.
void setOutlineWidth(appkit::ArtworkView &view, double width) {
    view.setOutline(appkit::Color(placeholderStrokeColor()), width, artDashPattern);
}

} // namespace

LXSearchResultsTrackViewItem::LXSearchResultsTrackViewItem() : LXCollectionViewItem(identifier) {}

LXSearchResultsTrackViewItem::~LXSearchResultsTrackViewItem() = default;

void LXSearchResultsTrackViewItem::viewDidLoad() {
    LXCollectionViewItem::viewDidLoad();
    setSelectionCornerRadius(4);
    setBackgroundCornerRadius(4);

    // The artwork view and both labels are made here, so they exist only once the view has loaded;
    // the methods that touch them check isViewLoaded() or load the view first.
    artView_ = new appkit::ArtworkView(view());
    artView_->setCornerRadius(artCornerRadius);
    setOutlineWidth(*artView_, artOutlineWidth);

    auto *title = appkit::TextField::labelWithString("");
    title->setParent(view());
    title->setTextFont(appkit::Font::systemFont(appkit::Font::systemFontSize()));
    // Registered as the item's textField(); the rest of the code reaches the title only through it
    // and checks it for null.
    setTextField(title);
    secondaryTextField_ = appkit::TextField::labelWithString("");
    secondaryTextField_->setParent(view());
    secondaryTextField_->setTextFont(appkit::Font::systemFont(appkit::Font::smallSystemFontSize()));
    // Sets the colours to match the selection from the start.
    updateSelectionColors();
}

void LXSearchResultsTrackViewItem::viewDidLayout() {
    // The square: 4 points smaller than the row, 2 from the leading edge, centred vertically.
    const QRect bounds = view()->rect();
    // A row 40 high gives a 36-point square at (2, 2), and the text starts at 2 + 36 + 8 = 46; in
    // a row 300 wide, the text is 300 - 46 - 4 = 250 wide.
    const int side = std::max(0, bounds.height() - 2 * static_cast<int>(artInset));
    artView_->setGeometry(static_cast<int>(artInset), (bounds.height() - side) / 2, side, side);
    const int left = static_cast<int>(artInset) + side + static_cast<int>(textGap);
    const int width = std::max(0, bounds.width() - left - 4);
    const int titleHeight = textField() != nullptr ? textField()->sizeHint().height() : 0;
    const int secondaryHeight = secondaryTextField_->sizeHint().height();
    // The two lines are centred as a block: heights 17 and 14 in a 40-point row give top (40 - 31)
    // / 2 = 4.
    const int top = (bounds.height() - titleHeight - secondaryHeight) / 2;
    if (textField() != nullptr)
        textField()->setGeometry(left, top, width, titleHeight);
    secondaryTextField_->setGeometry(left, top + titleHeight, width, secondaryHeight);
    LXCollectionViewItem::viewDidLayout();
}

void LXSearchResultsTrackViewItem::prepareForReuse() {
    LXCollectionViewItem::prepareForReuse();
    // Stopping the cycle keeps a reused row from showing the last track's thumbnails; the colours
    // return to unselected.
    cycle_.stop();
    setLineColors(false);
}

void LXSearchResultsTrackViewItem::setSelected(bool selected) {
    LXCollectionViewItem::setSelected(selected);
    updateSelectionColors();
}

void LXSearchResultsTrackViewItem::updateSelectionColors() {
    setLineColors(isSelected());
}

// Before the view loads the labels do not exist, so nothing is coloured; a selected row uses the
// alternate selected text colour on both lines.
void LXSearchResultsTrackViewItem::setLineColors(bool selected) {
    if (!isViewLoaded())
        return;
    if (textField() != nullptr)
        textField()->setTextColor(selected ? appkit::Color::alternateSelectedControlTextColor()
                                           : appkit::Color::labelColor());
    secondaryTextField_->setTextColor(selected ? appkit::Color::alternateSelectedControlTextColor()
                                               : appkit::Color::secondaryLabelColor());
}

void LXSearchResultsTrackViewItem::configure(const std::optional<LXTrackSearchResult> &result) {
    // Loads the view so that the labels and the artwork view exist before they are written.
    if (!isViewLoaded())
        view();
    appkit::TextField *title = textField();
    if (!result) {
        if (title != nullptr)
            title->setObjectValue(foundation::Value());
        secondaryTextField_->setObjectValue(foundation::Value());
    } else {
        if (title != nullptr) {
            if (result->title)
                title->setStringValue(*result->title);
            else
                title->setObjectValue(foundation::Value());
        }
        // Secondary line: empty without an artist, the artist alone without an album, else both,
        // so artist "X" and album "Y" give "X - Y".
        if (!result->artistName)
            secondaryTextField_->setObjectValue(foundation::Value());
        else if (!result->albumTitle)
            secondaryTextField_->setStringValue(*result->artistName);
        else
            secondaryTextField_->setStringValue(*result->artistName + " - " + *result->albumTitle);
    }
    // A missing result and one without thumbnails both get the placeholder.
    if (!result || result->thumbnails.empty()) {
        // A running cycle would go on writing an earlier result's thumbnails.
        cycle_.stop();
        // No thumbnail index is shown now; the empty image with the full outline is the
        // placeholder.
        shownThumbnail_.reset();
        artView_->setImage(appkit::Image());
        setOutlineWidth(*artView_, artOutlineWidth);
        return;
    }
    setOutlineWidth(*artView_, 0);
    // The cycle holds its own copy of the thumbnails; restarting it cancels the one running.
    cycle_.start(result->thumbnails.size(), [this, thumbnails = result->thumbnails](std::size_t index) {
        shownThumbnail_ = index;
        artView_->setImage(appkit::Image(thumbnails[index]));
    });
}
