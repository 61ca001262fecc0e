#pragma once

#include "platform/foundation/NSError.h"

#include <stdexcept>

namespace halvoria {

// What every failing operation of the hardware model throws: an error in NSOSStatusErrorDomain whose code
// is the status the hardware interface answered.
class AudioHardwareError : public std::runtime_error {
public:
    explicit AudioHardwareError(foundation::NSErrorPtr error);

    const foundation::NSErrorPtr &error() const noexcept { return error_; }

private:
    foundation::NSErrorPtr error_;
};

} // namespace halvoria
