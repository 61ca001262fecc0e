/*
 * A view controller for the player's two volumes. The first is a digital gain, with a slider, a
 * linear field, a dB field and a mute box. The second is the output device's volume, with a
 * slider, a scalar field, a dB field and a mute box. The set… actions send user input to the
 * player and then redraw the controls from the result. Key-value observations and an output-device
 * notification keep the controls current, and their work runs on the main thread. The player is
 * looked up again through library_ at each use.
 */
#include "app/LXVolumeControlViewController.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Formatter.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/dispatch/DispatchQueue.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLocale>
#include <QThread>

#include <cmath>
#include <limits>
#include <string>

namespace {

// These names must match the key paths the player reports changes under, or the observations never
// fire.
constexpr std::string_view digitalVolumeKey = "digitalVolume";
constexpr std::string_view deviceVolumeKey = "deviceVolume";
constexpr std::string_view digitalVolumeMutedKey = "digitalVolumeMuted";
constexpr std::string_view deviceVolumeMutedKey = "deviceVolumeMuted";

// The text of the four fields: gains and scalars with three decimals, decibels with one and "−∞" for no
// sound. Only numbers are values, and only those the field's quantity can take: a gain is finite and not
// negative, a scalar lies within 0 and 1, decibels are finite or negative infinity; each as a float.
class VolumeFormatter final : public appkit::Formatter {
public:
    enum class Quantity { gain, scalar, decibels };

    explicit VolumeFormatter(Quantity quantity) : quantity_(quantity) {}

    // Anything that is not a number, and NaN, gets no text. Example: a decibel value of −0.04
    // gives round(−0.4) = 0, so it shows as "0.0" and not "-0.0".
    std::optional<std::string> stringForObjectValue(const foundation::Value &value) const override {
        const std::optional<double> number = value.asDouble();
        if (!number || std::isnan(*number))
            return std::nullopt;
        if (std::isinf(*number))
            return *number < 0 ? "\u2212\u221e" : "\u221e";
        const int decimals = quantity_ == Quantity::decibels ? 1 : 3;
        const double factor = std::pow(10.0, decimals);
        // A negative number that rounds to nothing is shown as zero, without its sign.
        const double shown = std::round(*number * factor) == 0 ? 0.0 : *number;
        // QLocale() is the default locale, so the decimal separator follows it; parsing below uses
        // the same locale.
        return QLocale().toString(shown, 'f', decimals).toStdString();
    }

    std::optional<foundation::Value> objectValueForString(const std::string &string) const override {
        const QString text = QString::fromStdString(string).trimmed();
        // Minus infinity is accepted only for decibels, written with either the minus sign or a
        // hyphen.
        if (quantity_ == Quantity::decibels &&
            (text == QStringLiteral("\u2212\u221e") || text == QStringLiteral("-\u221e")))
            return foundation::Value(-std::numeric_limits<double>::infinity());
        bool ok = false;
        const double parsed = QLocale().toDouble(text, &ok);
        if (!ok)
            return std::nullopt;
        // The range check runs on the float value, and the float is what gets stored. For example,
        // "1.5" is refused for a scalar and "-0.1" for a gain, while "6" is a valid number of
        // decibels.
        const float number = static_cast<float>(parsed);
        const bool valid = quantity_ == Quantity::gain     ? std::isfinite(number) && number >= 0
                           : quantity_ == Quantity::scalar ? number >= 0 && number <= 1
                                                           : std::isfinite(number);
        return valid ? std::optional<foundation::Value>(static_cast<double>(number)) : std::nullopt;
    }

private:
    Quantity quantity_;
};

appkit::TextField *numberField(QWidget *parent, VolumeFormatter::Quantity quantity, appkit::Object *target,
                               appkit::Selector action) {
    // Each field formats and parses through its own VolumeFormatter for its quantity and is a
    // fixed 72 points wide.
    appkit::TextField *field = appkit::TextField::textFieldWithString("");
    field->setParent(parent);
    field->setFormatter(std::make_shared<VolumeFormatter>(quantity));
    field->setTextAlignment(appkit::TextAlignment::right);
    field->setFixedWidth(72);
    field->setTarget(target);
    field->setAction(std::move(action));
    return field;
}

appkit::Slider *volumeSlider(QWidget *parent, appkit::Object *target, appkit::Selector action) {
    // The slider runs from 0 to 1 and sends its action continuously while it is dragged.
    auto *slider = new appkit::Slider(parent);
    slider->setMinValue(0);
    slider->setMaxValue(1);
    slider->setContinuous(true);
    slider->setMinimumWidth(280);
    slider->setTarget(target);
    slider->setAction(std::move(action));
    return slider;
}

appkit::TextField *label(QWidget *parent, const std::string &text, bool heading = false) {
    appkit::TextField *field = appkit::TextField::labelWithString(text);
    field->setParent(parent);
    if (heading)
        field->setTextFont(appkit::Font::boldSystemFont(appkit::Font::systemFontSize()));
    return field;
}

appkit::ControlStateValue stateFor(bool on) {
    return on ? appkit::ControlStateValue::on : appkit::ControlStateValue::off;
}

// Without an application instance this answers false, so onMainQueue queues the work instead of
// running it at once.
bool onMainThread() {
    const QCoreApplication *application = QCoreApplication::instance();
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

LXVolumeControlViewController::LXVolumeControlViewController() : appkit::ViewController("LXVolumeControlView") {
    // Each selector given to a control in loadView is bound to its member function here; the names
    // must match exactly.
    setActionHandler("setDigitalVolume:", [this](appkit::Object *sender) { setDigitalVolume(sender); });
    setActionHandler("setDigitalVolumeLinear:", [this](appkit::Object *sender) { setDigitalVolumeLinear(sender); });
    setActionHandler("setDigitalVolumeDb:", [this](appkit::Object *sender) { setDigitalVolumeDb(sender); });
    setActionHandler("setDigitalVolumeIsMuted:", [this](appkit::Object *sender) { setDigitalVolumeIsMuted(sender); });
    setActionHandler("setDeviceVolume:", [this](appkit::Object *sender) { setDeviceVolume(sender); });
    setActionHandler("setDeviceVolumeLinear:", [this](appkit::Object *sender) { setDeviceVolumeLinear(sender); });
    setActionHandler("setDeviceVolumeDb:", [this](appkit::Object *sender) { setDeviceVolumeDb(sender); });
    setActionHandler("setDeviceVolumeIsMuted:", [this](appkit::Object *sender) { setDeviceVolumeIsMuted(sender); });
}

LXVolumeControlViewController::~LXVolumeControlViewController() {
    // Once these return no observer runs on another thread.
    digitalVolumeObservation_.invalidate();
    deviceVolumeObservation_.invalidate();
    digitalVolumeMutedObservation_.invalidate();
    deviceVolumeMutedObservation_.invalidate();
    // Resetting the token removes the output-device notification observer.
    outputDeviceObservation_.reset();
}

// Answers nullptr until a library with a player controller is set, so every caller checks for it.
std::shared_ptr<LXPlayer> LXVolumeControlViewController::player() const {
    if (library_ == nullptr || library_->playerController() == nullptr)
        return nullptr;
    return library_->playerController()->player();
}

float LXVolumeControlViewController::sliderPositionForGain(float gain) {
    // Not above 0 (or not a number) is silence, at the left end, never a position that is not a number.
    if (!(gain > 0.0f))
        return 0.0f;
    // Gain 1 gives position 1, and smaller gains move left by log(gain)/logarithmicSpan.
    return std::log(gain) / logarithmicSpan + 1.0f;
}

float LXVolumeControlViewController::gainForSliderPosition(float position) {
    if (position == 0.0f)
        return 0.0f;
    // Position 1 gives 10^0 = 1, and 0.5 gives 10^(−1.25) ≈ 0.056. Position 0 is silence rather
    // than the −50 dB (about 0.0032) the formula would give.
    return std::pow(10.0f, (position - 1.0f) * 50.0f / 20.0f);
}

void LXVolumeControlViewController::loadView() {
    auto *view = new QWidget;
    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    // Column 0 takes the spare width, which pushes the fields to the right. Column 2 is never
    // filled and keeps the linear and dB fields apart.
    grid->setColumnStretch(0, 1);

    grid->addWidget(label(view, "Digital Volume", true), 0, 0, 1, 5);
    digitalVolumeSlider_ = volumeSlider(view, this, "setDigitalVolume:");
    grid->addWidget(digitalVolumeSlider_, 1, 0, 1, 5);
    digitalVolumeIsMutedCheckbox_ = appkit::Button::checkboxWithTitle("Mute", this, "setDigitalVolumeIsMuted:");
    digitalVolumeIsMutedCheckbox_->setParent(view);
    grid->addWidget(digitalVolumeIsMutedCheckbox_, 2, 0);
    digitalVolumeLinearTextField_ = numberField(view, VolumeFormatter::Quantity::gain, this, "setDigitalVolumeLinear:");
    grid->addWidget(digitalVolumeLinearTextField_, 2, 1);
    digitalVolumeDbTextField_ = numberField(view, VolumeFormatter::Quantity::decibels, this, "setDigitalVolumeDb:");
    grid->addWidget(digitalVolumeDbTextField_, 2, 3);
    grid->addWidget(label(view, "dB"), 2, 4);

    // An empty row sets the device group apart from the digital one.
    grid->addItem(new QSpacerItem(0, 8), 3, 0);
    grid->addWidget(label(view, "Device Volume", true), 4, 0, 1, 5);
    deviceVolumeSlider_ = volumeSlider(view, this, "setDeviceVolume:");
    grid->addWidget(deviceVolumeSlider_, 5, 0, 1, 5);
    deviceVolumeIsMutedCheckbox_ = appkit::Button::checkboxWithTitle("Mute", this, "setDeviceVolumeIsMuted:");
    deviceVolumeIsMutedCheckbox_->setParent(view);
    grid->addWidget(deviceVolumeIsMutedCheckbox_, 6, 0);
    deviceVolumeScalarTextField_ = numberField(view, VolumeFormatter::Quantity::scalar, this, "setDeviceVolumeLinear:");
    grid->addWidget(deviceVolumeScalarTextField_, 6, 1);
    deviceVolumeDbTextField_ = numberField(view, VolumeFormatter::Quantity::decibels, this, "setDeviceVolumeDb:");
    grid->addWidget(deviceVolumeDbTextField_, 6, 3);
    grid->addWidget(label(view, "dB"), 6, 4);
    setView(view);
}

void LXVolumeControlViewController::viewDidLoad() {
    const std::shared_ptr<LXPlayer> player = this->player();
    // The digital controls are always enabled; the device ones follow what the player can control.
    isDigitalVolumeEnabled_ = true;
    applyDigitalEnabling();
    // Without a player nothing is observed, and nothing here tries again later.
    if (player == nullptr)
        return;
    updateDigitalVolume(player->digitalVolume());
    digitalVolumeIsMutedCheckbox_->setState(stateFor(player->digitalVolumeMuted()));
    isDeviceVolumeEnabled_ = player->hasDeviceVolumeControl();
    isDeviceVolumeMuteEnabled_ = player->hasDeviceMuteControl();
    applyDeviceEnabling();
    updateDeviceVolume();

    // Each observation sends its body through onMainQueue, which passes the controller in as self.
    // The player's callback captures this, which the destructor's invalidations allow.
    const auto observe = [&](std::string_view key, std::function<void(LXVolumeControlViewController &)> body) {
        return player->observe(
            std::string(key), foundation::NSKeyValueObservingOptions::none,
            [this, body = std::move(body)](const foundation::NSKeyValueObservedChange &) { onMainQueue(body); });
    };
    digitalVolumeObservation_ = observe(digitalVolumeKey, [](LXVolumeControlViewController &self) {
        if (const std::shared_ptr<LXPlayer> player = self.player())
            self.updateDigitalVolume(player->digitalVolume());
    });
    deviceVolumeObservation_ =
        observe(deviceVolumeKey, [](LXVolumeControlViewController &self) { self.updateDeviceVolume(); });
    digitalVolumeMutedObservation_ = observe(digitalVolumeMutedKey, [](LXVolumeControlViewController &self) {
        if (const std::shared_ptr<LXPlayer> player = self.player())
            self.digitalVolumeIsMutedCheckbox_->setState(stateFor(player->digitalVolumeMuted()));
    });
    deviceVolumeMutedObservation_ = observe(deviceVolumeMutedKey, [](LXVolumeControlViewController &self) {
        if (const std::shared_ptr<LXPlayer> player = self.player())
            self.deviceVolumeIsMutedCheckbox_->setState(stateFor(player->deviceVolumeMuted()));
    });
    // The notification is filtered to the current player as its sender.
    outputDeviceObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerOutputDeviceChanged(), player.get(),
        [this](const foundation::Notification &notification) { outputDeviceDidChangeWithNotification(notification); });
}

// Runs the body at once on the main thread. Otherwise it queues the body with a weak reference, so
// a controller destroyed in the meantime skips it.
void LXVolumeControlViewController::onMainQueue(std::function<void(LXVolumeControlViewController &)> body) {
    if (onMainThread()) {
        body(*this);
        return;
    }
    dispatch::DispatchQueue::main()->async(
        [weak = std::weak_ptr<appkit::ViewController>(weak_from_this()), body = std::move(body)] {
            if (const std::shared_ptr<appkit::ViewController> self = weak.lock())
                body(static_cast<LXVolumeControlViewController &>(*self));
        });
}

void LXVolumeControlViewController::outputDeviceDidChangeWithNotification(
    const foundation::Notification &notification) {
    const std::shared_ptr<LXPlayer> player = this->player();
    // The object is checked against the player looked up now, so a notification from a player that
    // has since been replaced is ignored.
    if (player == nullptr || notification.object != player.get())
        return;
    // The refresh is always queued on the main queue, even when this is already the main thread.
    dispatch::DispatchQueue::main()->async([weak = std::weak_ptr<appkit::ViewController>(weak_from_this())] {
        const std::shared_ptr<appkit::ViewController> strong = weak.lock();
        if (strong == nullptr)
            return;
        auto &self = static_cast<LXVolumeControlViewController &>(*strong);
        const std::shared_ptr<LXPlayer> player = self.player();
        if (player == nullptr)
            return;
        self.isDeviceVolumeEnabled_ = player->hasDeviceVolumeControl();
        self.isDeviceVolumeMuteEnabled_ = player->hasDeviceMuteControl();
        self.applyDeviceEnabling();
        self.updateDeviceVolume();
    });
}

void LXVolumeControlViewController::applyDigitalEnabling() {
    digitalVolumeSlider_->setEnabled(isDigitalVolumeEnabled_);
    digitalVolumeLinearTextField_->setEnabled(isDigitalVolumeEnabled_);
    digitalVolumeDbTextField_->setEnabled(isDigitalVolumeEnabled_);
    digitalVolumeIsMutedCheckbox_->setEnabled(isDigitalVolumeEnabled_);
}

void LXVolumeControlViewController::applyDeviceEnabling() {
    deviceVolumeSlider_->setEnabled(isDeviceVolumeEnabled_);
    deviceVolumeScalarTextField_->setEnabled(isDeviceVolumeEnabled_);
    deviceVolumeDbTextField_->setEnabled(isDeviceVolumeEnabled_);
    // The mute box has its own flag, since a device may offer volume control without mute control
    // or the other way round.
    deviceVolumeIsMutedCheckbox_->setEnabled(isDeviceVolumeMuteEnabled_);
}

// For example, gain 0.5 shows as "0.500" and 20·log10(0.5) ≈ −6.0 dB, while gain 0 gives log10(0)
// = −∞ and shows "−∞".
void LXVolumeControlViewController::updateDigitalVolume(float gain) {
    digitalVolumeSlider_->setDoubleValue(sliderPositionForGain(gain));
    digitalVolumeLinearTextField_->setObjectValue(foundation::Value(static_cast<double>(gain)));
    digitalVolumeDbTextField_->setObjectValue(foundation::Value(static_cast<double>(20.0f * std::log10(gain))));
    if (const std::shared_ptr<LXPlayer> player = this->player())
        digitalVolumeIsMutedCheckbox_->setState(stateFor(player->digitalVolumeMuted()));
    // The window's saved state, which carries the digital volume, is written when the window closes: there
    // is nothing to invalidate before that.
}

void LXVolumeControlViewController::updateDeviceVolume() {
    const std::shared_ptr<LXPlayer> player = this->player();
    if (player == nullptr)
        return;
    const float volume = player->deviceVolume();
    // A NaN volume puts the slider at 0. The formatter gives no text for NaN in the fields.
    deviceVolumeSlider_->setDoubleValue(std::isnan(volume) ? 0.0 : volume);
    deviceVolumeScalarTextField_->setObjectValue(foundation::Value(static_cast<double>(volume)));
    deviceVolumeDbTextField_->setObjectValue(foundation::Value(static_cast<double>(player->deviceVolumeDb())));
    deviceVolumeIsMutedCheckbox_->setState(stateFor(player->deviceVolumeMuted()));
}

// Reads the field's parsed value. It answers nullopt for a sender that is not a text field, or for
// a value that is not a number.
std::optional<float> LXVolumeControlViewController::numberIn(appkit::Object *sender) {
    const auto *field = dynamic_cast<appkit::TextField *>(sender);
    if (field == nullptr)
        return std::nullopt;
    const std::optional<double> number = field->objectValue().asDouble();
    return number ? std::optional<float>(static_cast<float>(*number)) : std::nullopt;
}

// The controls are drawn from the requested gain first; the observation of digitalVolume redraws
// them later from what the player holds.
void LXVolumeControlViewController::setDigitalGain(float gain) {
    updateDigitalVolume(gain);
    if (const std::shared_ptr<LXPlayer> player = this->player())
        player->setDigitalVolume(gain);
}

// Rewrites the controls with the player's current gain, so refused text does not stay in the
// field.
void LXVolumeControlViewController::showDigitalVolumeAgain() {
    if (const std::shared_ptr<LXPlayer> player = this->player())
        updateDigitalVolume(player->digitalVolume());
}

void LXVolumeControlViewController::setDigitalVolume(appkit::Object *sender) {
    const auto *slider = dynamic_cast<appkit::Slider *>(sender);
    if (slider == nullptr)
        return;
    setDigitalGain(gainForSliderPosition(static_cast<float>(slider->doubleValue())));
}

void LXVolumeControlViewController::setDigitalVolumeLinear(appkit::Object *sender) {
    if (const std::optional<float> gain = numberIn(sender))
        setDigitalGain(*gain);
    else
        showDigitalVolumeAgain();
}

void LXVolumeControlViewController::setDigitalVolumeDb(appkit::Object *sender) {
    const std::optional<float> decibels = numberIn(sender);
    // For example, −6 dB gives 10^(−0.3) ≈ 0.501 and −∞ dB gives 0.
    const float gain = decibels ? std::pow(10.0f, *decibels / 20.0f) : 0.0f;
    // A number of decibels whose gain a float cannot hold is refused like text.
    if (decibels && std::isfinite(gain))
        setDigitalGain(gain);
    else
        showDigitalVolumeAgain();
}

void LXVolumeControlViewController::setDigitalVolumeIsMuted(appkit::Object *sender) {
    const auto *checkbox = dynamic_cast<appkit::Button *>(sender);
    const std::shared_ptr<LXPlayer> player = this->player();
    if (checkbox == nullptr || player == nullptr)
        return;
    // The checkbox has already changed state by the time its action arrives, so its state is the
    // one wanted.
    player->setDigitalVolumeMuted(checkbox->state() == appkit::ControlStateValue::on);
}

void LXVolumeControlViewController::setDeviceVolume(appkit::Object *sender) {
    const auto *slider = dynamic_cast<appkit::Slider *>(sender);
    const std::shared_ptr<LXPlayer> player = this->player();
    if (slider == nullptr || player == nullptr)
        return;
    // The slider's 0…1 position is the device volume itself. The controls are then redrawn from
    // what the player reports, which may differ.
    player->setDeviceVolume(static_cast<float>(slider->doubleValue()));
    updateDeviceVolume();
}

void LXVolumeControlViewController::setDeviceVolumeLinear(appkit::Object *sender) {
    const std::shared_ptr<LXPlayer> player = this->player();
    if (player == nullptr)
        return;
    // Refused text still leads to the redraw below, which puts the player's value back in the
    // field.
    if (const std::optional<float> volume = numberIn(sender))
        player->setDeviceVolume(*volume);
    updateDeviceVolume();
}

void LXVolumeControlViewController::setDeviceVolumeDb(appkit::Object *sender) {
    const std::shared_ptr<LXPlayer> player = this->player();
    if (player == nullptr)
        return;
    if (const std::optional<float> decibels = numberIn(sender))
        player->setDeviceVolumeDb(*decibels);
    updateDeviceVolume();
}

void LXVolumeControlViewController::setDeviceVolumeIsMuted(appkit::Object *sender) {
    const auto *checkbox = dynamic_cast<appkit::Button *>(sender);
    const std::shared_ptr<LXPlayer> player = this->player();
    if (checkbox == nullptr || player == nullptr)
        return;
    player->setDeviceVolumeMuted(checkbox->state() == appkit::ControlStateValue::on);
}

void registerVolumeControlViewController(appkit::InterfaceRegistry &registry) {
    // Registered under the same name the constructor passes to the base ViewController.
    registry.registerClass("LXVolumeControlView", [] { return std::make_shared<LXVolumeControlViewController>(); });
}
