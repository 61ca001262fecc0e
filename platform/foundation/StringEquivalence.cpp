/*
 * Decides canonical equivalence of two UTF-8 texts with ICU. Equal bytes answer at once, and a
 * scan without ICU settles pairs of ASCII texts and any invalid UTF-8. Only the remaining texts
 * are decomposed to NFD and compared byte for byte. A failure to load or run the normalizer throws
 * std::runtime_error.
 */
#include "platform/foundation/StringEquivalence.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace foundation {

namespace {

// Whether the text is valid UTF-8, and whether it is plain ASCII.
struct Scan {
    bool valid = true;
    bool ascii = true;
};

Scan scan(std::string_view text) noexcept {
    Scan result;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        // U8_NEXT advances i past one code point and sets c negative for an ill-formed sequence,
        // which ends the scan at once.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            result.valid = false;
            return result;
        }
        result.ascii = result.ascii && c < 0x80;
    }
    return result;
}

std::string decomposed(const icu::Normalizer2 &nfd, std::string_view text, UErrorCode &status) {
    std::string result;
    // The input length is passed as the sink's initial capacity; the sink appends the decomposed
    // bytes to result.
    icu::StringByteSink<std::string> sink(&result, static_cast<std::int32_t>(text.size()));
    nfd.normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr, status);
    return result;
}

} // namespace

bool canonicallyEquivalent(std::string_view lhs, std::string_view rhs) {
    if (lhs == rhs) {
        return true;
    }
    // ICU takes int32 lengths. A longer text, already known to be byte-unequal, answers false
    // without being scanned.
    constexpr auto limit = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (lhs.size() > limit || rhs.size() > limit) {
        return false;
    }
    const Scan lhsScan = scan(lhs);
    const Scan rhsScan = scan(rhs);
    // Distinct ASCII texts are never equivalent; invalid UTF-8 has no canonical form to compare.
    if ((lhsScan.ascii && rhsScan.ascii) || !lhsScan.valid || !rhsScan.valid) {
        return false;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Error loading Unicode normalization data: ") + u_errorName(status));
    }
    // Both calls share status, and ICU does no work while status already holds a failure, so one
    // check after both covers either call.
    const std::string left = decomposed(*nfd, lhs, status);
    const std::string right = decomposed(*nfd, rhs, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("Error normalizing Unicode text: ") + u_errorName(status));
    }
    return left == right;
}

} // namespace foundation
