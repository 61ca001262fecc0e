/*
 * Defines the two Boolean objects, which live for the whole process, and reads a Boolean's value.
 */
#include "platform/corefoundation/CFBoolean.h"

#include "platform/foundation/Assertion.h"

namespace corefoundation {

const BooleanObject BooleanObject::trueObject(true);
const BooleanObject BooleanObject::falseObject(false);

} // namespace corefoundation

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
    NSParameterAssert(boolean != nullptr);
    return boolean->value();
}
