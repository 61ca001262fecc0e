/*
 * Builds and drives a collection section header made of an artwork square with a play button and
 * three text labels to its right. The constructor creates every subview once; resizeEvent only
 * repositions the texts. configure fills the texts from a summary and hands the thumbnails to a
 * cycle timer, and enter and exit events from an empty view laid over the square toggle the
 * dimming and the button. The play action reads the album and library set beforehand, and
 * prepareForReuse clears them and stops the cycling, so a recycled header starts blank.
 */
#include "ui/albums/LXAlbumAlbumHeader.h"

#include "app/LXFormatters.h"
#include "library/LXLibrary.h"
#include "library/LXLibraryUtilities.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/DateComponentsFormatter.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TextField.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QPainter>

namespace {

// The artwork and the pointer-tracking view share this frame, so hovering starts exactly over the
// artwork.
const QRect artFrame(10, 10, 80, 80);
constexpr double cornerRadius = 4;
constexpr double outlineWidth = 2;
const std::vector<double> dashPattern{15, 5};
// The texts start after the square's 10 + 80 points plus a 12-point gap.
constexpr int textLeft = 102;

std::string localized(std::string_view key) {
    return foundation::Bundle::localizedString(key);
}

} // namespace

// Over the artwork square only: the texts beside it do not start the hover.
class LXAlbumAlbumHeader::HoverView : public appkit::View {
public:
    HoverView(LXAlbumAlbumHeader &header, QWidget *parent) : appkit::View(parent), header_(header) {}

    void mouseEntered(const appkit::Event &) override { header_.hoverChanged(true); }
    void mouseExited(const appkit::Event &) override { header_.hoverChanged(false); }

private:
    LXAlbumAlbumHeader &header_;
};

const std::string &LXAlbumAlbumHeader::headerIdentifier() {
    static const std::string identifier = "LXAlbumAlbumHeader";
    return identifier;
}

LXAlbumAlbumHeader::LXAlbumAlbumHeader(QWidget *parent) : appkit::CollectionViewElement(parent) {
    artView_ = new appkit::ArtworkView(this);
    artView_->setGeometry(artFrame);
    artView_->setCornerRadius(cornerRadius);
    // The dashed outline is drawn from the start, so an unconfigured header already shows the
    // placeholder.
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), outlineWidth, dashPattern);
    artView_->setBlurRadius(hoverBlurRadius);

    albumTextField_ = appkit::TextField::labelWithString("");
    albumTextField_->setParent(this);
    QFont titleFont = albumTextField_->font();
    titleFont.setBold(true);
    // The title is 1.3 times the label's default size, so a 13-point font becomes 16.9 points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    albumTextField_->setFont(titleFont);
    artistTextField_ = appkit::TextField::labelWithString("");
    artistTextField_->setParent(this);
    summaryTextField_ = appkit::TextField::labelWithString("");
    summaryTextField_->setParent(this);
    summaryTextField_->setTextColor(appkit::Color::secondaryLabelColor());

    // The button is the square's child, so that moving onto it does not leave the square.
    artViewPlaceholder_ = new HoverView(*this, this);
    artViewPlaceholder_->setGeometry(artFrame);
    // When the symbol is unavailable, the button gets an empty image instead of failing.
    playButton_ = appkit::Button::withImage(
        appkit::SymbolImages::systemSymbol("play.fill", 32).value_or(appkit::Image()), this, "play:");
    playButton_->setParent(artViewPlaceholder_);
    playButton_->setBordered(false);
    playButton_->setContentTintColor(appkit::Color::controlAccentColor());
    const QSize button = playButton_->sizeHint();
    // This centres the button in the square, in the placeholder's coordinates because the button
    // is its child; a 40×40 hint in the 80-point square gives the origin (20, 20).
    playButton_->setGeometry(
        QRect(QPoint((artFrame.width() - button.width()) / 2, (artFrame.height() - button.height()) / 2), button));
    playButton_->hide();
    // The button's "play:" action targets this header, and this handler routes it to play().
    setActionHandler("play:", [this](appkit::Object *sender) { play(sender); });
}

LXAlbumAlbumHeader::~LXAlbumAlbumHeader() = default;

void LXAlbumAlbumHeader::resizeEvent(QResizeEvent *event) {
    appkit::CollectionViewElement::resizeEvent(event);
    // The width leaves a 10-point right margin and is clamped at zero for narrow headers; a
    // 300-point header gives 188.
    const int width = std::max(0, this->width() - textLeft - 10);
    const int albumHeight = albumTextField_->sizeHint().height();
    const int lineHeight = artistTextField_->sizeHint().height();
    // The three lines and their two 2-point gaps are centred on the square's centre, y = 49. With
    // an album height of 20 and a line height of 16 the block is 56 points, so top = 49 − 28 = 21.
    const int top = artFrame.center().y() - (albumHeight + 2 * lineHeight + 4) / 2;
    albumTextField_->setGeometry(textLeft, top, width, albumHeight);
    artistTextField_->setGeometry(textLeft, top + albumHeight + 2, width, lineHeight);
    summaryTextField_->setGeometry(textLeft, top + albumHeight + lineHeight + 4, width, lineHeight);
}

void LXAlbumAlbumHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.fillRect(rect(), appkit::Color::windowBackgroundColor().resolved(this));
}

std::string LXAlbumAlbumHeader::summaryLine(const LXArtistAlbumSummary &summary) {
    // Only exactly one track takes the singular; zero tracks read "0 tracks".
    const std::string trackWord = localized(summary.totalTracks == 1 ? "track" : "tracks");
    // A single disc is not mentioned; the disc count appears from two discs on.
    const bool discs = summary.totalDiscs >= 2;
    if (summary.duration) {
        const std::string duration =
            sharedDurationComponentsFormatter().stringFromTimeInterval(*summary.duration).value_or("");
        if (discs)
            return foundation::stringWithFormat(localized("%ld %@  |  %ld %@  |  %@"), summary.totalDiscs,
                                                localized("discs"), summary.totalTracks, trackWord, duration);
        return foundation::stringWithFormat(localized("%ld %@  |  %@"), summary.totalTracks, trackWord, duration);
    }
    if (discs)
        return foundation::stringWithFormat(localized("%ld %@  |  %ld %@"), summary.totalDiscs, localized("discs"),
                                            summary.totalTracks, trackWord);
    return foundation::stringWithFormat(localized("%ld %@"), summary.totalTracks, trackWord);
}

void LXAlbumAlbumHeader::configure(const std::optional<LXArtistAlbumSummary> &summary) {
    if (!summary) {
        albumTextField_->setObjectValue(foundation::Value());
        artistTextField_->setObjectValue(foundation::Value());
        summaryTextField_->setStringValue("");
        showThumbnails({});
        return;
    }
    albumTextField_->setStringValue(summary->albumTitle);
    artistTextField_->setStringValue(summary->artistName);
    summaryTextField_->setStringValue(summaryLine(*summary));
    showThumbnails(summary->thumbnails);
}

void LXAlbumAlbumHeader::showThumbnails(const std::vector<QImage> &thumbnails) {
    if (thumbnails.empty()) {
        // The timer stops first, so no later tick can put an earlier configuration's image back.
        timer_.stop();
        artView_->setImage(appkit::Image());
        artView_->setOutline(appkit::Color(placeholderStrokeColor()), outlineWidth, dashPattern);
        return;
    }
    // A zero-width outline hides the dashes while real artwork shows.
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), 0, dashPattern);
    timer_.start(thumbnails.size(),
                 [this, thumbnails](std::size_t index) { artView_->setImage(appkit::Image(thumbnails[index])); });
}

void LXAlbumAlbumHeader::hoverChanged(bool inside) {
    if (inside) {
        // Only real artwork is dimmed, never the empty placeholder; the button shows either way.
        if (!artView_->image().isNull())
            artView_->setDimmed(true);
        playButton_->show();
    } else {
        artView_->setDimmed(false);
        playButton_->hide();
    }
}

void LXAlbumAlbumHeader::play(appkit::Object *) {
    // Nothing plays until both are set, for example before the album detail configures the header
    // or after prepareForReuse.
    if (album_ && library_ != nullptr)
        library_->playerController()->playAlbum(*album_);
}

void LXAlbumAlbumHeader::prepareForReuse() {
    appkit::CollectionViewElement::prepareForReuse();
    // Stopping the timer keeps the previous album's thumbnails from cycling into the reused
    // header; hiding the button covers a header reused while hovered.
    timer_.stop();
    album_.reset();
    library_.reset();
    playButton_->hide();
}
