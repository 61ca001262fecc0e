/*
 * Builds and fills one row of the artist detail's track list. viewDidLoad lays out a fixed-width
 * number field, a stretching title field and a duration field. configure fills them from a track
 * summary and the player's state. updateSelectionAppearance recolours the number and duration when
 * selection or focus changes. The title is handed to setTextField, so configure reaches it through
 * textField().
 */
#include "ui/artists-playlists/LXArtistTrackItem.h"

#include "ui/artists-playlists/LXArtistBrowserTexts.h"

#include "ui/albums/LXCollectionView.h"

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/TextField.h"

#include <QHBoxLayout>
#include <QWidget>

namespace {

// Makes an empty label, parented to the row's view, with the given alignment; all three fields of
// the row come from here.
appkit::TextField *label(QWidget *parent, appkit::TextAlignment alignment) {
    auto *field = appkit::TextField::labelWithString("");
    field->setParent(parent);
    field->setTextAlignment(alignment);
    return field;
}

} // namespace

LXArtistTrackItem::LXArtistTrackItem() : LXCollectionViewItem(itemIdentifier) {}

void LXArtistTrackItem::viewDidLoad() {
    LXCollectionViewItem::viewDidLoad();
    setSelectionCornerRadius(4);
    setBackgroundCornerRadius(4);
    QWidget *view = this->view();
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(8);
    trackTextField_ = label(view, appkit::TextAlignment::right);
    trackTextField_->setFixedWidth(28);
    auto *title = label(view, appkit::TextAlignment::natural);
    durationTextField_ = label(view, appkit::TextAlignment::right);
    layout->addWidget(trackTextField_);
    layout->addWidget(title, 1);
    layout->addWidget(durationTextField_);
    setTextField(title);
    // Applies the colours now that the fields exist; any earlier call returns early at the null
    // guard in updateSelectionAppearance.
    updateSelectionAppearance();
}

void LXArtistTrackItem::configure(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                                  KMRAudioPlayerPlaybackState state) {
    (void)view();
    const LXArtistTrackNumber number = artistTrackNumber(summary, isNowPlaying, state);
    // The font is reset on every call because the glyph and the number use different fonts.
    // Without this, a reused row that showed the speaker glyph would keep the glyph font for a
    // plain number.
    if (number.glyph) {
        trackTextField_->setTextFont(appkit::Font::named("FontAwesome", appkit::Font::systemFontSize()));
        trackTextField_->setStringValue(*number.glyph);
    } else {
        trackTextField_->setTextFont(appkit::Font::systemFont(appkit::Font::systemFontSize()));
        // No number gives an empty field.
        trackTextField_->setStringValue(number.number ? std::to_string(*number.number) : "");
    }
    appkit::TextField *title = textField();
    title->setStringValue(summary && summary->title ? *summary->title : "");
    title->setPlaceholderString(artistTrackTitlePlaceholder(summary).value_or(""));
    durationTextField_->setStringValue(artistTrackDurationText(summary));
}

void LXArtistTrackItem::updateSelectionAppearance() {
    LXCollectionViewItem::updateSelectionAppearance();
    if (!trackTextField_ || !durationTextField_)
        return;
    // The row counts as focused only when its collection view is an LXCollectionView that is first
    // responder; any other view gives the secondary colour.
    const auto *view = dynamic_cast<LXCollectionView *>(collectionView());
    const bool focused = view != nullptr && view->isFirstResponder();
    const appkit::Color color = isSelected() && focused ? appkit::Color::alternateSelectedControlTextColor()
                                                        : appkit::Color::secondaryLabelColor();
    trackTextField_->setTextColor(color);
    durationTextField_->setTextColor(color);
}
