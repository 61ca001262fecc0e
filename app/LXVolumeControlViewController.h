#pragma once

#include "app/LXLibraryClient.h"

#include "platform/appkit/Button.h"
#include "platform/appkit/Slider.h"
#include "platform/appkit/TextField.h"
#include "platform/appkit/ViewController.h"
#include "platform/foundation/KeyValueObserving.h"
#include "platform/foundation/NotificationCenter.h"

#include <QPointer>

#include <memory>
#include <optional>

class LXPlayer;

namespace appkit {
class InterfaceRegistry;
} // namespace appkit

// The volume popover of a library window: the digital volume of the window's player (a gain inside the
// audio graph, on a slider spanning 50 dB, as a linear gain and in dB, with a mute switch) and the volume of
// its output device (a scalar 0 to 1 as the device reports it, in dB, with the device's mute), the device
// group enabled only where the device has those controls.
//
// The library view controller makes it from the interface registry ("LXVolumeControlView") and hands it the
// window's library before its view loads. The digital actions show the gain they set at once; the device
// actions write and read every device value back, so the controls show what the device took. The fields
// take numbers only: text that is no number, a negative gain or scalar, a scalar above 1 or a gain too large
// for a float is refused and the field shows the current value again. The player's key-value announcements
// and its output-device notification may come on other threads; the controls change on the main queue.
class LXVolumeControlViewController final : public appkit::ViewController, public LXLibraryClient {
public:
    // The slider's 50 dB: ln(10^(50/20)).
    static constexpr float logarithmicSpan = 5.756463f;

    LXVolumeControlViewController();
    ~LXVolumeControlViewController() override;

    std::shared_ptr<LXLibrary> library() const override { return library_; }
    void setLibrary(std::shared_ptr<LXLibrary> library) override { library_ = std::move(library); }

    void loadView() override;
    void viewDidLoad() override;

    // The outlets, once the view has loaded.
    appkit::Slider *digitalVolumeSlider() const { return digitalVolumeSlider_; }
    appkit::TextField *digitalVolumeLinearTextField() const { return digitalVolumeLinearTextField_; }
    appkit::TextField *digitalVolumeDbTextField() const { return digitalVolumeDbTextField_; }
    appkit::Button *digitalVolumeIsMutedCheckbox() const { return digitalVolumeIsMutedCheckbox_; }
    appkit::Slider *deviceVolumeSlider() const { return deviceVolumeSlider_; }
    appkit::TextField *deviceVolumeScalarTextField() const { return deviceVolumeScalarTextField_; }
    appkit::TextField *deviceVolumeDbTextField() const { return deviceVolumeDbTextField_; }
    appkit::Button *deviceVolumeIsMutedCheckbox() const { return deviceVolumeIsMutedCheckbox_; }

    bool isDigitalVolumeEnabled() const { return isDigitalVolumeEnabled_; }
    bool isDeviceVolumeEnabled() const { return isDeviceVolumeEnabled_; }
    bool isDeviceVolumeMuteEnabled() const { return isDeviceVolumeMuteEnabled_; }

    // The actions of the eight controls.
    void setDigitalVolume(appkit::Object *sender);
    void setDigitalVolumeLinear(appkit::Object *sender);
    void setDigitalVolumeDb(appkit::Object *sender);
    void setDigitalVolumeIsMuted(appkit::Object *sender);
    void setDeviceVolume(appkit::Object *sender);
    void setDeviceVolumeLinear(appkit::Object *sender);
    void setDeviceVolumeDb(appkit::Object *sender);
    void setDeviceVolumeIsMuted(appkit::Object *sender);

    // Shows the gain in the digital controls, with the player's mute.
    void updateDigitalVolume(float gain);
    // Reads every device value from the player into the device controls.
    void updateDeviceVolume();
    // Observer of the player's output-device notification, on the posting thread.
    void outputDeviceDidChangeWithNotification(const foundation::Notification &notification);

    // The slider's mapping: position 1 + (gain in dB) / 50, exactly 0 for a gain of 0 (and for no gain above
    // it); the way back gives exactly 0 for position 0.
    static float sliderPositionForGain(float gain);
    static float gainForSliderPosition(float position);

private:
    std::shared_ptr<LXPlayer> player() const;
    // Runs the body now on the main thread, else later on the main queue while this controller lives.
    void onMainQueue(std::function<void(LXVolumeControlViewController &)> body);
    void applyDigitalEnabling();
    void applyDeviceEnabling();
    void setDigitalGain(float gain);
    // The player's gain again in the digital controls, for an entry that was refused.
    void showDigitalVolumeAgain();
    // The number in the field, or nothing (and the field shows the value again) for text that is no number.
    static std::optional<float> numberIn(appkit::Object *sender);

    QPointer<appkit::Slider> digitalVolumeSlider_;
    QPointer<appkit::TextField> digitalVolumeLinearTextField_;
    QPointer<appkit::TextField> digitalVolumeDbTextField_;
    QPointer<appkit::Button> digitalVolumeIsMutedCheckbox_;
    QPointer<appkit::Slider> deviceVolumeSlider_;
    QPointer<appkit::TextField> deviceVolumeScalarTextField_;
    QPointer<appkit::TextField> deviceVolumeDbTextField_;
    QPointer<appkit::Button> deviceVolumeIsMutedCheckbox_;
    std::shared_ptr<LXLibrary> library_;
    bool isDigitalVolumeEnabled_ = true;
    bool isDeviceVolumeEnabled_ = true;
    bool isDeviceVolumeMuteEnabled_ = true;

    foundation::NSKeyValueObservation digitalVolumeObservation_;
    foundation::NSKeyValueObservation deviceVolumeObservation_;
    foundation::NSKeyValueObservation digitalVolumeMutedObservation_;
    foundation::NSKeyValueObservation deviceVolumeMutedObservation_;
    foundation::ObserverToken outputDeviceObservation_;
};

// Registers the class under its nib's name, "LXVolumeControlView". The application's setup calls it.
void registerVolumeControlViewController(appkit::InterfaceRegistry &registry);
