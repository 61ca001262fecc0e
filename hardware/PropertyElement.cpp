/*
 * Turns an element into the text that log lines and error descriptions show.
 */
#include "hardware/PropertyElement.h"

namespace halvoria {

std::string PropertyElement::description() const {
    if (*this == main)
        return "main";
    if (*this == wildcard)
        return "wildcard";
    return std::to_string(rawValue);
}

} // namespace halvoria
