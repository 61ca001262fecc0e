/*
 * Builds the error's combined description once, at construction.
 */
#include "database/DatabaseError.h"

#include <utility>

namespace vantordb {

// Reads message_ after it was moved in, which works because message_ is declared before
// description_.
DatabaseError::DatabaseError(std::string message, std::optional<std::string> details)
    : message_(std::move(message)), details_(std::move(details)), description_(message_) {
    if (details_) {
        description_ += ": " + *details_;
    }
}

} // namespace vantordb
