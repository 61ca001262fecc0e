/*
 * Builds, per error domain, a map from error code to its description and optional failure reason,
 * and hands it to NSError as a user-info provider. The provider answers localized text only when
 * an error of that domain with a listed code is asked for one of those two keys.
 */
#include "engine/KMRErrorDescriptions.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"

#include <map>
#include <utility>

namespace kmr {

void installErrorDescriptions(const std::string &domain, std::initializer_list<ErrorDescription> descriptions) {
    // Code to description and failure reason (empty when none is listed).
    std::map<std::int64_t, std::pair<std::string, std::string>> table;
    for (const ErrorDescription &entry : descriptions)
        table.emplace(entry.code, std::pair(entry.description, entry.failureReason ? entry.failureReason : ""));
    foundation::NSError::setUserInfoValueProvider(
        domain,
        [table = std::move(table)](const foundation::NSError &error,
                                   const std::string &key) -> std::optional<foundation::Value> {
            const auto found = table.find(error.code());
            if (found == table.end())
                return std::nullopt;
            if (key == foundation::NSLocalizedDescriptionKey)
                return foundation::Value(foundation::Bundle::localizedString(found->second.first));
            if (key == foundation::NSLocalizedFailureReasonErrorKey && !found->second.second.empty())
                return foundation::Value(foundation::Bundle::localizedString(found->second.second));
            return std::nullopt;
        });
}

} // namespace kmr
