/*
 * Builds the exception's message from the error's localized description and keeps the error
 * itself.
 */
#include "hardware/AudioHardwareError.h"

namespace halvoria {

// The base is initialized before error_, so error is read before it is moved from.
AudioHardwareError::AudioHardwareError(foundation::NSErrorPtr error)
    : std::runtime_error(error->localizedDescription()), error_(std::move(error)) {}

} // namespace halvoria
