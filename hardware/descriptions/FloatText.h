#pragma once

#include "platform/coreaudio/CoreAudioBaseTypes.h"

#include <string>

namespace omberlyn {

// The shortest digits that read back as the same float, in plain decimal, with ".0" when there is no point:
// 1 prints "1.0", 0.5 "0.5", -1 "-1.0". Infinities and NaN print "inf", "-inf" and "nan".
std::string shortestDecimal(Float32 value);

// The value as C's printf prints it with "%g": 44100 prints "44100", 44100.5 "44100.5".
std::string printfG(Float64 value);

} // namespace omberlyn
