/*
 * Names the well-known scopes for descriptions and falls back to the quoted four-char code.
 */
#include "hardware/PropertyScope.h"

namespace halvoria {

std::string PropertyScope::description() const {
    if (*this == global)
        return "global";
    if (*this == input)
        return "input";
    if (*this == output)
        return "output";
    if (*this == playThrough)
        return "playthrough";
    if (*this == wildcard)
        return "wildcard";
    // This is reached only after the named scopes are checked, so only other codes are quoted.
    return "'" + fourCC(rawValue) + "'";
}

} // namespace halvoria
