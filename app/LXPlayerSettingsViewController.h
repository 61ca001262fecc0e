#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/PopUpButton.h"
#include "platform/appkit/ViewController.h"
#include "platform/coreaudio/AudioHardware.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <memory>
#include <string>

class LXPlayer;

namespace appkit {
class InterfaceRegistry;
} // namespace appkit

// Posted on the main queue, without object, whenever the system's list of audio devices changes. The one
// listener of the application on the system object's device list posts it: the hardware model keeps a
// single listener for each object and address, so a listener of each popover would replace the others'.
const std::string &LXAudioDeviceListChanged();

// Registers that listener unless it is registered already; throws the hardware model's error when the
// system refuses it (a later call tries again). Main thread.
void LXObserveAudioDeviceList();

// Posted on the main queue, without object, when the data sources of a device followed through
// LXObserveAudioDeviceDataSources change; the user info holds the device's object id under
// LXAudioDeviceObjectIDKey().
const std::string &LXAudioDeviceDataSourcesChanged();
const std::string &LXAudioDeviceObjectIDKey();

// Follows the data sources of the device with one listener for the whole application while the token
// returned lives: every window's popover on one device shares it, so that none of them, made or destroyed,
// takes the others' listener along. Throws the hardware model's error when the system refuses the listener.
// Main thread.
std::shared_ptr<void> LXObserveAudioDeviceDataSources(AudioObjectID device);

// The output popover of a library window: the output device of the window's player, whether the player may
// switch the device's sample rate to the track's, whether DSD goes to the device as DoP, and the complexity
// and quality of the player's sample-rate converter. The settings live in the player: the view reads them
// when it loads and each control writes its own.
//
// The library view controller makes it from the interface registry ("LXPlayerSettingsView") and hands it
// the window's library before its view loads. The device menu lists the system's devices that can play
// (private aggregates left out), each titled by its first output data source when it has one, the player's
// device selected; it is rebuilt when the device list changes, when the data sources of the device that was
// current when the view loaded change, when the player's device changes and when the player refuses a
// device (then logged). Errors reading the hardware are presented; the menu keeps what was built before.
class LXPlayerSettingsViewController final : public appkit::ViewController, public LXLibraryClient {
public:
    LXPlayerSettingsViewController();
    ~LXPlayerSettingsViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void loadView() override;
    void viewDidLoad() override;

    // The outlets, once the view has loaded.
    appkit::PopUpButton *outputDeviceSelectionButton() const { return outputDeviceSelectionButton_; }
    appkit::Button *enableSampleRateSwitchingButton() const { return enableSampleRateSwitchingButton_; }
    appkit::Button *enableDoPButton() const { return enableDoPButton_; }
    appkit::PopUpButton *sampleRateConverterComplexityButton() const { return sampleRateConverterComplexityButton_; }
    appkit::PopUpButton *sampleRateConverterQualityButton() const { return sampleRateConverterQualityButton_; }

    // The actions.
    void selectOutputDevice(appkit::Object *sender);
    void enableDeviceSampleRateSwitching(appkit::Object *sender);
    void enableDoP(appkit::Object *sender);
    void setSampleRateConverterComplexity(appkit::Object *sender);
    void setSampleRateConverterQuality(appkit::Object *sender);

    void updateOutputDeviceMenu();
    // Observer of the player's output-device notification, on the posting thread.
    void outputDeviceDidChangeWithNotification(const foundation::Notification &notification);

private:
    std::shared_ptr<LXPlayer> player() const;
    // Rebuilds the menu later on the main queue while this controller lives.
    void updateOutputDeviceMenuLater();
    void observeDataSources(const std::shared_ptr<LXPlayer> &player);

    QPointer<appkit::PopUpButton> outputDeviceSelectionButton_;
    QPointer<appkit::Button> enableSampleRateSwitchingButton_;
    QPointer<appkit::Button> enableDoPButton_;
    QPointer<appkit::PopUpButton> sampleRateConverterComplexityButton_;
    QPointer<appkit::PopUpButton> sampleRateConverterQualityButton_;
    std::shared_ptr<LXLibrary> library_;

    foundation::ObserverToken deviceListObservation_;
    foundation::ObserverToken outputDeviceObservation_;
    foundation::ObserverToken dataSourcesObservation_;
    // The application's listener on the data sources of the device that was current when the view loaded.
    std::shared_ptr<void> dataSourcesListener_;
};

// Registers the class under its nib's name, "LXPlayerSettingsView". The application's setup calls it.
void registerPlayerSettingsViewController(appkit::InterfaceRegistry &registry);
