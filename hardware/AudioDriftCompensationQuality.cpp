/*
 * Describes a drift compensation quality for debugging: the named level on systems of 13.0 or
 * later, or its hexadecimal value otherwise.
 */
#include "hardware/AudioDriftCompensationQuality.h"

#include "hardware/NamedCodes.h"
#include "hardware/PropertyFailure.h"
#include "platform/foundation/ProcessInfo.h"

#include <algorithm>

namespace halvoria {

std::string AudioDriftCompensationQuality::debugDescription() const {
    static constexpr detail::NamedCode names[] = {
        {kAudioAggregateDriftCompensationMinQuality, "Minimum"},
        {kAudioAggregateDriftCompensationLowQuality, "Low"},
        {kAudioAggregateDriftCompensationMediumQuality, "Medium"},
        {kAudioAggregateDriftCompensationHighQuality, "High"},
        {kAudioAggregateDriftCompensationMaxQuality, "Maximum"},
    };
    // Names are offered only when the running system reports at least 13.0. Before that, every
    // value, named or not, falls to the hexadecimal form.
    if (foundation::ProcessInfo::processInfo().isOperatingSystemAtLeastVersion({13, 0, 0})) {
        // Projects each entry onto its code, so the search compares rawValue with the codes and
        // not with whole entries.
        const auto found = std::ranges::find(names, rawValue, &detail::NamedCode::code);
        if (found != std::end(names))
            return found->name;
    }
    // A value between the named levels, such as 0x10, has no row and lands here too.
    return "0x" + detail::hexadecimal(rawValue);
}

} // namespace halvoria
