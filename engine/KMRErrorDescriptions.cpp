#include "engine/KMRErrorDescriptions.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"

#include <map>

namespace kmr {

void installErrorDescriptions(const std::string &domain,
                              std::initializer_list<std::pair<std::int64_t, const char *>> descriptions) {
    std::map<std::int64_t, std::string> table;
    for (const auto &[code, text] : descriptions)
        table.emplace(code, text);
    foundation::NSError::setUserInfoValueProvider(
        domain,
        [table = std::move(table)](const foundation::NSError &error,
                                   const std::string &key) -> std::optional<foundation::Value> {
            if (key != foundation::NSLocalizedDescriptionKey)
                return std::nullopt;
            auto found = table.find(error.code());
            if (found == table.end())
                return std::nullopt;
            return foundation::Value(foundation::Bundle::localizedString(found->second));
        });
}

} // namespace kmr
