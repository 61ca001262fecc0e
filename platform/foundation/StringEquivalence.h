#pragma once

#include <string_view>

namespace foundation {

// Whether two UTF-8 texts are equal as the platform's strings compare: canonically equivalent Unicode
// (precomposed "é" equals "e" followed by a combining acute accent). Texts that are not valid UTF-8 are
// equal only byte for byte.
bool canonicallyEquivalent(std::string_view lhs, std::string_view rhs);

} // namespace foundation
