/*
 * Builds the text form of an address from its three parts' descriptions.
 */
#include "hardware/PropertyAddress.h"

namespace halvoria {

std::string PropertyAddress::description() const {
    return "(" + selector().description() + ", " + scope().description() + ", " + element().description() + ")";
}

} // namespace halvoria
