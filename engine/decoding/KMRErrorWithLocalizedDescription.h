#pragma once

#include "platform/foundation/NSError.h"
#include "platform/foundation/StringFormat.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An error of the domain and code whose localized description is the format filled with the
// arguments; the entries of userInfo are added after it, so the caller's own description wins.
template <typename... Arguments>
foundation::NSErrorPtr KMRErrorWithLocalizedDescription(std::string domain, std::int64_t code, std::string_view format,
                                                        foundation::Dictionary userInfo,
                                                        const Arguments &...arguments) {
    userInfo.try_emplace(foundation::NSLocalizedDescriptionKey, foundation::stringWithFormat(format, arguments...));
    return foundation::NSError::make(std::move(domain), code, std::move(userInfo));
}

// The name of the file for error messages ("The file “%@” ..."): its last path component, or nothing
// for no URL.
std::optional<std::string> KMRURLDisplayName(const std::optional<foundation::URL> &url);
