/*
 * Rethrows the stored exception to match its type: an NSErrorException hands back its own error,
 * and any other becomes an exception-domain error with code 0, described by what() or a fixed
 * text.
 */
#include "platform/foundation/ErrorFromException.h"

#include "platform/foundation/Assertion.h"

#include <string>

namespace foundation {

NSErrorPtr errorFromException(std::exception_ptr exception) {
    NSParameterAssert(exception != nullptr);
    std::string description;
    try {
        std::rethrow_exception(exception);
    } catch (const NSErrorException &error) {
        return error.error();
    } catch (const std::exception &error) {
        description = error.what();
    } catch (...) {
        description = "Unknown error";
    }
    return NSError::make(LXExceptionErrorDomain, 0, {{NSLocalizedDescriptionKey, description}});
}

} // namespace foundation
