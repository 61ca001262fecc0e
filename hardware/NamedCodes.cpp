/*
 * Names a code from a lookup table, falling back to its quoted four-char text.
 */
#include "hardware/NamedCodes.h"

#include "hardware/FourCC.h"

#include <algorithm>

namespace halvoria::detail {

std::string describeCode(UInt32 code, std::span<const NamedCode> names) {
    const auto found = std::ranges::find(names, code, &NamedCode::code);
    if (found != names.end())
        return found->name;
    // For example, 0x676c6f62, if absent from the table, gives 'glob'.
    return "'" + fourCC(code) + "'";
}

} // namespace halvoria::detail
