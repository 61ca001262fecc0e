/*
 * Typed getters and setters for the application's preferences. Each one forwards to the standard
 * user defaults under one constant key. The preamplification is widened to double for storage and
 * narrowed back to float when read. registrationDictionary collects the start-up fallback values
 * for all but the appearance key, plus the watch folders' key.
 */
#include "app/LXUserDefaults.h"

#include "import/LXWatchFolderPaths.h"
#include "platform/foundation/UserDefaults.h"

#include <string_view>

namespace {

// These strings are the stored names. Renaming one leaves values already saved under the old name
// unread.
constexpr std::string_view loadFilesInMemoryKey = "LXLoadFilesInMemory";
constexpr std::string_view searchingEnableFTS5SyntaxKey = "LXSearchingEnableFTS5Syntax";
constexpr std::string_view replayGainEnabledKey = "LXReplayGainEnabled";
constexpr std::string_view replayGainPreferredGainKey = "LXReplayGainPreferredGain";
constexpr std::string_view replayGainPreamplificationKey = "LXReplayGainPreamplification";
constexpr std::string_view replayGainClippingPreventionKey = "LXReplayGainClippingPrevention";
constexpr std::string_view appAppearanceKey = "LXAppAppearance";

// Every accessor goes through this one shared defaults object, so a value written here is what any
// other reader of the same key sees.
foundation::UserDefaults &defaults() {
    return foundation::UserDefaults::standardUserDefaults();
}

} // namespace

bool LXUserDefaults::LXLoadFilesInMemory() {
    return defaults().boolForKey(loadFilesInMemoryKey);
}

void LXUserDefaults::setLXLoadFilesInMemory(bool value) {
    defaults().setBool(value, loadFilesInMemoryKey);
}

bool LXUserDefaults::LXSearchingEnableFTS5Syntax() {
    return defaults().boolForKey(searchingEnableFTS5SyntaxKey);
}

void LXUserDefaults::setLXSearchingEnableFTS5Syntax(bool value) {
    defaults().setBool(value, searchingEnableFTS5SyntaxKey);
}

bool LXUserDefaults::LXReplayGainEnabled() {
    return defaults().boolForKey(replayGainEnabledKey);
}

void LXUserDefaults::setLXReplayGainEnabled(bool value) {
    defaults().setBool(value, replayGainEnabledKey);
}

std::int64_t LXUserDefaults::LXReplayGainPreferredGain() {
    return defaults().integerForKey(replayGainPreferredGainKey);
}

void LXUserDefaults::setLXReplayGainPreferredGain(std::int64_t value) {
    defaults().setInteger(value, replayGainPreferredGainKey);
}

float LXUserDefaults::LXReplayGainPreamplification() {
    // The value is stored as a double and returned as a float; for example, the registered 6.0
    // reads back as 6.0f.
    return static_cast<float>(defaults().doubleForKey(replayGainPreamplificationKey));
}

void LXUserDefaults::setLXReplayGainPreamplification(float value) {
    defaults().setDouble(static_cast<double>(value), replayGainPreamplificationKey);
}

std::int64_t LXUserDefaults::LXReplayGainClippingPrevention() {
    return defaults().integerForKey(replayGainClippingPreventionKey);
}

void LXUserDefaults::setLXReplayGainClippingPrevention(std::int64_t value) {
    defaults().setInteger(value, replayGainClippingPreventionKey);
}

std::int64_t LXUserDefaults::LXAppAppearance() {
    return defaults().integerForKey(appAppearanceKey);
}

void LXUserDefaults::setLXAppAppearance(std::int64_t value) {
    defaults().setInteger(value, appAppearanceKey);
}

// The appearance key is left out, so nothing is registered for it here.
foundation::Dictionary LXUserDefaults::registrationDictionary() {
    foundation::Dictionary registered;
    registered.emplace(loadFilesInMemoryKey, false);
    registered.emplace(searchingEnableFTS5SyntaxKey, false);
    registered.emplace(replayGainEnabledKey, false);
    // A double literal, matching the setDouble storage of this key.
    registered.emplace(replayGainPreamplificationKey, 6.0);
    // The explicit std::int64_t makes the registered value the same integer type that setInteger
    // stores, rather than an int.
    registered.emplace(replayGainPreferredGainKey, std::int64_t{0});
    registered.emplace(replayGainClippingPreventionKey, std::int64_t{1});
    // The watch folders' key comes from import/LXWatchFolderPaths.h and starts as an empty array.
    registered.emplace(LXWatchFolderPathsKey, foundation::Array{});
    return registered;
}
