#include "engine/decoding/mpeg/OtherStreams.h"

#include <cstring>

namespace kmr::mpeg {

namespace {

// The first four bytes of the containers of PCM: WAVE (RIFF, RIFX, RF64, BW64), Wave64, AIFF and
// AIFF-C, Sun/NeXT audio (either byte order) and CAF.
bool isPCMContainerHeader(const std::uint8_t *bytes, std::int64_t available) noexcept {
    static constexpr const char *kMagics[] = {"RIFF", "RIFX", "RF64", "BW64", "FORM", ".snd", "dns.", "caff"};
    if (available < 4)
        return false;
    for (const char *magic : kMagics) {
        if (std::memcmp(bytes, magic, 4) == 0)
            return true;
    }
    // Wave64 starts with the GUID of its RIFF chunk.
    static constexpr std::uint8_t kWave64[8] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11};
    return available >= 8 && std::memcmp(bytes, kWave64, sizeof kWave64) == 0;
}

// An ADTS header: the 12-bit sync, layer 0, a defined sample rate and a frame at least as long as the
// header; the frame's length, or 0 when the bytes are no such header.
std::int64_t adtsFrameLength(const std::uint8_t *bytes) noexcept {
    if (bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0 || ((bytes[2] >> 2) & 0x0F) > 12)
        return 0;
    const std::int64_t length = (std::int64_t{bytes[3]} & 0x03) << 11 | std::int64_t{bytes[4]} << 3 | bytes[5] >> 5;
    const std::int64_t headerLength = (bytes[1] & 0x01) != 0 ? 7 : 9;
    return length >= headerLength ? length : 0;
}

// Whether next is an ADTS header of the same stream as header: the same version, profile, sample rate
// and channels.
bool isSameADTSStream(const std::uint8_t *header, const std::uint8_t *next) noexcept {
    return adtsFrameLength(next) > 0 && header[1] == next[1] && ((header[2] ^ next[2]) & 0xFD) == 0 &&
           ((header[3] ^ next[3]) & 0xC0) == 0;
}

bool beginsADTSChain(const std::uint8_t *bytes, std::int64_t available, bool endOfData) noexcept {
    if (available < 7)
        return false;
    const std::int64_t length = adtsFrameLength(bytes);
    if (length == 0)
        return false;
    return (endOfData && available == length) || (length + 7 <= available && isSameADTSStream(bytes, bytes + length));
}

} // namespace

bool beginsOtherStream(const std::uint8_t *bytes, std::int64_t available, bool endOfData) noexcept {
    return isPCMContainerHeader(bytes, available) || beginsADTSChain(bytes, available, endOfData);
}

} // namespace kmr::mpeg
