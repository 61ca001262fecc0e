/*
 * Shows what the library's player is playing in a bar made of artwork, one text line, elapsed and
 * remaining times and a seek slider. viewWillAppear subscribes to the player's playback-state and
 * now-playing notifications, and viewWillDisappear and the destructor drop those subscriptions. A
 * now-playing item goes to readTrack, which reads an LXTrackDisplay on the library's database
 * queue and hands it to showTrack on the main queue. showTrack starts cycle timers for thumbnails
 * and text lines, plus a 200 ms timer that refreshes the slider and times. A stopped state or an
 * empty item calls hide, which returns the bar to its centred placeholder. Every hop to another
 * queue captures a weak pointer, so work for a destroyed controller is skipped.
 */
#include "app/LXPlayerStatusViewController.h"

#include "app/LXFormatters.h"
#include "app/LXPlaybackProgressSlider.h"
#include "library/LXLibrary.h"
#include "library/LXPlayableItem.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"
#include "platform/appkit/Appearance.h"
#include "platform/appkit/ClickGestureRecognizer.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Popover.h"
#include "platform/appkit/TextField.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <QImageReader>

#include <cmath>
#include <utility>

// Outside any namespace, as Qt asks: the application's resources, linked into the app library.
static void initializeApplicationResources() {
    // Called only from placeholderArtwork's one-time initialiser, so the resources are registered
    // before the first read of a ":/" path.
    Q_INIT_RESOURCE(LXApplicationResources);
}

namespace {

using appkit::Animation::Transition;

// Bar height in pixels; it leaves (52 - 44) / 2 = 4 pixels above and below the 44-pixel artwork.
constexpr int barHeight = 52;
constexpr int margin = 8;
// Width of each time label; layoutBar leaves a further 6 pixels between each label and the slider.
constexpr int timeWidth = 44;
constexpr int textHeight = 18;
constexpr int timeHeight = 14;

// Unchecked cast: each caller passes the pointer it locked from this controller's own
// weak_from_this, so the object is always of this type.
LXPlayerStatusViewController *statusController(const std::shared_ptr<appkit::ViewController> &controller) {
    return static_cast<LXPlayerStatusViewController *>(controller.get());
}

// Returns a pointer into the notification's userInfo map, valid only while the notification lives,
// or null when there is no map or the key is absent.
const foundation::Value *userInfoValue(const foundation::Notification &notification, const std::string &key) {
    if (!notification.userInfo)
        return nullptr;
    const auto found = notification.userInfo->find(key);
    return found == notification.userInfo->end() ? nullptr : &found->second;
}

// Makes an empty label in the secondary label colour at the label font size, parented to the bar;
// used for the elapsed and remaining times.
appkit::TextField *timeField(QWidget *parent, appkit::TextAlignment alignment) {
    appkit::TextField *field = appkit::TextField::labelWithString("");
    field->setParent(parent);
    field->setTextFont(appkit::Font::systemFont(appkit::Font::labelFontSize()));
    field->setTextColor(appkit::Color::secondaryLabelColor());
    field->setTextAlignment(alignment);
    return field;
}

} // namespace

// These action names must match the ones the slider (loadView) and the click recogniser
// (viewDidLoad) are given, or their actions reach no handler.
LXPlayerStatusViewController::LXPlayerStatusViewController() : appkit::ViewController("LXPlayerStatusView") {
    setActionHandler("performSeek:", [this](appkit::Object *sender) { performSeek(sender); });
    setActionHandler("imageClicked:", [this](appkit::Object *sender) { imageClicked(sender); });
}

LXPlayerStatusViewController::~LXPlayerStatusViewController() {
    // First: once these return no observer block runs on another thread.
    playbackStateObservation_.reset();
    // Both tokens are reset before anything else, because the observer blocks capture a raw this.
    nowPlayingObservation_.reset();
    // An open artwork popover would otherwise outlive the controller that made it.
    closeImagePopover();
}

// The image is built on the first call and never freed, so the returned reference stays valid for
// the whole process. It is read at twice imageSize (88 x 88 pixels) and tagged scale 2.0, which
// gives 44 x 44 points. If the read fails, a fault is logged and an Image is still made from the
// null QImage.
const appkit::Image &LXPlayerStatusViewController::placeholderArtwork() {
    static const appkit::Image *const placeholder = [] {
        initializeApplicationResources();
        QImageReader reader(QStringLiteral(":/org.lyrafon.Lyrafon/LXPlaceholderArtwork.svg"));
        reader.setScaledSize(QSize(imageSize * 2, imageSize * 2));
        QImage image = reader.read();
        if (image.isNull())
            oslog::Logger::defaultLog().fault("Error reading the placeholder artwork: %{public}@",
                                              reader.errorString().toStdString());
        return new appkit::Image(std::move(image), 2.0);
    }();
    return *placeholder;
}

// Null when there is no library or no player controller; the player controller may itself return
// null.
std::shared_ptr<LXPlayer> LXPlayerStatusViewController::player() const {
    if (library_ == nullptr || library_->playerController() == nullptr)
        return nullptr;
    return library_->playerController()->player();
}

// Every widget is a child of the bar, so they are destroyed with it and the QPointer outlets then
// read null. The minimum width is 44 + 2 * 8 = 60, the height is fixed at 52, and the bar starts
// 480 wide.
void LXPlayerStatusViewController::loadView() {
    auto *bar = new QWidget;
    bar->setMinimumSize(imageSize + 2 * margin, barHeight);
    bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bar->resize(480, barHeight);

    imageView_ = new appkit::ImageView(bar);
    imageView_->setImageScaling(appkit::ImageView::Scaling::proportionallyUpOrDown);
    imageView_->setImage(placeholderArtwork());

    textField_ = appkit::TextField::labelWithString("");
    textField_->setParent(bar);
    textField_->setTextAlignment(appkit::TextAlignment::center);

    currentTime_ = timeField(bar, appkit::TextAlignment::right);
    remainingTime_ = timeField(bar, appkit::TextAlignment::left);

    // The 0 to 1 range matches the progress fraction that updatePlaybackTimeDisplay writes and
    // performSeek passes to seekToPosition.
    playbackPosition_ = new LXPlaybackProgressSlider(bar);
    playbackPosition_->setMinValue(0);
    playbackPosition_->setMaxValue(1);
    playbackPosition_->setContinuous(false);
    playbackPosition_->setTarget(this);
    playbackPosition_->setAction("performSeek:");
    setView(bar);
}

// Starts in the hidden state: the placeholder is centred, the text, times and slider are hidden,
// and the slider is disabled until showTrack checks whether the player can seek.
void LXPlayerStatusViewController::viewDidLoad() {
    showing_ = false;
    imageView_->setFixedSize(imageSize, imageSize);
    imageView_->setEnabled(true);
    imageView_->addGestureRecognizer(std::make_shared<appkit::ClickGestureRecognizer>(this, "imageClicked:"));
    textField_->hide();
    playbackPosition_->setEnabled(false);
    playbackPosition_->hide();
    currentTime_->hide();
    remainingTime_->hide();
    layoutBar(false);
}

// For a 480 x 52 bar: y = (52 - 44) / 2 = 4. The x is 0 while a track shows, otherwise (480 - 44)
// / 2 = 218.
QPoint LXPlayerStatusViewController::imagePosition(bool showing) const {
    const QWidget *bar = imageView_->parentWidget();
    const int y = (bar->height() - imageSize) / 2;
    return {showing ? 0 : (bar->width() - imageSize) / 2, y};
}

// For a 480 x 52 bar: middle 26, left 52, right 472. The text goes at y 7, 420 wide; the times at
// y 29, spanning x 52 to 96 and 428 to 472; the slider spans x 102 to 422 (320 wide) at y 30. The
// std::max guards keep narrow bars from getting negative widths: at the 60-pixel minimum the
// slider's span is 2 - 102 and becomes 0.
void LXPlayerStatusViewController::layoutBar(bool showing) {
    const QWidget *bar = imageView_->parentWidget();
    const int width = bar->width();
    const int middle = bar->height() / 2;
    imageView_->move(imagePosition(showing));
    const int left = imageSize + margin;
    const int right = width - margin;
    textField_->setGeometry(left, middle - textHeight - 1, std::max(0, right - left), textHeight);
    const int timeTop = middle + 3;
    currentTime_->setGeometry(left, timeTop, timeWidth, timeHeight);
    remainingTime_->setGeometry(right - timeWidth, timeTop, timeWidth, timeHeight);
    const int sliderLeft = left + timeWidth + 6;
    const int sliderRight = right - timeWidth - 6;
    playbackPosition_->setGeometry(sliderLeft, timeTop + 1, std::max(0, sliderRight - sliderLeft), 12);
}

// Before loadView, or once the widgets are gone, the QPointer is null and there is nothing to lay
// out. Laying out with showing_ keeps the artwork on whichever side it currently stands.
void LXPlayerStatusViewController::viewDidLayout() {
    if (imageView_ != nullptr)
        layoutBar(showing_);
}

// The player is read once here, so the observers stay tied to this player until the next
// appearance. Their blocks run on the posting thread, which is why the handlers hand their work to
// other queues.
void LXPlayerStatusViewController::viewWillAppear() {
    const std::shared_ptr<LXPlayer> player = this->player();
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    playbackStateObservation_ =
        center.addObserver(LXPlayerPlaybackStateChanged(), player.get(),
                           [this](const foundation::Notification &n) { playbackStateChangedWithNotification(n); });
    nowPlayingObservation_ =
        center.addObserver(LXPlayerNowPlayingChanged(), player.get(),
                           [this](const foundation::Notification &n) { nowPlayingDidChangeWithNotification(n); });
    // A window restored, or shown again, while its player plays shows the track at once.
    if (player != nullptr) {
        // readTrack only posts work, so the current track appears after a database read rather
        // than at once.
        if (const std::optional<LXPlayableItem> item = player->nowPlaying())
            readTrack(item->track);
    }
}

// The tokens are reset first so that no new notification schedules work. The refresh and cycle
// timers are then stopped, because they touch the widgets.
void LXPlayerStatusViewController::viewWillDisappear() {
    playbackStateObservation_.reset();
    nowPlayingObservation_.reset();
    updateTimer_.cancel();
    artTimer_.stop();
    textTimer_.stop();
    closeImagePopover();
}

// A missing item, or a value that is not an LXPlayableItem, means nothing plays. hide is then
// posted to the main queue, since this runs on the posting thread.
void LXPlayerStatusViewController::nowPlayingDidChangeWithNotification(const foundation::Notification &notification) {
    const foundation::Value *value = userInfoValue(notification, LXNowPlayingKey());
    const std::shared_ptr<const LXPlayableItem> item = value ? value->asObject<const LXPlayableItem>() : nullptr;
    if (item == nullptr) {
        dispatch::DispatchQueue::main()->async([weak = weak_from_this()] {
            if (const std::shared_ptr<appkit::ViewController> self = weak.lock())
                statusController(self)->hide();
        });
        return;
    }
    readTrack(item->track);
}

// library_ is copied into a local so the library stays alive for the call. The database block
// captures only a weak pointer, the track id and the SQL key. It reads the display there, then
// moves it to the main queue. The completion handler ignores the result.
void LXPlayerStatusViewController::readTrack(std::int64_t track) {
    const std::shared_ptr<LXLibrary> library = library_;
    if (library == nullptr) {
        oslog::Logger::defaultLog().fault("Player status bar without a library");
        return;
    }
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [weak = weak_from_this(), track,
         thumbnailsKey = library->selectArtworkThumbnailsForTrackIDSQLKey](vantordb::Database &db) {
            dispatch::DispatchQueue::main()->async(
                [weak, display = LXTrackDisplay::read(db, track, thumbnailsKey)]() mutable {
                    if (const std::shared_ptr<appkit::ViewController> self = weak.lock())
                        statusController(self)->showTrack(std::move(display));
                });
        },
        [](const foundation::Result<void> &) {});
}

// Each present field gives one centred line: a medium-weight title, a plain artist and an italic
// album. For example, a title and an album with no artist give two lines. No fields give an empty
// vector, which showTrack replaces with a fallback.
std::vector<appkit::AttributedString> LXPlayerStatusViewController::textLines(const LXTrackDisplay &display) {
    const double size = appkit::Font::smallSystemFontSize();
    std::vector<appkit::AttributedString> lines;
    const auto line = [&](const std::optional<std::string> &text, const appkit::Font &font) {
        if (text)
            lines.push_back({*text, font, appkit::Color::labelColor(), appkit::TextAlignment::center});
    };
    line(display.title, appkit::Font::systemFont(size, appkit::FontWeight::medium));
    line(display.artistName, appkit::Font::systemFont(size));
    line(display.albumTitle, appkit::Font::systemFont(size).italic());
    return lines;
}

// Calls view() when needed so the outlets exist, because this can run before the bar was ever
// shown. The refresh timer is cancelled here and started again at the end, so only one is running.
void LXPlayerStatusViewController::showTrack(LXTrackDisplay display) {
    if (!isViewLoaded())
        view();
    closeImagePopover();
    updateTimer_.cancel();

    if (display.thumbnails.empty()) {
        artTimer_.stop();
        imageView_->setImage(placeholderArtwork());
    } else {
        const std::size_t count = display.thumbnails.size();
        // The thumbnails are moved into the callback, which the cycle timer calls with an index
        // below count. A single thumbnail just shows index 0 each time.
        artTimer_.start(count, [this, thumbnails = std::move(display.thumbnails)](std::size_t i) {
            imageView_->setImage(thumbnails[i]);
        });
    }

    std::vector<appkit::AttributedString> lines = textLines(display);
    if (lines.empty()) {
        textTimer_.stop();
        // With no text fields, the file name of the URL is shown, or the localized "Unknown", in
        // the placeholder colour.
        const std::string fallback =
            display.url ? display.url->lastPathComponent() : foundation::Bundle::localizedString("Unknown", "");
        setText({fallback, appkit::Font::systemFont(appkit::Font::systemFontSize()),
                 appkit::Color::placeholderTextColor(), appkit::TextAlignment::center},
                Transition::fade);
    } else {
        // The first line fades in; the cycle pushes each next one in from the top.
        const std::size_t count = lines.size();
        // first lives inside the mutable callback, so only its first call fades and later calls
        // push the line in from the top. A single line repeats the same string, which setText then
        // ignores.
        textTimer_.start(count, [this, lines = std::move(lines), first = true](std::size_t i) mutable {
            setText(lines[i], first ? Transition::fade : Transition::pushFromTop);
            first = false;
        });
    }

    // Show: the image slides to the leading edge, the rest fades in.
    showing_ = true;
    appkit::Animation::move(imageView_, imagePosition(true));
    fadeTrackViews(1.0);
    const std::shared_ptr<LXPlayer> player = this->player();
    // Set here so the slider is usable before the first refresh tick.
    playbackPosition_->setEnabled(player != nullptr && player->supportsSeeking());

    // A zero delay makes the first tick immediate, then ticks repeat every 200 ms. Each tick
    // checks seeking support again, because the library's player can change.
    updateTimer_.start(dispatch::DispatchTimeInterval::nanoseconds(0),
                       dispatch::DispatchTimeInterval::milliseconds(200),
                       dispatch::DispatchTimeInterval::nanoseconds(0), [this] {
                           const std::shared_ptr<LXPlayer> player = this->player();
                           playbackPosition_->setEnabled(player != nullptr && player->supportsSeeking());
                           updatePlaybackTimeDisplay();
                       });
}

// Does nothing if the view was never loaded. The cycle timers stop before the placeholder is set,
// so a pending tick cannot put a thumbnail back afterwards.
void LXPlayerStatusViewController::hide() {
    if (!isViewLoaded())
        return;
    updateTimer_.cancel();
    artTimer_.stop();
    textTimer_.stop();
    closeImagePopover();
    // Hide: the image slides back to the centre with the placeholder, the rest fades out; the text line
    // keeps its last string.
    showing_ = false;
    appkit::Animation::move(imageView_, imagePosition(false));
    imageView_->setImage(placeholderArtwork());
    playbackPosition_->setEnabled(false);
    fadeTrackViews(0.0);
}

void LXPlayerStatusViewController::fadeTrackViews(double opacity) {
    for (QWidget *widget :
         std::initializer_list<QWidget *>{textField_, playbackPosition_, currentTime_, remainingTime_})
        appkit::Animation::fade(widget, opacity);
}

// The equality check keeps the transition from replaying when the cycle returns to the string
// already shown.
void LXPlayerStatusViewController::setText(const appkit::AttributedString &string, Transition transition) {
    if (textField_->attributedStringValue() == string)
        return;
    appkit::Animation::transition(textField_, transition, [&] { textField_->setAttributedStringValue(string); });
}

void LXPlayerStatusViewController::updatePlaybackTimeDisplay() {
    const std::shared_ptr<LXPlayer> player = this->player();
    KMRPlaybackPosition position;
    KMRPlaybackTime time;
    if (player == nullptr || !player->getPlaybackPosition(&position, &time))
        return;
    // The user's drag, not playback, places the knob until the button is released.
    if (!playbackPosition_->isSliderDown())
        playbackPosition_->setDoubleValue(position.progress().value_or(0.0));
    // An invalid current time clears both labels, as the remaining time cannot be derived without
    // it.
    if (!time.isCurrentTimeValid()) {
        currentTime_->setObjectValue(foundation::Value());
        remainingTime_->setObjectValue(foundation::Value());
        return;
    }
    const LXAudioDurationFormatter &formatter = sharedAudioDurationFormatter();
    currentTime_->setStringValue(formatter.stringFromTimeInterval(std::floor(time.currentTime)).value_or(""));
    if (!time.isTotalTimeValid()) {
        remainingTime_->setObjectValue(foundation::Value());
        return;
    }
    remainingTime_->setStringValue(
        formatter.stringFromTimeInterval(std::floor(time.totalTime - time.currentTime)).value_or(""));
}

// Reads the value from its own slider, not from sender.
void LXPlayerStatusViewController::performSeek(appkit::Object *sender) {
    (void)sender;
    const std::shared_ptr<LXPlayer> player = this->player();
    if (player == nullptr)
        return;
    // Without a known progress there is no reference point, so nothing seeks.
    const std::optional<double> progress = player->playbackPosition().progress();
    if (!progress)
        return;
    const double value = playbackPosition_->doubleValue();
    // The knob's small moves and the refresh of the slider do not seek.
    if (std::abs(*progress - value) >= seekThreshold && player->seekToPosition(value))
        updatePlaybackTimeDisplay();
}

void LXPlayerStatusViewController::imageClicked(appkit::Object *sender) {
    const std::shared_ptr<LXPlayer> player = this->player();
    // Only while something plays or is paused; a stopped player's bar shows only the placeholder.
    if (player == nullptr || player->isStopped())
        return;
    // The sender must be a click recogniser attached to an image view that has an image. The
    // placeholder counts, so it opens when a track has no thumbnails.
    const auto *recognizer = dynamic_cast<appkit::ClickGestureRecognizer *>(sender);
    auto *clicked = recognizer ? dynamic_cast<appkit::ImageView *>(recognizer->view()) : nullptr;
    if (clicked == nullptr || clicked->image().isNull())
        return;
    const appkit::Image &image = clicked->image();
    // The popover's content is the clicked image at the image's own size, rounded to whole units.
    const QSize size = image.size().toSize();
    auto *content = new appkit::ImageView;
    content->setImageScaling(appkit::ImageView::Scaling::proportionallyUpOrDown);
    content->setImage(image);
    content->setGeometry(QRect(QPoint(0, 0), size));
    auto contentController = std::make_shared<appkit::ViewController>();
    contentController->setView(content);
    contentController->setPreferredContentSize(size);

    // Any earlier popover is closed before its pointer is replaced, so at most one is open. Each
    // click makes a new transient, vibrant-dark popover.
    closeImagePopover();
    imagePopover_ = appkit::Popover::make();
    imagePopover_->setBehavior(appkit::PopoverBehavior::transient);
    imagePopover_->setAppearance(appkit::Appearance::vibrantDark());
    imagePopover_->setContentViewController(std::move(contentController));
    imagePopover_->showRelativeToRect(clicked->rect(), clicked, appkit::RectEdge::maxY);
}

void LXPlayerStatusViewController::playbackStateChangedWithNotification(const foundation::Notification &notification) {
    const foundation::Value *value = userInfoValue(notification, LXPlaybackStateKey());
    const std::optional<std::int64_t> state = value ? value->asInt64() : std::nullopt;
    // A notification without a state is logged as a fault and otherwise ignored.
    if (!state) {
        oslog::Logger::defaultLog().fault("Missing LXPlaybackStateKey in LXPlayerPlaybackStateChanged notification");
        return;
    }
    // Only the stopped state hides the bar. Other states change nothing here, because tracks are
    // shown from the now-playing notifications.
    if (*state == static_cast<std::int64_t>(KMRAudioPlayerPlaybackState::stopped)) {
        dispatch::DispatchQueue::main()->async([weak = weak_from_this()] {
            if (const std::shared_ptr<appkit::ViewController> self = weak.lock())
                statusController(self)->hide();
        });
    }
}

// The pointer is kept after closing; imagePopover() still returns the last popover shown.
void LXPlayerStatusViewController::closeImagePopover() {
    if (imagePopover_ != nullptr && imagePopover_->isShown())
        imagePopover_->performClose(nullptr);
}

// Each request to the registry makes a new controller.
void registerPlayerStatusViewController(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXPlayerStatusViewController",
                           [] { return std::make_shared<LXPlayerStatusViewController>(); });
}
