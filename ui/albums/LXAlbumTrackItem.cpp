/*
 * Turns a track summary and the player's state into one row's text and shows it in three labels
 * laid out side by side. LXAlbumTrackItemContentFor works out the content without touching
 * widgets; configure applies that result, picking the glyph font for the number field.
 * updateSelectionAppearance recolours the number and duration whenever the selection or the focus
 * changes.
 */
#include "ui/albums/LXAlbumTrackItem.h"

#include "app/LXFormatters.h"

#include "ui/albums/LXCollectionView.h"

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/foundation/Bundle.h"

#include <QHBoxLayout>
#include <QWidget>

#include <cmath>
#include <cstdlib>

namespace {

// The row's fields, as wide as the longest number and duration need; the title takes the rest.
constexpr int numberWidth = 28;
constexpr int durationWidth = 56;
// Shared by the selection highlight and the row background, so the two outlines match.
constexpr double cornerRadius = 4.0;

} // namespace

LXAlbumTrackItemContent LXAlbumTrackItemContentFor(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                                                   KMRAudioPlayerPlaybackState playbackState) {
    LXAlbumTrackItemContent content;
    // The glyph appears only for the track now playing while paused or playing. For example, track
    // 3 now playing while stopped falls through and shows "3".
    if (isNowPlaying && playbackState == KMRAudioPlayerPlaybackState::paused) {
        content.numberIsGlyph = true;
        content.number = LXAlbumTrackPausedGlyph;
    } else if (isNowPlaying && playbackState == KMRAudioPlayerPlaybackState::playing) {
        content.numberIsGlyph = true;
        content.number = LXAlbumTrackPlayingGlyph;
    } else if (summary && summary->number) {
        content.number = std::to_string(*summary->number);
    }

    if (summary && summary->title) {
        content.title = *summary->title;
    } else if (summary) {
        content.titlePlaceholder = summary->url.lastPathComponent();
    } else {
        content.titlePlaceholder = foundation::Bundle::localizedString("Unknown Track");
    }

    // For example, a duration of 199.5 seconds is rounded to 200 before it is formatted.
    if (summary && summary->duration) {
        // std::round takes halves away from zero; a non-finite duration stays so and formats as nothing.
        content.duration = sharedAudioDurationFormatter()
                               .stringFromTimeInterval(std::round(*summary->duration))
                               .value_or(std::string());
    }
    return content;
}

const std::string &LXAlbumTrackItem::identifier() {
    // Built once on first use; the returned reference stays valid for the program's life.
    static const std::string identifier("LXAlbumTrackItem");
    return identifier;
}

// Registers under the same identifier the collection view uses to make and reuse these rows.
LXAlbumTrackItem::LXAlbumTrackItem() : LXCollectionViewItem(identifier()) {}

void LXAlbumTrackItem::viewDidLoad() {
    LXCollectionViewItem::viewDidLoad();
    setSelectionCornerRadius(cornerRadius);
    setBackgroundCornerRadius(cornerRadius);

    // The layout is installed on the item's view, so it lays out the three fields placed below.
    auto *layout = new QHBoxLayout(view());
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(8);

    trackTextField_ = appkit::TextField::labelWithString("");
    trackTextField_->setFixedWidth(numberWidth);
    trackTextField_->setTextAlignment(appkit::TextAlignment::right);
    auto *title = appkit::TextField::labelWithString("");
    durationTextField_ = appkit::TextField::labelWithString("");
    durationTextField_->setFixedWidth(durationWidth);
    durationTextField_->setTextAlignment(appkit::TextAlignment::right);

    layout->addWidget(trackTextField_);
    // Stretch 1 gives the title all the width left over after the two fixed-width fields.
    layout->addWidget(title, 1);
    layout->addWidget(durationTextField_);
    // The title is kept as the base class's text field rather than a member; configure reaches it
    // through textField().
    setTextField(title);
    // Applies the colours now that the fields exist; earlier calls returned before the view was
    // loaded.
    updateSelectionAppearance();
}

void LXAlbumTrackItem::configure(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                                 KMRAudioPlayerPlaybackState playbackState) {
    // Rejects any state other than the three handled before touching the row.
    switch (playbackState) {
    case KMRAudioPlayerPlaybackState::stopped:
    case KMRAudioPlayerPlaybackState::paused:
    case KMRAudioPlayerPlaybackState::playing: break;
    default:
        // A state outside the engine's three is the caller's fault.
        std::abort();
    }
    // Called for its effect: it loads the view if needed, so that viewDidLoad has made the fields.
    view();
    const LXAlbumTrackItemContent content = LXAlbumTrackItemContentFor(summary, isNowPlaying, playbackState);
    // Each QPointer turns null if its widget has been destroyed, so every field is checked before
    // use.
    if (trackTextField_) {
        const double size = appkit::Font::systemFontSize();
        trackTextField_->setTextFont(
            content.numberIsGlyph ? appkit::Font::named("FontAwesome", size).value_or(appkit::Font::systemFont(size))
                                  : appkit::Font::systemFont(size));
        trackTextField_->setStringValue(content.number);
    }
    if (appkit::TextField *title = textField()) {
        title->setStringValue(content.title);
        title->setPlaceholderString(content.titlePlaceholder);
    }
    if (durationTextField_) {
        durationTextField_->setStringValue(content.duration);
    }
}

void LXAlbumTrackItem::updateSelectionAppearance() {
    LXCollectionViewItem::updateSelectionAppearance();
    if (!isViewLoaded()) {
        return;
    }
    const auto *collection = dynamic_cast<const LXCollectionView *>(collectionView());
    // A selected row in a collection view that does not have the focus gets the secondary colour,
    // like an unselected one.
    const bool emphasised = isSelected() && collection != nullptr && collection->isFirstResponder();
    const appkit::Color color =
        emphasised ? appkit::Color::alternateSelectedControlTextColor() : appkit::Color::secondaryLabelColor();
    if (trackTextField_) {
        trackTextField_->setTextColor(color);
    }
    if (durationTextField_) {
        durationTextField_->setTextColor(color);
    }
}
