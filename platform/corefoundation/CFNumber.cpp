/*
 * Prints a number through foundation::Value, built from whichever of int64 or double it holds.
 */
#include "platform/corefoundation/CFNumber.h"

#include "platform/foundation/Value.h"

namespace corefoundation {

std::string NumberObject::description() const {
    return std::visit([](auto number) { return foundation::Value(number).description(); }, value_);
}

} // namespace corefoundation
