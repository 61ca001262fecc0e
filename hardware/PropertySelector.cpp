/*
 * Gives a selector's description: the wildcard by name, and any other code quoted.
 */
#include "hardware/PropertySelector.h"

namespace halvoria {

std::string PropertySelector::description() const {
    if (*this == wildcard)
        return "wildcard";
    return "'" + fourCC(rawValue) + "'";
}

} // namespace halvoria
