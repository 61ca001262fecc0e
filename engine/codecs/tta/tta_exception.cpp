/*
 * Gives each codec error code a fixed message for what(); the texts are string literals, so the
 * pointer stays valid after the exception is gone.
 */
#include "engine/codecs/tta/tta_exception.h"

namespace tta {

const char *tta_exception::what() const noexcept {
    switch (code_) {
    case TTA_NO_ERROR: return "No True Audio error";
    case TTA_FORMAT_ERROR: return "Error parsing True Audio stream: not a valid TTA1 stream";
    case TTA_FILE_ERROR: return "Error checking True Audio stream: the data is damaged";
    case TTA_READ_ERROR: return "Error reading True Audio stream";
    case TTA_WRITE_ERROR: return "Error writing True Audio stream";
    case TTA_SEEK_ERROR: return "Error seeking in True Audio stream";
    case TTA_MEMORY_ERROR: return "Error allocating memory for True Audio stream";
    case TTA_PASSWORD_ERROR: return "Error decoding True Audio stream: it is encrypted";
    case TTA_NOT_SUPPORTED: return "Error handling True Audio stream: not supported";
    }
    // Reached for a code outside the listed cases, since the switch has no default; the message
    // then stays general.
    return "Error in True Audio codec";
}

} // namespace tta
