#include "engine/encoding/KMRAudioEncodingSettings.h"

#include <map>
#include <memory>
#include <mutex>

namespace kmr {

const KMRAudioEncodingSettingsValue &settingsValueConstant(std::string_view text) {
    // Constants are made while the engine loads, from any translation unit and in any order; they
    // live for the whole process, never destroyed, since code may read them during teardown.
    static std::mutex *const mutex = new std::mutex;
    static auto *const constants = new std::map<std::string, KMRAudioEncodingSettingsValue, std::less<>>;
    const std::lock_guard lock(*mutex);
    auto found = constants->find(text);
    if (found == constants->end())
        found = constants
                    ->emplace(std::string(text), KMRAudioEncodingSettingsValue::object(
                                                     std::make_shared<const SettingsValueText>(std::string(text))))
                    .first;
    return found->second;
}

} // namespace kmr
