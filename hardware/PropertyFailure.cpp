/*
 * Turns a failed hardware-interface call into a log line and, for throwFailure, an
 * AudioHardwareError. textsOf picks a row of fixed texts by the PropertyCall value. logFailure
 * formats that row's log format with the object id, the address description and statusText.
 * throwFailure logs first, then builds a localized description from the same row and throws it
 * with the status as code. The hexadecimal helpers print object ids for these texts.
 */
#include "hardware/PropertyFailure.h"

#include "hardware/AudioHardwareError.h"
#include "hardware/HalvoriaLog.h"
#include "platform/foundation/Bundle.h"

#include <bit>

namespace halvoria::detail {

namespace {

// One row per PropertyCall; the rows in texts follow the enumerators' order, because the enum
// value is the index.
struct CallTexts {
    const char *logFormat;
    // The description around S (the selector), C (the scope, where named) and H (the object id).
    const char *beforeSelector;
    const char *afterSelector;
    bool namesScope;
    const char *end;
};

const CallTexts &textsOf(PropertyCall call) {
    static const CallTexts texts[] = {
        {"AudioObjectGetPropertyData (0x%x, %{public}@) failed: '%{public}@'", "The property ", " in scope ", true,
         " could not be retrieved."},
        {"AudioObjectSetPropertyData (0x%x, %{public}@) failed: '%{public}@'", "The property ", " in scope ", true,
         " could not be set."},
        {"AudioObjectGetPropertyDataSize (0x%x, %{public}@) failed: '%{public}@'", "Size information for the property ",
         " in scope ", true, " could not be retrieved."},
        {"AudioObjectIsPropertySettable (0x%x, %{public}@) failed: '%{public}@'",
         "Mutability information for the property ", " in scope ", true, " could not be retrieved."},
        {"AudioObjectAddPropertyListenerBlock (0x%x, %{public}@) failed: '%{public}@'",
         "The listener block for the property ", "", false, " could not be added."},
        {"AudioObjectRemovePropertyListenerBlock (0x%x, %{public}@) failed: '%{public}@'",
         "The listener block for the property ", "", false, " could not be removed."},
    };
    // The cast takes the enumerators as numbered from 0 with no gaps, so each new PropertyCall
    // needs a row at the same position in texts.
    return texts[static_cast<int>(call)];
}

} // namespace

std::string statusText(OSStatus status) {
    // A non-negative status is reinterpreted as UInt32 and shown as its four-char text.
    if (status < 0)
        return std::to_string(status);
    return fourCC(static_cast<UInt32>(status));
}

std::string hexadecimal(AudioObjectID objectID) {
    // Eight digits cover every 32-bit id, and the string is built from the counted length, so the
    // buffer needs no terminator.
    char digits[8];
    return std::string(digits, writeHexadecimal(digits, objectID));
}

char *writeHexadecimal(char *out, AudioObjectID objectID) noexcept {
    // The digit count is the bit width rounded up to whole nibbles: 0x4f has bit width 7, and (7 +
    // 3) / 4 = 2 digits; 0 still gets one digit.
    const int count = objectID == 0 ? 1 : (std::bit_width(objectID) + 3) / 4;
    // Fills from the last digit back, taking the lowest nibble at each step, so no leading zeros
    // are written.
    for (int digit = count - 1; digit >= 0; --digit) {
        out[digit] = "0123456789abcdef"[objectID & 0xF];
        objectID >>= 4;
    }
    return out + count;
}

void logFailure(PropertyCall call, AudioObjectID objectID, const PropertyAddress &address, OSStatus status) {
    log().error(textsOf(call).logFormat, objectID, address.description(), statusText(status));
}

void throwFailure(PropertyCall call, AudioObjectID objectID, const PropertyAddress &address, OSStatus status) {
    // Logging before the throw leaves a log line even when the caller catches the error.
    logFailure(call, objectID, address, status);
    const CallTexts &texts = textsOf(call);
    std::string description = texts.beforeSelector + address.selector().description();
    // Listener rows leave the scope out, e.g. "The listener block for the property 'nsrt' on audio
    // object 0x4f could not be added."
    if (texts.namesScope) {
        description += texts.afterSelector;
        description += address.scope().description();
    }
    description += " on audio object 0x" + hexadecimal(objectID) + texts.end;
    // The English description goes through the bundle's localized-string lookup before it becomes
    // the NSLocalizedDescriptionKey value.
    throw AudioHardwareError(foundation::NSError::make(
        foundation::NSOSStatusErrorDomain, status,
        {{foundation::NSLocalizedDescriptionKey, foundation::Bundle::localizedString(description, "", "")}}));
}

void throwStatus(OSStatus status) {
    throw AudioHardwareError(foundation::NSError::make(foundation::NSOSStatusErrorDomain, status));
}

} // namespace halvoria::detail
