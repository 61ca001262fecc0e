#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>

// The application's appearance, stored under "LXAppAppearance".
enum class LXAppAppearance : int { system = 0, dark = 1, light = 2 };

// Typed access to the application's preference keys in the standard user defaults, one getter and setter
// per key, named like it: what they read and write is the key's stored value, so observing the key with
// UserDefaults::addObserverForKey sees every change made here. Getters answer the raw value; what a value
// outside an enumeration means is the reader's business. The watch folders have their own accessor
// (import/LXWatchFolderPaths.h).
struct LXUserDefaults {
    static bool LXLoadFilesInMemory();
    static void setLXLoadFilesInMemory(bool value);
    static bool LXSearchingEnableFTS5Syntax();
    static void setLXSearchingEnableFTS5Syntax(bool value);
    static bool LXReplayGainEnabled();
    static void setLXReplayGainEnabled(bool value);
    static std::int64_t LXReplayGainPreferredGain();
    static void setLXReplayGainPreferredGain(std::int64_t value);
    // dB; registered and stored as a double, used as a float.
    static float LXReplayGainPreamplification();
    static void setLXReplayGainPreamplification(float value);
    static std::int64_t LXReplayGainClippingPrevention();
    static void setLXReplayGainClippingPrevention(std::int64_t value);
    static std::int64_t LXAppAppearance();
    static void setLXAppAppearance(std::int64_t value);

    // The defaults registered at start-up: every key above but the appearance, and the watch folders.
    static foundation::Dictionary registrationDictionary();
};
