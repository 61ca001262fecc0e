/*
 * Builds debug text for a wrapped AudioBufferList: the buffer count, then each buffer's channel
 * count, byte size and data address.
 */
#include "hardware/descriptions/AudioBufferListWrapper.h"

#include <cstdint>
#include <cstdio>

namespace omberlyn {

namespace {

std::string describe(const AudioBuffer &buffer) {
    // A null data pointer prints as nil, otherwise as 0x plus 16 zero-padded hex digits; 24 bytes
    // hold those 18 characters and the terminator.
    std::string data = "nil";
    if (buffer.mData != nullptr) {
        char address[24];
        std::snprintf(address, sizeof address, "0x%016llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(buffer.mData)));
        data = address;
    }
    return "<AudioBuffer: mNumberChannels = " + std::to_string(buffer.mNumberChannels) +
           ", mDataByteSize = " + std::to_string(buffer.mDataByteSize) + ", mData = " + data + ">";
}

} // namespace

std::string AudioBufferListWrapper::debugDescription() const {
    std::string text =
        "<AudioBufferListWrapper: mNumberBuffers = " + std::to_string(numberBuffers()) + ", mBuffers = [";
    // The separator starts empty, so only buffers after the first are preceded by ", ".
    const char *separator = "";
    for (const AudioBuffer &buffer : buffers()) {
        text += separator + describe(buffer);
        separator = ", ";
    }
    return text + "]>";
}

} // namespace omberlyn
