/*
 * Prints a stream usage's on and off flags in stream order, and sizes a usage block for a given
 * stream count.
 */
#include "hardware/descriptions/AudioHardwareIOProcStreamUsageWrapper.h"

#include "platform/foundation/Assertion.h"

#include <cstddef>
#include <limits>

namespace omberlyn {

std::string AudioHardwareIOProcStreamUsageWrapper::debugDescription() const {
    std::string text = "<AudioHardwareIOProcStreamUsageWrapper: mNumberStreams = " + std::to_string(numberStreams()) +
                       ", mStreamIsOn = [";
    const char *separator = "";
    for (UInt32 isOn : streamIsOn()) {
        text += separator;
        text += isOn != 0 ? "On" : "Off";
        separator = ", ";
    }
    return text + "]>";
}

std::int64_t ioProcStreamUsageSizeInBytes(std::int64_t maximumStreams) {
    constexpr std::int64_t header = offsetof(AudioHardwareIOProcStreamUsage, mStreamIsOn);
    // The bound keeps header + 4 × count within int64. With the 12-byte header the header file
    // gives, 2 streams take 12 + 8 = 20 bytes and 0 streams just 12.
    NSParameterAssert(maximumStreams >= 0 && maximumStreams <= (std::numeric_limits<std::int64_t>::max() - header) / 4);
    return header + 4 * maximumStreams;
}

} // namespace omberlyn
