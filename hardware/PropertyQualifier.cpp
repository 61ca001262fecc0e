/*
 * Formats a qualifier's address and byte size for descriptions.
 */
#include "hardware/PropertyQualifier.h"

#include <cinttypes>
#include <cstdio>

namespace halvoria {

std::string PropertyQualifier::description() const {
    char text[80];
    // The width is two hex digits per pointer byte, zero-padded, so a 64-bit build prints 16
    // digits.
    std::snprintf(text, sizeof text, "<PropertyQualifier: 0x%0*" PRIxPTR ", %" PRIu32 " bytes>",
                  static_cast<int>(2 * sizeof(void *)), reinterpret_cast<std::uintptr_t>(value), size);
    return text;
}

} // namespace halvoria
