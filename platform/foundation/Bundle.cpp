/*
 * Keeps one process-wide catalogue of translation tables behind a single mutex.
 * setLocalizedStrings installs a table and localizedString reads from it, falling back to the
 * caller's value or key.
 */
#include "platform/foundation/Bundle.h"

#include <mutex>
#include <utility>

namespace foundation {

namespace {

struct Catalogue {
    std::mutex mutex;
    // std::less<> lets string_view keys be looked up without building a std::string.
    std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> tables;
};

Catalogue &catalogue() {
    // The catalogue is allocated once and never freed, so lookups made during static destruction
    // still find it.
    static Catalogue *shared = new Catalogue;
    return *shared;
}

constexpr std::string_view defaultTable = "Localizable";

} // namespace

std::string Bundle::localizedString(std::string_view key, std::string_view /*comment*/, std::string_view value,
                                    std::string_view table) {
    Catalogue &shared = catalogue();
    {
        std::lock_guard lock(shared.mutex);
        const auto strings = shared.tables.find(table.empty() ? defaultTable : table);
        if (strings != shared.tables.end()) {
            if (const auto found = strings->second.find(key); found != strings->second.end()) {
                return found->second;
            }
        }
    }
    return std::string(value.empty() ? key : value);
}

void Bundle::setLocalizedStrings(std::string_view table, std::map<std::string, std::string, std::less<>> strings) {
    Catalogue &shared = catalogue();
    std::lock_guard lock(shared.mutex);
    shared.tables.insert_or_assign(std::string(table.empty() ? defaultTable : table), std::move(strings));
}

} // namespace foundation
