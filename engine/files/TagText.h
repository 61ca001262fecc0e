#pragma once

#include "engine/files/KMRAudioMetadata.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

#include <taglib/tbytevector.h>
#include <taglib/tstring.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the tag mappings share: text conversions, the rules that turn tag texts into numbers and
// numbers into tag texts (never through the locale: the period is the decimal separator
// everywhere), comparisons of a tag's reading with the model, and what an image's bytes are.
namespace kmr::tags {

inline TagLib::String utf8(std::string_view text) {
    return TagLib::String(std::string(text), TagLib::String::UTF8);
}
inline TagLib::String latin1(std::string_view text) {
    return TagLib::String(std::string(text), TagLib::String::Latin1);
}
inline std::string toUTF8(const TagLib::String &text) {
    return text.to8Bit(true);
}
inline foundation::Data toData(const TagLib::ByteVector &bytes) {
    return foundation::Data(bytes.data(), bytes.size());
}
inline TagLib::ByteVector toByteVector(const foundation::Data &data) {
    return TagLib::ByteVector(reinterpret_cast<const char *>(data.bytes()), static_cast<unsigned int>(data.size()));
}

// ID3v2's number rule: the whole text (after leading white space, with an optional sign) is a
// base-10 integer within the signed 32-bit range; otherwise nothing.
std::optional<std::int32_t> wholeInteger(std::string_view text);

// The integer rule of the Xiph and APE readers: leading white space, an optional sign and the
// digits after it; reading stops at the first other character. Nothing when no digit follows.
std::optional<std::int64_t> leadingInteger(std::string_view text);

// The decimal rule: leading white space, then the longest decimal floating-point number (sign,
// digits, fraction, exponent); what follows (" dB") is ignored. Nothing when the text does not begin
// with a number.
std::optional<double> leadingDecimal(std::string_view text);

// The boolean rule: after white space, a sign and zeros, true when "Y", "y", "T", "t" or a digit 1-9
// follows.
bool leadingBoolean(std::string_view text);

// A number and its total, from "5/12", "/12", "5/" or "5": the first "/" splits the text, and each
// part is converted on its own (a part that does not convert sets nothing); without "/" the whole
// text is the number; an empty text gives nothing.
struct NumberPair {
    std::optional<std::int64_t> number;
    std::optional<std::int64_t> total;
};
template <typename Convert>
NumberPair numberPair(std::string_view text, Convert convert) {
    NumberPair pair;
    if (text.empty())
        return pair;
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        pair.number = convert(text);
        return pair;
    }
    pair.number = convert(text.substr(0, slash));
    pair.total = convert(text.substr(slash + 1));
    return pair;
}

// The decimal text of a number; a double is written in its shortest form. Nothing for no number.
std::optional<std::string> decimalText(const foundation::Value &value);

// "number/total", "number" or "/total"; nothing when both are absent.
std::optional<std::string> numberPairText(const std::optional<foundation::Value> &number,
                                          const std::optional<foundation::Value> &total);

// A fixed-point text with the given decimals, with a "+" before non-negative values when asked:
// printf's "%+2.2f" is fixed(value, 2, true).
std::string fixed(double value, int precision, bool sign = false);

// The ReplayGain texts: gains "%+2.2f dB" (MP4: "%2.2f dB"), peaks "%1.8f", reference loudness
// "%2.1f dB".
enum class DecimalFormat { signedGain, gain, peak, referenceLoudness };
std::string formatDecimal(double value, DecimalFormat format);

// The value of a key, null when absent.
foundation::Value valueOf(const KMRAudioMetadata &metadata, std::string_view key);

// Whether the tag's own reading and the model agree on the key(s): a writer leaves what stands in the
// tag for such keys exactly as it is.
bool same(const KMRAudioMetadata &reading, const KMRAudioMetadata &model, std::string_view key);
bool same(const KMRAudioMetadata &reading, const KMRAudioMetadata &model, std::string_view key,
          std::string_view otherKey);

// What the image facility makes of a picture's bytes. opens is false only for empty bytes; an
// unrecognised format has no type, MIME type or dimensions.
struct ImageInfo {
    bool opens = false;
    std::optional<std::string> typeIdentifier;
    std::optional<std::string> mimeType;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<std::int64_t> depth;
};
ImageInfo imageInfo(const foundation::Data &bytes);

// Case-insensitive equality of ASCII names.
bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

} // namespace kmr::tags
