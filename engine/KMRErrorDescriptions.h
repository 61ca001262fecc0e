#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kmr {

// The texts of one error code of an engine domain; the failure reason is optional.
struct ErrorDescription {
    std::int64_t code;
    const char *description;
    const char *failureReason = nullptr;
};

// Gives the errors of an engine domain their descriptions (and failure reasons, where listed) on
// demand: an error of the domain that carries no such text of its own is described by the text
// listed for its code. Other keys and unlisted codes get nothing. Each component installs its
// table once, when its code is loaded.
void installErrorDescriptions(const std::string &domain, std::initializer_list<ErrorDescription> descriptions);

} // namespace kmr
