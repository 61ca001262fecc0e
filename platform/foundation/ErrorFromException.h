#pragma once

#include "platform/foundation/NSError.h"

#include <exception>

namespace foundation {

// Errors thrown in this domain carry the exception's text as their description; the code is 0.
inline constexpr char LXExceptionErrorDomain[] = "org.lyrafon.Lyrafon.Exception";

// The error to show for a caught exception: an NSErrorException's own error, else one in
// LXExceptionErrorDomain whose description is what() ("Unknown error" for an exception of no standard
// type). A null pointer is a contract violation.
NSErrorPtr errorFromException(std::exception_ptr exception);

} // namespace foundation
