/*
 * Builds the album section header's widgets once in the constructor; after that only their
 * contents change. configure fills the three labels and hands the thumbnails to setArtwork, which
 * drives a CycleTimer that swaps the artwork's image. A HoverArea over the artwork forwards
 * pointer entry and exit to the header, which dims the artwork and shows the play button. The
 * button's play: action plays album through library's player controller. album and library are
 * public fields that the caller sets and prepareForReuse clears.
 */
#include "ui/artists-playlists/LXArtistAlbumHeader.h"

#include "ui/artists-playlists/LXArtistBrowserTexts.h"

#include "library/LXLibrary.h"
#include "library/LXLibraryUtilities.h"
#include "playback/LXPlayerController.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/SymbolImages.h"
#include "platform/appkit/TextField.h"

namespace {

// Shared by the artwork and the hover area; the play button takes its size. QRect::right() is 89
// here, so the labels start at x = 100.
const QRect artworkFrame(10, 10, 80, 80);

} // namespace

// The square over the artwork that tells the header when the pointer comes and goes.
class LXArtistAlbumHeader::HoverArea : public appkit::View {
public:
    explicit HoverArea(LXArtistAlbumHeader &header) : appkit::View(&header), header_(header) {
        // Qt delivers hover events only to widgets with this attribute.
        setAttribute(Qt::WA_Hover);
    }
    void mouseEntered(const appkit::Event &event) override { header_.mouseEntered(event); }
    void mouseExited(const appkit::Event &event) override { header_.mouseExited(event); }

private:
    LXArtistAlbumHeader &header_;
};

LXArtistAlbumHeader::LXArtistAlbumHeader(QWidget *parent) : appkit::CollectionViewElement(parent) {
    artView_ = new appkit::ArtworkView(this);
    artView_->setGeometry(artworkFrame);
    artView_->setCornerRadius(4);
    // A dashed outline: placeholder colour, width 2, dashes of 15 with gaps of 5.
    artView_->setOutline(appkit::Color(placeholderStrokeColor()), 2, {15, 5});
    artView_->setBlurRadius(10);

    auto *hover = new HoverArea(*this);
    hover->setGeometry(artworkFrame);

    // A missing symbol falls back to an empty image, so the button exists either way.
    playButton_ = appkit::Button::withImage(
        appkit::SymbolImages::systemSymbol("play.fill", 24).value_or(appkit::Image()), this, "play:");
    // Reparented into the hover area, so its frame at (0, 0) with the artwork's size covers
    // exactly the artwork.
    playButton_->setParent(hover);
    playButton_->setBordered(false);
    playButton_->setGeometry(QRect(QPoint(0, 0), artworkFrame.size()));
    playButton_->setHidden(true);
    // The action name matches the one given to the button; that match is how a press reaches
    // play().
    setActionHandler("play:", [this](appkit::Object *sender) { play(sender); });

    const int textLeft = artworkFrame.right() + 11;
    albumTextField_ = appkit::TextField::labelWithString("");
    albumTextField_->setParent(this);
    albumTextField_->setTextFont(appkit::Font::boldSystemFont(appkit::Font::systemFontSize()));
    albumTextField_->setGeometry(textLeft, 18, 600, 20);
    artistTextField_ = appkit::TextField::labelWithString("");
    artistTextField_->setParent(this);
    artistTextField_->setGeometry(textLeft, 40, 600, 20);
    summaryTextField_ = appkit::TextField::labelWithString("");
    summaryTextField_->setParent(this);
    summaryTextField_->setTextColor(appkit::Color::secondaryLabelColor());
    summaryTextField_->setGeometry(textLeft, 62, 600, 20);
    // height is the class constant 100, so every header is fixed at 100 points.
    setFixedHeight(static_cast<int>(height));
    // Starts on the outline, with an empty image and no cycle.
    setArtwork({});
}

void LXArtistAlbumHeader::configure(const std::optional<LXArtistAlbumSummary> &content) {
    if (!content) {
        // An empty configuration also stops any running cycle, through setArtwork({}).
        albumTextField_->setStringValue("");
        artistTextField_->setStringValue("");
        summaryTextField_->setStringValue("");
        setArtwork({});
        return;
    }
    albumTextField_->setStringValue(content->albumTitle);
    artistTextField_->setStringValue(content->artistName);
    summaryTextField_->setStringValue(
        artistAlbumHeaderSummaryText(content->totalTracks, content->totalDiscs, content->duration));
    setArtwork(content->thumbnails);
}

void LXArtistAlbumHeader::setArtwork(const std::vector<QImage> &images) {
    // A new start cancels the cycle of the images shown before.
    timer_.stop();
    if (images.empty()) {
        shownImage_.reset();
        artView_->setImage(appkit::Image());
        return;
    }
    // The lambda captures its own copy of images, so the caller's vector may go away. The timer
    // passes the index to show, which is stored as shownImage_.
    timer_.start(images.size(), [this, images](std::size_t index) {
        shownImage_ = index;
        artView_->setImage(appkit::Image(images[index]));
    });
}

void LXArtistAlbumHeader::prepareForReuse() {
    // Stops the cycle and clears what play() reads, so a reused header cannot play its previous
    // album. Texts and image remain until the next configure.
    timer_.stop();
    album.reset();
    library.reset();
    // Hidden in case the pointer left while the header was off screen, when no exit may have
    // arrived.
    playButton_->setHidden(true);
}

void LXArtistAlbumHeader::play(appkit::Object *) {
    // album, library and the library's player controller must all be present, or the press does
    // nothing.
    if (!album || !library || !library->playerController())
        return;
    library->playerController()->playAlbum(*album);
}

void LXArtistAlbumHeader::mouseEntered(const appkit::Event &) {
    // The outline of a header without artwork is not dimmed.
    if (!artView_->image().isNull())
        artView_->setDimmed(true);
    playButton_->setHidden(false);
}

void LXArtistAlbumHeader::mouseExited(const appkit::Event &) {
    // Exit undoes both changes unconditionally, whether or not the artwork was dimmed.
    artView_->setDimmed(false);
    playButton_->setHidden(true);
}
