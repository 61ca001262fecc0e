// The window's player and view state in its archive: written when the window closes, read when a window of
// the same name is made again.

#include "app/LXLibraryWindowController.h"

#include "library/LXLibrary.h"
#include "playback/LXPlayerController.h"
#include "playback/LXPlayerModes.h"
#include "playback/player/LXPlayer.h"

#include "hardware/AudioDevice.h"
#include "hardware/AudioSystem.h"

#include "platform/appkit/ViewController.h"
#include "platform/appkit/Window.h"
#include "platform/log/Logger.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string_view>

namespace {

// Errors from restoring values or reading the device go to the process's default log.
const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// Each key names one value in the window's archive. Renaming a key leaves values archived under
// the old name unread at the next restore.
constexpr std::string_view filterKey = "filter";
constexpr std::string_view isShufflingKey = "isShuffling";
constexpr std::string_view shuffleModeKey = "shuffleMode";
constexpr std::string_view repeatModeKey = "repeatMode";
constexpr std::string_view deviceUIDKey = "deviceUID";
constexpr std::string_view enableSampleRateSwitchingKey = "enableSampleRateSwitching";
constexpr std::string_view enableDoPKey = "enableDoP";
constexpr std::string_view sampleRateConverterComplexityKey = "sampleRateConverterComplexity";
constexpr std::string_view sampleRateConverterQualityKey = "sampleRateConverterQuality";
constexpr std::string_view digitalVolumeKey = "digitalVolume";
constexpr std::string_view digitalVolumeMutedKey = "digitalVolumeMuted";
constexpr std::string_view equalizerBypassedKey = "equalizerBypassed";
constexpr std::string_view equalizerFullStateKey = "equalizerFullState";

// The UID of the player's device; none without a device or when it cannot be read.
std::optional<std::string> outputDeviceUID(const LXPlayer &player) {
    const std::shared_ptr<halvoria::AudioDevice> device = player.outputDevice();
    if (!device)
        return std::nullopt;
    // A device whose UID cannot be read counts as no device, so the archive lacks the UID key and
    // restoring leaves the device alone.
    try {
        return device->deviceUID();
    } catch (...) {
        log().error("Error reading the output device's UID: %{public}@", std::current_exception());
        return std::nullopt;
    }
}

// Applies one key when the archive has it. A damaged archive may hold anything under a key: what does not
// fit is logged and skipped, and the other keys still apply.
void restore(const foundation::NSKeyedUnarchiver &coder, std::string_view key, const std::function<void()> &apply) {
    // An absent key leaves the setting as it is, so an archive written without some key still
    // restores the rest.
    if (!coder.containsValueForKey(key))
        return;
    try {
        apply();
    } catch (const foundation::NSInvalidUnarchiveOperationException &exception) {
        log().error("Error restoring \"%{public}@\" of the window's state: %{public}@", key, exception.what());
    }
}

// The integer under the key when it lies within [minimum, maximum]; otherwise the value is logged as not fitting.
std::optional<std::int64_t> integerWithin(const foundation::NSKeyedUnarchiver &coder, std::string_view key,
                                          std::int64_t minimum, std::int64_t maximum) {
    // For example, a shuffleMode of 3 checked against 0 to 2 is logged and gives none, so the mode
    // stays unchanged; 2 passes through.
    const std::int64_t value = coder.decodeInt64(key);
    if (value < minimum || value > maximum) {
        log().error("Error restoring \"%{public}@\" of the window's state: %d is out of range", key, value);
        return std::nullopt;
    }
    return value;
}

} // namespace

void LXLibraryWindowController::windowWillEncodeRestorableState(appkit::Window &, foundation::NSKeyedArchiver &coder) {
    // The controller and the player are used without checks: the library must have both when the
    // window's state is written.
    const LXPlayerController &controller = *library_->playerController();
    LXPlayer &player = *controller.player();

    // A library without a filter writes no filter key, so restoring leaves the library's current
    // filter.
    if (const std::optional<std::string> filter = library_->filter())
        coder.encodeString(*filter, filterKey);
    coder.encodeBool(controller.isShuffling(), isShufflingKey);
    // Modes are archived as their underlying integers and are read back only within 0 to 2.
    coder.encodeInt64(static_cast<std::int64_t>(controller.shuffleMode()), shuffleModeKey);
    coder.encodeInt64(static_cast<std::int64_t>(controller.repeatMode()), repeatModeKey);
    // The device is archived by UID, not by object ID, so that it can be looked up again at
    // restore.
    if (const std::optional<std::string> uid = outputDeviceUID(player))
        coder.encodeString(*uid, deviceUIDKey);
    coder.encodeBool(player.enableSampleRateSwitching(), enableSampleRateSwitchingKey);
    coder.encodeBool(player.enableDoP(), enableDoPKey);
    coder.encodeInt64(player.sampleRateConverterComplexity(), sampleRateConverterComplexityKey);
    coder.encodeInt64(player.sampleRateConverterQuality(), sampleRateConverterQualityKey);
    // The archive has no 32-bit float: the float goes into a double, which holds it exactly.
    coder.encodeDouble(static_cast<double>(player.digitalVolume()), digitalVolumeKey);
    coder.encodeBool(player.digitalVolumeMuted(), digitalVolumeMutedKey);
    // A player may have been made without its equalizer: its keys are then left out.
    if (const std::shared_ptr<avfaudio::AVAudioUnitEQ> &equalizer = player.equalizer()) {
        coder.encodeBool(equalizer->bypass(), equalizerBypassedKey);
        if (const std::shared_ptr<avfaudio::AUAudioUnit> &unit = equalizer->auAudioUnit())
            coder.encodeValue(foundation::Value(unit->fullState()), equalizerFullStateKey);
    }

    // Only the content controller of a loaded window, and only if it implements LXRestorableState,
    // adds its own keys to the same archive.
    if (isWindowLoaded()) {
        if (auto *content = dynamic_cast<LXRestorableState *>(contentViewController().get()))
            content->encodeRestorableStateWithCoder(coder);
    }
}

void LXLibraryWindowController::windowDidDecodeRestorableState(appkit::Window &,
                                                               const foundation::NSKeyedUnarchiver &coder) {
    LXPlayerController &controller = *library_->playerController();
    LXPlayer &player = *controller.player();

    // A filter key holding no string is ignored. A restored filter goes to the library first, then
    // to the search field.
    restore(coder, filterKey, [&] {
        if (std::optional<std::string> filter = coder.decodeString(filterKey)) {
            library_->setFilter(filter);
            // The user may have taken the search item out of the toolbar: the filter alone then.
            if (searchField_ != nullptr)
                searchField_->setStringValue(*filter);
        }
    });
    restore(coder, isShufflingKey, [&] {
        // Changing shuffling or either mode marks the controller's play sequence as needing an
        // update.
        controller.setShuffling(coder.decodeBool(isShufflingKey));
        controller.setPlaySequenceNeedsUpdating(true);
    });
    restore(coder, shuffleModeKey, [&] {
        if (const std::optional<std::int64_t> mode = integerWithin(coder, shuffleModeKey, 0, 2)) {
            controller.setShuffleMode(static_cast<LXPlayerShuffleMode>(*mode));
            controller.setPlaySequenceNeedsUpdating(true);
        }
    });
    restore(coder, repeatModeKey, [&] {
        if (const std::optional<std::int64_t> mode = integerWithin(coder, repeatModeKey, 0, 2)) {
            controller.setRepeatMode(static_cast<LXPlayerRepeatMode>(*mode));
            controller.setPlaySequenceNeedsUpdating(true);
        }
    });
    // A player made without an output device object leaves the device alone.
    if (player.outputDevice()) {
        restore(coder, deviceUIDKey, [&] {
            const std::optional<std::string> uid = coder.decodeString(deviceUIDKey);
            if (!uid)
                return;
            std::optional<AudioObjectID> device;
            try {
                // A lookup that throws is logged and ends this key. A UID with no device found
                // gives none, and the player keeps its device.
                device = halvoria::AudioSystem::instance()->deviceID(*uid);
            } catch (...) {
                log().error("Error looking up the output device %{public}@: %{public}@", *uid,
                            std::current_exception());
                return;
            }
            // A device that is not connected now: the player keeps its own.
            if (!device)
                return;
            foundation::NSErrorPtr error;
            // A failed switch is logged with the error the player reports.
            if (!player.setOutputDeviceID(*device, &error))
                log().error("Error restoring the output device %{public}@: %{public}@", *uid, error);
        });
    }
    restore(coder, enableSampleRateSwitchingKey,
            [&] { player.setEnableSampleRateSwitching(coder.decodeBool(enableSampleRateSwitchingKey)); });
    restore(coder, enableDoPKey, [&] { player.setEnableDoP(coder.decodeBool(enableDoPKey)); });
    // The bound is held in 64 bits, so negative or oversized archived values fail the range check
    // before the cast to UInt32. For example, -1 is logged and skipped.
    constexpr std::int64_t maximumUInt32 = std::numeric_limits<UInt32>::max();
    restore(coder, sampleRateConverterComplexityKey, [&] {
        if (const auto complexity = integerWithin(coder, sampleRateConverterComplexityKey, 0, maximumUInt32))
            player.setSampleRateConverterComplexity(static_cast<UInt32>(*complexity));
    });
    restore(coder, sampleRateConverterQualityKey, [&] {
        if (const auto quality = integerWithin(coder, sampleRateConverterQualityKey, 0, maximumUInt32))
            player.setSampleRateConverterQuality(static_cast<UInt32>(*quality));
    });
    // The double written from the float converts back to the same float.
    restore(coder, digitalVolumeKey,
            [&] { player.setDigitalVolume(static_cast<float>(coder.decodeDouble(digitalVolumeKey))); });
    restore(coder, digitalVolumeMutedKey,
            [&] { player.setDigitalVolumeMuted(coder.decodeBool(digitalVolumeMutedKey)); });
    if (const std::shared_ptr<avfaudio::AVAudioUnitEQ> &equalizer = player.equalizer()) {
        restore(coder, equalizerBypassedKey, [&] { equalizer->setBypass(coder.decodeBool(equalizerBypassedKey)); });
        restore(coder, equalizerFullStateKey, [&] {
            // The equalizer's state must decode to a dictionary, and the equalizer must have an
            // audio unit; otherwise the key is logged and skipped.
            const std::optional<foundation::Value> state = coder.decodeValue(equalizerFullStateKey);
            const foundation::Dictionary *dictionary = state ? state->asDictionary() : nullptr;
            const std::shared_ptr<avfaudio::AUAudioUnit> &unit = equalizer->auAudioUnit();
            if (dictionary == nullptr || !unit) {
                log().error("Error restoring \"%{public}@\" of the window's state: not a dictionary",
                            equalizerFullStateKey);
                return;
            }
            foundation::NSErrorPtr error;
            // A state the unit rejects is logged with its error.
            if (!unit->setFullState(*dictionary, &error))
                log().error("Error restoring the equalizer's state: %{public}@", error);
        });
    }

    // The content controller restores its own state after the player's settings.
    if (isWindowLoaded()) {
        if (auto *content = dynamic_cast<LXRestorableState *>(contentViewController().get()))
            content->restoreStateWithCoder(coder);
    }
}
