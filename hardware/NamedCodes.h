#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

#include <span>
#include <string>

namespace halvoria::detail {

struct NamedCode {
    UInt32 code;
    const char *name;
};

// The name the table gives the code, or else its four-char text in single quotes ('abcd').
std::string describeCode(UInt32 code, std::span<const NamedCode> names);

} // namespace halvoria::detail
