/*
 * Builds the output settings popover and keeps the application-wide hardware listeners it needs.
 * Free functions register one listener on the system's device list and one shared listener per
 * device's data sources, turning property changes into notifications posted on the main queue. The
 * controller, given a library first, lays out its grid in loadView, fills the controls from the
 * player and starts observing in viewDidLoad, rebuilds the device menu from those notifications,
 * and writes each control's change straight into the player. A missing library or player makes
 * each step return early.
 */
#include "app/LXPlayerSettingsViewController.h"

#include "hardware/AudioAggregateDevice.h"
#include "hardware/AudioDevice.h"
#include "hardware/AudioSystem.h"
#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/player/LXPlayer.h"
#include "playback/player/LXPlayerNotifications.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/TextField.h"
#include "platform/audiotoolbox/AudioUnit.h"
#include "platform/coreaudio/hal/Backend.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorFromException.h"
#include "platform/log/Logger.h"

#include <QGridLayout>

#include <cstdint>
#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace {

// The system object's device list, whose changes drive LXAudioDeviceListChanged.
const halvoria::PropertyAddress devicesAddress(kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                                               kAudioObjectPropertyElementMain);
// The listener follows a device's data sources in the global scope; the output-scope address below
// only decides whether a menu title comes from an output data source.
const halvoria::PropertyAddress dataSourcesAddress(kAudioDevicePropertyDataSources, kAudioObjectPropertyScopeGlobal,
                                                   kAudioObjectPropertyElementMain);
const halvoria::PropertyAddress outputDataSourcesAddress(kAudioDevicePropertyDataSources,
                                                         kAudioObjectPropertyScopeOutput,
                                                         kAudioObjectPropertyElementMain);

// A menu entry: its title and the value its item carries as tag, which both selects the item from
// the player's setting and is written back to the player.
struct ConverterChoice {
    const char *title;
    UInt32 value;
};

// Menu order follows the array; the values are the audio unit's converter complexity constants.
const ConverterChoice complexities[] = {
    {"Linear", kAudioUnitSampleRateConverterComplexity_Linear},
    {"Normal", kAudioUnitSampleRateConverterComplexity_Normal},
    {"Mastering", kAudioUnitSampleRateConverterComplexity_Mastering},
    {"Minimum Phase", kAudioUnitSampleRateConverterComplexity_MinimumPhase},
};

const ConverterChoice qualities[] = {
    {"Minimum", kRenderQuality_Min}, {"Low", kRenderQuality_Low},     {"Medium", kRenderQuality_Medium},
    {"High", kRenderQuality_High},   {"Maximum", kRenderQuality_Max},
};

// Meaningful only inside a catch block: outside one, std::current_exception gives a null pointer.
void presentCurrentError() {
    appkit::Application::shared().presentError(foundation::errorFromException(std::current_exception()));
}

appkit::ControlStateValue stateFor(bool on) {
    return on ? appkit::ControlStateValue::on : appkit::ControlStateValue::off;
}

// Each choice's value becomes its item's tag, so selectItemWithTag can show a setting read from
// the player and the action can cast the tag back.
appkit::PopUpButton *converterButton(QWidget *parent, std::span<const ConverterChoice> choices, appkit::Object *target,
                                     appkit::Selector action) {
    auto *button = new appkit::PopUpButton(parent);
    for (const ConverterChoice &choice : choices)
        button->addItemWithTitle(choice.title)->setTag(static_cast<int>(choice.value));
    button->setTarget(target);
    button->setAction(std::move(action));
    return button;
}

// Right-aligned so the labels in column 0 line up against their controls.
appkit::TextField *label(QWidget *parent, const std::string &text) {
    appkit::TextField *field = appkit::TextField::labelWithString(text);
    field->setParent(parent);
    field->setTextAlignment(appkit::TextAlignment::right);
    // A label's own size hint is that of an empty field: it would clip the longer titles.
    field->setMinimumWidth(field->fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 8);
    return field;
}

// The hardware interface the application's device-list listener was registered with: a listener belongs to
// its interface, which tests replace.
std::weak_ptr<hal::Backend> &deviceListListenerBackend() {
    // Expired until the first registration, and again once that interface is destroyed.
    static std::weak_ptr<hal::Backend> backend;
    return backend;
}

} // namespace

// The name is allocated once and never freed, so the returned reference stays valid even while
// statics are destroyed at exit.
const std::string &LXAudioDeviceListChanged() {
    static const std::string *const name =
        new std::string(foundation::Bundle::identifierWithSuffix("AudioDeviceListChanged"));
    return *name;
}

void LXObserveAudioDeviceList() {
    const std::shared_ptr<hal::Backend> current = hal::backend();
    std::weak_ptr<hal::Backend> &registered = deviceListListenerBackend();
    // The expired test keeps a null current interface from matching a never-registered listener,
    // whose lock also yields null.
    if (!registered.expired() && registered.lock() == current)
        return;
    halvoria::AudioSystem::instance()->whenPropertyChanges(
        devicesAddress, dispatch::DispatchQueue::main(), [](const std::vector<halvoria::PropertyAddress> &) {
            foundation::NotificationCenter::defaultCenter().post(LXAudioDeviceListChanged());
        });
    // Recorded only after the registration returned, so a throw leaves nothing recorded and the
    // next call tries again.
    registered = current;
}

const std::string &LXAudioDeviceDataSourcesChanged() {
    static const std::string *const name =
        new std::string(foundation::Bundle::identifierWithSuffix("AudioDeviceDataSourcesChanged"));
    return *name;
}

const std::string &LXAudioDeviceObjectIDKey() {
    static const std::string *const key = new std::string("LXAudioDeviceObjectID");
    return *key;
}

namespace {

// The application's one listener on a device's data sources, on a device object of its own: the hardware
// model keeps one listener for each object and address, and the object's going removes it.
struct DataSourcesListener {
    // Owned here, so the hardware model's listener lasts while this struct does, which the
    // returned tokens share.
    std::shared_ptr<halvoria::AudioDevice> device;
    std::weak_ptr<hal::Backend> backend;
};

// Weak entries: the map never keeps a listener alive itself. An entry whose listener has gone
// stays until the same id is asked for again, when it is erased and replaced.
std::map<AudioObjectID, std::weak_ptr<DataSourcesListener>> &dataSourcesListeners() {
    static auto &listeners = *new std::map<AudioObjectID, std::weak_ptr<DataSourcesListener>>;
    return listeners;
}

} // namespace

std::shared_ptr<void> LXObserveAudioDeviceDataSources(AudioObjectID id) {
    const std::shared_ptr<hal::Backend> current = hal::backend();
    auto &listeners = dataSourcesListeners();
    if (const auto found = listeners.find(id); found != listeners.end()) {
        // A listener belongs to its hardware interface, which tests replace.
        if (std::shared_ptr<DataSourcesListener> listener = found->second.lock();
            listener != nullptr && listener->backend.lock() == current)
            return listener;
        listeners.erase(found);
    }
    auto listener = std::make_shared<DataSourcesListener>();
    // Anything the hardware model makes for the id that is not a device yields a null token, and
    // nothing is followed.
    listener->device = std::dynamic_pointer_cast<halvoria::AudioDevice>(halvoria::AudioObject::make(id));
    if (listener->device == nullptr)
        return nullptr;
    // If the registration throws, the map has no entry for the id, so a later call tries afresh.
    listener->device->whenPropertyChanges(
        dataSourcesAddress, dispatch::DispatchQueue::main(), [id](const std::vector<halvoria::PropertyAddress> &) {
            foundation::NotificationCenter::defaultCenter().post(
                LXAudioDeviceDataSourcesChanged(), nullptr,
                foundation::Dictionary{{LXAudioDeviceObjectIDKey(), foundation::Value(std::int64_t{id})}});
        });
    listener->backend = current;
    // Returned as shared_ptr<void>, so holders can only keep it alive; the last holder's release
    // destroys the device object and with it the listener.
    listeners[id] = listener;
    return listener;
}

// These selector strings must match those given to the checkboxes, pop-ups and menu items, which
// send their actions to this controller as target.
LXPlayerSettingsViewController::LXPlayerSettingsViewController() : appkit::ViewController("LXPlayerSettingsView") {
    setActionHandler("selectOutputDevice:", [this](appkit::Object *sender) { selectOutputDevice(sender); });
    setActionHandler("enableDeviceSampleRateSwitching:",
                     [this](appkit::Object *sender) { enableDeviceSampleRateSwitching(sender); });
    setActionHandler("enableDoP:", [this](appkit::Object *sender) { enableDoP(sender); });
    setActionHandler("setSampleRateConverterComplexity:",
                     [this](appkit::Object *sender) { setSampleRateConverterComplexity(sender); });
    setActionHandler("setSampleRateConverterQuality:",
                     [this](appkit::Object *sender) { setSampleRateConverterQuality(sender); });
}

// The observation tokens go first, in the body, before any member is destroyed; their blocks
// capture this.
LXPlayerSettingsViewController::~LXPlayerSettingsViewController() {
    deviceListObservation_.reset();
    outputDeviceObservation_.reset();
    dataSourcesObservation_.reset();
}

// Null without a library or a player controller; every caller returns early then.
std::shared_ptr<LXPlayer> LXPlayerSettingsViewController::player() const {
    if (library_ == nullptr || library_->playerController() == nullptr)
        return nullptr;
    return library_->playerController()->player();
}

// Two columns: right-aligned labels in column 0 and controls in column 1; the two checkboxes have
// no label and sit in column 1 of rows 1 and 2.
void LXPlayerSettingsViewController::loadView() {
    auto *view = new QWidget;
    auto *grid = new QGridLayout(view);
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);

    grid->addWidget(label(view, "Output Device:"), 0, 0);
    outputDeviceSelectionButton_ = new appkit::PopUpButton(view);
    outputDeviceSelectionButton_->setMinimumWidth(240);
    grid->addWidget(outputDeviceSelectionButton_, 0, 1);

    enableSampleRateSwitchingButton_ =
        appkit::Button::checkboxWithTitle("Match Device Sample Rate", this, "enableDeviceSampleRateSwitching:");
    enableSampleRateSwitchingButton_->setParent(view);
    grid->addWidget(enableSampleRateSwitchingButton_, 1, 1);
    enableDoPButton_ = appkit::Button::checkboxWithTitle("Send DSD as DoP", this, "enableDoP:");
    enableDoPButton_->setParent(view);
    grid->addWidget(enableDoPButton_, 2, 1);

    grid->addWidget(label(view, "Converter Complexity:"), 3, 0);
    sampleRateConverterComplexityButton_ =
        converterButton(view, complexities, this, "setSampleRateConverterComplexity:");
    grid->addWidget(sampleRateConverterComplexityButton_, 3, 1);
    grid->addWidget(label(view, "Converter Quality:"), 4, 0);
    sampleRateConverterQualityButton_ = converterButton(view, qualities, this, "setSampleRateConverterQuality:");
    grid->addWidget(sampleRateConverterQualityButton_, 4, 1);
    setView(view);
}

// Needs the library set before the view loads. The device menu is built even without a player,
// then with nothing selected; the other controls and all observations need the player.
void LXPlayerSettingsViewController::viewDidLoad() {
    const std::shared_ptr<LXPlayer> player = this->player();
    updateOutputDeviceMenu();
    if (player == nullptr)
        return;
    enableSampleRateSwitchingButton_->setState(stateFor(player->enableSampleRateSwitching()));
    enableDoPButton_->setState(stateFor(player->enableDoP()));
    sampleRateConverterComplexityButton_->selectItemWithTag(static_cast<int>(player->sampleRateConverterComplexity()));
    sampleRateConverterQualityButton_->selectItemWithTag(static_cast<int>(player->sampleRateConverterQuality()));

    // Both registrations share one try, so a refused device-list listener also skips following the
    // data sources; the error is presented and the observers below are still added.
    try {
        LXObserveAudioDeviceList();
        observeDataSources(player);
    } catch (...) {
        presentCurrentError();
    }
    deviceListObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXAudioDeviceListChanged(), nullptr, [this](const foundation::Notification &) { updateOutputDeviceMenu(); });
    // Only this player's notifications arrive, since the observation names it as the object.
    outputDeviceObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXPlayerOutputDeviceChanged(), player.get(),
        [this](const foundation::Notification &notification) { outputDeviceDidChangeWithNotification(notification); });
}

// The device is read once here; when the player later switches devices, the data sources followed
// stay those of this one.
void LXPlayerSettingsViewController::observeDataSources(const std::shared_ptr<LXPlayer> &player) {
    // Without an output device there is nothing to follow.
    const std::shared_ptr<halvoria::AudioDevice> device = player->outputDevice();
    if (device == nullptr)
        return;
    const AudioObjectID id = device->objectID();
    // The token keeps the shared listener alive while this controller lives.
    dataSourcesListener_ = LXObserveAudioDeviceDataSources(id);
    // Every followed device in the application posts the same name, so the block keeps only posts
    // carrying this device's id.
    dataSourcesObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        LXAudioDeviceDataSourcesChanged(), nullptr, [this, id](const foundation::Notification &notification) {
            if (!notification.userInfo)
                return;
            const auto found = notification.userInfo->find(LXAudioDeviceObjectIDKey());
            if (found != notification.userInfo->end() && found->second.asInt64() == std::int64_t{id})
                updateOutputDeviceMenu();
        });
}

// Defers the rebuild to the main queue, since this runs on the posting thread; posts about other
// players are ignored.
void LXPlayerSettingsViewController::outputDeviceDidChangeWithNotification(
    const foundation::Notification &notification) {
    const std::shared_ptr<LXPlayer> player = this->player();
    if (player == nullptr || notification.object != player.get())
        return;
    updateOutputDeviceMenuLater();
}

void LXPlayerSettingsViewController::updateOutputDeviceMenuLater() {
    // weak_from_this works only when the controller is owned by a shared_ptr, as the registry's
    // factory makes it; the weak pointer lets a block that outlives the controller do nothing.
    dispatch::DispatchQueue::main()->async([weak = std::weak_ptr<appkit::ViewController>(weak_from_this())] {
        if (const std::shared_ptr<appkit::ViewController> self = weak.lock())
            static_cast<LXPlayerSettingsViewController &>(*self).updateOutputDeviceMenu();
    });
}

void LXPlayerSettingsViewController::updateOutputDeviceMenu() {
    appkit::PopUpButton *button = outputDeviceSelectionButton_;
    // Null before the view has loaded or after the pop-up is gone.
    if (button == nullptr)
        return;
    // The old items go before the list is read, so a failure reading it presents the error and
    // returns with no items in the menu.
    button->removeAllItems();
    const std::shared_ptr<LXPlayer> player = this->player();
    const std::shared_ptr<halvoria::AudioDevice> current = player ? player->outputDevice() : nullptr;

    std::vector<std::shared_ptr<halvoria::AudioDevice>> devices;
    try {
        devices = halvoria::AudioDevice::devices();
    } catch (...) {
        presentCurrentError();
        return;
    }

    int selected = -1;
    // A failure after some items were added keeps those items, and the selection below is still
    // applied.
    try {
        for (const std::shared_ptr<halvoria::AudioDevice> &device : devices) {
            bool playable = false;
            try {
                playable = device->supportsOutput();
            } catch (...) {
                // A device whose configuration cannot be read is not offered.
            }
            if (!playable)
                continue;
            if (const auto *aggregate = dynamic_cast<const halvoria::AudioAggregateDevice *>(device.get());
                aggregate != nullptr && aggregate->isPrivate())
                continue;
            std::string title = device->name();
            // A device with output data sources is titled by the first one's name instead of the
            // device's.
            if (device->hasProperty(outputDataSourcesAddress)) {
                const std::vector<halvoria::AudioDevice::DataSource> sources =
                    device->availableDataSources(halvoria::PropertyScope::output);
                if (!sources.empty())
                    title = sources.front().name();
            }
            // Matched by object id, not by the identity of the device objects.
            const bool isCurrent = current != nullptr && device->objectID() == current->objectID();
            auto item = appkit::MenuItem::make(title, "selectOutputDevice:", "");
            item->setTarget(this);
            // The device travels with the item, for selectOutputDevice to read back.
            item->setRepresentedObject(foundation::Value::object(device));
            item->setState(stateFor(isCurrent));
            button->menu()->addItem(item);
            if (isCurrent)
                selected = button->numberOfItems() - 1;
        }
    } catch (...) {
        presentCurrentError();
    }
    // Without the player's device in the list, nothing is selected.
    button->selectItemAtIndex(selected);
}

// Called with the chosen menu item as sender; its represented object is the device.
void LXPlayerSettingsViewController::selectOutputDevice(appkit::Object *sender) {
    const auto *item = dynamic_cast<appkit::MenuItem *>(sender);
    const std::shared_ptr<LXPlayer> player = this->player();
    if (item == nullptr || player == nullptr)
        return;
    const std::shared_ptr<halvoria::AudioDevice> device = item->representedObject().asObject<halvoria::AudioDevice>();
    if (device == nullptr)
        return;
    foundation::NSErrorPtr error;
    // On success the menu is not rebuilt here; the player's output-device notification, when
    // posted, rebuilds it later.
    if (!player->setOutputDeviceID(device->objectID(), &error)) {
        // The pop-up would show the chosen device while the audio goes on to the old one.
        oslog::Logger::defaultLog().error("Error setting output device: %{public}@", error);
        updateOutputDeviceMenu();
    }
}

// The checkbox has already toggled when its action arrives, so its new state is the setting.
void LXPlayerSettingsViewController::enableDeviceSampleRateSwitching(appkit::Object *sender) {
    const auto *checkbox = dynamic_cast<appkit::Button *>(sender);
    if (const std::shared_ptr<LXPlayer> player = this->player(); checkbox != nullptr && player != nullptr)
        player->setEnableSampleRateSwitching(checkbox->state() == appkit::ControlStateValue::on);
}

void LXPlayerSettingsViewController::enableDoP(appkit::Object *sender) {
    const auto *checkbox = dynamic_cast<appkit::Button *>(sender);
    if (const std::shared_ptr<LXPlayer> player = this->player(); checkbox != nullptr && player != nullptr)
        player->setEnableDoP(checkbox->state() == appkit::ControlStateValue::on);
}

// The selected item's tag holds the converter constant, and casting it back to UInt32 gives the
// player that value.
void LXPlayerSettingsViewController::setSampleRateConverterComplexity(appkit::Object *sender) {
    const auto *button = dynamic_cast<appkit::PopUpButton *>(sender);
    const std::shared_ptr<LXPlayer> player = this->player();
    if (button == nullptr || player == nullptr || button->selectedItem() == nullptr)
        return;
    player->setSampleRateConverterComplexity(static_cast<UInt32>(button->selectedItem()->tag()));
}

void LXPlayerSettingsViewController::setSampleRateConverterQuality(appkit::Object *sender) {
    const auto *button = dynamic_cast<appkit::PopUpButton *>(sender);
    const std::shared_ptr<LXPlayer> player = this->player();
    if (button == nullptr || player == nullptr || button->selectedItem() == nullptr)
        return;
    player->setSampleRateConverterQuality(static_cast<UInt32>(button->selectedItem()->tag()));
}

// The factory makes a shared_ptr, which updateOutputDeviceMenuLater's weak_from_this relies on.
void registerPlayerSettingsViewController(appkit::InterfaceRegistry &registry) {
    registry.registerClass("LXPlayerSettingsView", [] { return std::make_shared<LXPlayerSettingsViewController>(); });
}
