/*
 * Implements the now-playing popover's controller: it builds an artwork view and three text lines
 * by hand, places them on each layout pass, and fills them from a database read. Each appearance
 * subscribes to the player's now-playing notification and loads the represented item's track;
 * hiding or closing the popover drops that subscription and stops the artwork timer. loadTrack
 * reads an LXTrackDisplay on the library's database queue and hops to the main queue. There,
 * showTrack writes the lines, counts the load, and either clears the artwork or starts the timer
 * cycling through the thumbnails.
 */
#include "app/LXNowPlayingViewController.h"

#include "library/LXLibrary.h"
#include "library/LXPlayableItem.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"

#include "platform/appkit/ArtworkView.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/TextField.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/URL.h"
#include "platform/log/Logger.h"

#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double cornerRadius = 8;
constexpr double outlineWidth = 2;
// Around the artwork, inside the view's left, top and bottom edges.
constexpr int artworkInset = 4;
// From the artwork's right edge to the text.
constexpr int textSpacing = 12;

// Makes an empty label parented to the text container; it is not yet in any layout, so loadView
// adds all three lines itself.
appkit::TextField *makeLine(QWidget *parent, const appkit::Font &font, const appkit::Color &color) {
    appkit::TextField *field = appkit::TextField::labelWithString({});
    field->setParent(parent);
    field->setTextFont(font);
    field->setTextColor(color);
    return field;
}

} // namespace

// The preferred size is set at construction, before loadView has run.
LXNowPlayingViewController::LXNowPlayingViewController() : appkit::ViewController("LXNowPlayingView") {
    setPreferredContentSize(QSize(contentWidth, contentHeight));
}

LXNowPlayingViewController::~LXNowPlayingViewController() = default;

void LXNowPlayingViewController::loadView() {
    // The root widget has no layout: the artwork view and the text container are placed by hand in
    // viewDidLayout, so their geometry is only right after that runs.
    auto *view = new QWidget;
    view->resize(contentWidth, contentHeight);
    artworkView_ = new appkit::ArtworkView(view);
    artworkView_->setCornerRadius(cornerRadius);
    artworkView_->setOutline(appkit::Color::genericGray(0.75), outlineWidth, {15, 5});
    auto *text = new QWidget(view);
    // The stretches above and below the three lines centre them vertically in the text container.
    stackView_ = new QVBoxLayout(text);
    stackView_->setContentsMargins(0, 0, 0, 0);
    stackView_->setSpacing(2);
    stackView_->addStretch(1);
    const double size = appkit::Font::systemFontSize();
    textField_ = makeLine(text, appkit::Font::boldSystemFont(size), appkit::Color::labelColor());
    secondaryTextField_ = makeLine(text, appkit::Font::systemFont(size), appkit::Color::labelColor());
    tertiaryTextField_ = makeLine(text, appkit::Font::systemFont(size), appkit::Color::secondaryLabelColor());
    // Insertion order is display order: the bold title, then the album line, then the artist line.
    for (appkit::TextField *field : {textField_.data(), secondaryTextField_.data(), tertiaryTextField_.data()})
        stackView_->addWidget(field);
    stackView_->addStretch(1);
    setView(view);
}

void LXNowPlayingViewController::viewDidLayout() {
    // Layout can run before loadView; with no artwork view there is nothing to place.
    if (artworkView_ == nullptr)
        return;
    // A square as high as the view less the insets, centred vertically; the text starts beside it.
    const QSize bounds = view()->size();
    // At the default 360 by 88: side = 88 - 8 = 80, the artwork sits at (4, 4), and the text
    // starts at 4 + 80 + 12 = 96 and is 360 - 96 - 4 = 260 wide. std::max keeps sizes at zero for
    // views smaller than the insets.
    const int side = std::max(0, bounds.height() - 2 * artworkInset);
    artworkView_->setGeometry(artworkInset, (bounds.height() - side) / 2, side, side);
    const int textLeft = artworkInset + side + textSpacing;
    stackView_->parentWidget()->setGeometry(textLeft, 0, std::max(0, bounds.width() - textLeft - artworkInset),
                                            bounds.height());
}

void LXNowPlayingViewController::viewWillAppear() {
    // Shown again and again: each appearance follows the player anew and shows the item handed over.
    if (library_ == nullptr) {
        oslog::Logger::defaultLog().fault("Now-playing popover shown without a library");
        return;
    }
    const std::shared_ptr<LXPlayerController> controller = library_->playerController();
    const std::shared_ptr<LXPlayer> player = controller != nullptr ? controller->player() : nullptr;
    // The handler captures this; stopFollowingPlayer resets this token when the popover hides.
    nowPlayingObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerNowPlayingChanged(), player.get(),
        [this](const foundation::Notification &notification) { nowPlayingDidChangeWithNotification(notification); });
    // When the represented object yields no LXPlayableItem, no load starts and the previous lines
    // stay.
    if (const std::shared_ptr<const LXPlayableItem> item = representedObject().asObject<const LXPlayableItem>())
        loadTrack(item->track);
    // Layout is run here so the artwork square and text column match the view size on every
    // appearance.
    viewDidLayout();
}

void LXNowPlayingViewController::viewWillDisappear() {
    stopFollowingPlayer();
}

void LXNowPlayingViewController::popoverWillClose(appkit::Popover &) {
    // Either hide path ends the observation and the artwork cycling, whichever comes first.
    stopFollowingPlayer();
}

void LXNowPlayingViewController::stopFollowingPlayer() {
    artTimer_.stop();
    nowPlayingObservation_.reset();
}

void LXNowPlayingViewController::nowPlayingDidChangeWithNotification(const foundation::Notification &notification) {
    // Nothing playing any more (no item) leaves the last track shown.
    if (!notification.userInfo)
        return;
    const auto value = notification.userInfo->find(LXNowPlayingKey());
    if (value == notification.userInfo->end())
        return;
    // Only a value that yields an LXPlayableItem starts a load; anything else under the key is
    // ignored.
    if (const std::shared_ptr<const LXPlayableItem> item = value->second.asObject<const LXPlayableItem>())
        loadTrack(item->track);
}

// The read waits on the library's queue, behind searches and rebuilds, never on the main thread; the loads
// reach the main queue in the order the changes came, so the last change is the one that stays shown.
void LXNowPlayingViewController::loadTrack(std::int64_t track) {
    const std::shared_ptr<LXLibrary> library = library_;
    if (library == nullptr) {
        oslog::Logger::defaultLog().fault("Now-playing popover loading a track without a library");
        return;
    }
    // Only a weak reference travels through the queues, so a controller destroyed before the read
    // finishes is skipped, not kept alive.
    std::weak_ptr<appkit::ViewController> weak = weak_from_this();
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [weak, track, thumbnailsKey = library->selectArtworkThumbnailsForTrackIDSQLKey](vantordb::Database &db) {
            dispatch::DispatchQueue::main()->async(
                [weak, display = LXTrackDisplay::read(db, track, thumbnailsKey)]() mutable {
                    if (const auto self = std::static_pointer_cast<LXNowPlayingViewController>(weak.lock()))
                        self->showTrack(std::move(display));
                });
        },
        [track](const foundation::Result<void> &result) {
            // A failed read is only logged with the track id, and the popover keeps what it
            // already shows.
            if (result.isFailure())
                oslog::Logger::defaultLog().error("Error retrieving track %d: %{public}@", track, result.error());
        });
}

void LXNowPlayingViewController::showTrack(LXTrackDisplay display) {
    // A load that arrives while the view is not loaded changes nothing and is not counted.
    if (!isViewLoaded())
        return;
    // The count rises before the fields change, so it includes loads that have no artwork.
    ++loadedTracks_;
    // Absent values clear the lines: nothing of the previous track stays.
    if (display.title)
        textField_->setStringValue(*display.title);
    else
        textField_->setStringValue(display.url ? display.url->lastPathComponent() : std::string());
    secondaryTextField_->setStringValue(display.albumTitle.value_or(std::string()));
    tertiaryTextField_->setStringValue(display.artistName.value_or(std::string()));

    appkit::ArtworkView *artwork = artworkView_;
    // The timer stops before the artwork changes, so the previous track's images do not come back
    // after a new load.
    artTimer_.stop();
    if (display.thumbnails.empty()) {
        artwork->setImage(appkit::Image());
        return;
    }
    const std::size_t count = display.thumbnails.size();
    // The count passed to start is the number of thumbnails moved into the block, and each tick's
    // index is looked up in them. The artwork view is held through a QPointer, so once the view is
    // destroyed a tick does nothing.
    artTimer_.start(count, [artwork = QPointer<appkit::ArtworkView>(artwork),
                            images = std::move(display.thumbnails)](std::size_t index) {
        if (artwork != nullptr)
            artwork->setImage(images[index]);
    });
}

void registerNowPlayingViewController(appkit::InterfaceRegistry &registry) {
    // The factory makes each controller with make_shared, which weak_from_this in loadTrack
    // depends on.
    registry.registerClass("LXNowPlayingView", [] { return std::make_shared<LXNowPlayingViewController>(); });
}
