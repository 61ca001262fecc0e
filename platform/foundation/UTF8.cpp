#include "platform/foundation/UTF8.h"

#include <cstdint>
#include <cstring>

namespace foundation {

namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
constexpr std::uint64_t highBits = 0x8080808080808080ULL;

// Whether the eight bytes at `bytes` are all ASCII: most text is, and is checked a word at a time.
bool isASCIIWord(const char *bytes) noexcept {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & highBits) == 0;
}

// Whether the bytes at the position are a valid sequence (a U+FFFD read from the bytes of U+FFFD is).
bool isValidAt(std::string_view bytes, std::size_t position, const DecodedScalar &decoded) noexcept {
    return decoded.scalar != U'\uFFFD' || bytes.substr(position, decoded.length) == replacementCharacter;
}

} // namespace

std::string repairingUTF8(std::string_view bytes) {
    std::size_t position = 0;
    // Nearly all text is valid: copy it whole unless a repair is needed.
    while (position < bytes.size()) {
        if (bytes.size() - position >= sizeof(std::uint64_t) && isASCIIWord(bytes.data() + position)) {
            position += sizeof(std::uint64_t);
            continue;
        }
        const DecodedScalar decoded = decodeUTF8Scalar(bytes, position);
        if (!isValidAt(bytes, position, decoded))
            break;
        position += decoded.length;
    }
    if (position == bytes.size())
        return std::string(bytes);
    std::string repaired(bytes.substr(0, position));
    while (position < bytes.size()) {
        const DecodedScalar decoded = decodeUTF8Scalar(bytes, position);
        if (isValidAt(bytes, position, decoded))
            repaired.append(bytes.substr(position, decoded.length));
        else
            repaired += replacementCharacter;
        position += decoded.length;
    }
    return repaired;
}

} // namespace foundation
