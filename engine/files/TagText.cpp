/*
 * Converts between tag texts and numbers for the tag mappings, without the locale. The integer and
 * decimal parsers share a front (white space, one optional sign, then a digit, or for decimals a
 * period) and differ in what they accept after it. The writers produce shortest or fixed decimal
 * text. Comparison helpers read keys from two metadata objects, and imageInfo asks the image
 * facility what a picture's bytes are.
 */
#include "engine/files/TagText.h"

#include "platform/imageio/CGImageSource.h"
#include "platform/imageio/UTType.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace kmr::tags {

namespace {

// These are the six C-locale white-space characters, tested directly so that no locale can change
// the result.
bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

std::string_view skipSpace(std::string_view text) noexcept {
    std::size_t index = 0;
    while (index < text.size() && isSpace(text[index]))
        ++index;
    return text.substr(index);
}

} // namespace

std::optional<std::int32_t> wholeInteger(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A second sign, as in "+-5", fails here, as does text that is only white space.
    if (text.empty() || !isDigit(text.front()))
        return std::nullopt;
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The whole rest must be digits: "42abc" and "4 2" give nothing, and a magnitude beyond int64
    // fails as well.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Checking after applying the sign lets "-2147483648" through while "2147483648" fails.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int64_t> leadingInteger(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !isDigit(text.front()))
        return std::nullopt;
    // The magnitude is unsigned so that int64's minimum fits: "-9223372036854775808" saturates to
    // exactly that value. The end pointer is ignored, so "12 dB" reads as 12.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // Beyond the range the value saturates, as strtoll's does.
    if (error == std::errc::result_out_of_range || magnitude > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    const std::int64_t value = static_cast<std::int64_t>(magnitude);
    // The magnitude is at most int64's maximum here, so the negation cannot overflow.
    return negative ? -value : value;
}

std::optional<double> leadingDecimal(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Digits or a period must come first: no "inf", "nan" or hexadecimal form.
    if (text.empty() || !(isDigit(text.front()) || text.front() == '.'))
        return std::nullopt;
    double value = 0;
    // "." alone gives invalid_argument; otherwise trailing text such as " dB" is left unread.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error == std::errc::invalid_argument)
        return std::nullopt;
    // Out of range: from_chars leaves the value alone; the text still names a number beyond a
    // double's reach (or below its smallest).
    if (error == std::errc::result_out_of_range) {
        // Example: "1e-400" has a '-' after the e and becomes 0.0, while "1e400" becomes infinity;
        // the sign is applied afterwards, so "-1e400" is minus infinity.
        std::size_t exponent = text.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && exponent + 1 < text.size() && text[exponent + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return negative ? -value : value;
}

bool leadingBoolean(std::string_view text) {
    text = skipSpace(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    // Zeros are skipped, so "007" reads as true from its 7, while "0" or "00" end empty and read
    // as false; "-1" is true because the sign is dropped.
    while (!text.empty() && text.front() == '0')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const char c = text.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<std::string> decimalText(const foundation::Value &value) {
    char buffer[64];
    std::to_chars_result result{};
    if (const auto boolean = value.asBool())
        return std::string(*boolean ? "1" : "0");
    if (value.type() == foundation::Value::Type::int64 || value.type() == foundation::Value::Type::uint64) {
        if (const auto integer = value.asInt64())
            result = std::to_chars(buffer, buffer + sizeof buffer, *integer);
        else
            result = std::to_chars(buffer, buffer + sizeof buffer, *value.asUInt64());
    } else if (const auto real = value.asDouble()) {
        // Without a format, to_chars writes the shortest text that reads back to the same double:
        // 0.1 gives "0.1".
        result = std::to_chars(buffer, buffer + sizeof buffer, *real);
    } else {
        return std::nullopt;
    }
    return std::string(buffer, result.ptr);
}

std::optional<std::string> numberPairText(const std::optional<foundation::Value> &number,
                                          const std::optional<foundation::Value> &total) {
    // Example: 5 and 12 give "5/12", only 12 gives "/12", and only 5 gives "5"; a value without
    // decimal text counts as absent.
    const std::optional<std::string> numberText = number ? decimalText(*number) : std::nullopt;
    const std::optional<std::string> totalText = total ? decimalText(*total) : std::nullopt;
    if (numberText && totalText)
        return *numberText + "/" + *totalText;
    if (numberText)
        return numberText;
    if (totalText)
        return "/" + *totalText;
    return std::nullopt;
}

std::string fixed(double value, int precision, bool sign) {
    char buffer[400];
    // Writing starts one byte in, so a '+' can go into buffer[0] without moving the digits.
    char *start = buffer + 1;
    const auto result = std::to_chars(start, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    // Negative zero and NaN get no '+': fixed(-0.0, 2, true) is "-0.00", and fixed(3.14159, 2,
    // true) is "+3.14".
    if (sign && !std::signbit(value) && !std::isnan(value)) {
        buffer[0] = '+';
        start = buffer;
    }
    return std::string(start, result.ptr);
}

std::string formatDecimal(double value, DecimalFormat format) {
    switch (format) {
    // Example: 6.5 gives "+6.50 dB" here but "6.50 dB" as a plain gain, and a peak of 0.5 gives
    // "0.50000000".
    case DecimalFormat::signedGain: return fixed(value, 2, true) + " dB";
    case DecimalFormat::gain: return fixed(value, 2) + " dB";
    case DecimalFormat::peak: return fixed(value, 8);
    case DecimalFormat::referenceLoudness: return fixed(value, 1) + " dB";
    }
    return {};
}

foundation::Value valueOf(const KMRAudioMetadata &metadata, std::string_view key) {
    // An absent key becomes a default-constructed Value, so absence is compared like any other
    // value.
    return metadata.objectForKey(key).value_or(foundation::Value());
}

bool same(const KMRAudioMetadata &reading, const KMRAudioMetadata &model, std::string_view key) {
    return kmr::metadataValuesEqual(valueOf(reading, key), valueOf(model, key));
}

bool same(const KMRAudioMetadata &reading, const KMRAudioMetadata &model, std::string_view key,
          std::string_view otherKey) {
    return same(reading, model, key) && same(reading, model, otherKey);
}

ImageInfo imageInfo(const foundation::Data &bytes) {
    ImageInfo info;
    // Only a failure to create the source leaves opens false, with every other field empty.
    const CGImageSourceRef source = CGImageSourceCreateWithData(bytes);
    if (!source)
        return info;
    info.opens = true;
    info.typeIdentifier = CGImageSourceGetType(source);
    if (info.typeIdentifier) {
        if (const auto type = UTType::typeWithIdentifier(*info.typeIdentifier))
            info.mimeType = type->preferredMIMEType();
    }
    // Only the first image's properties are read; a missing key leaves that field empty.
    if (const auto properties = CGImageSourceCopyPropertiesAtIndex(source, 0)) {
        auto integer = [&](const char *key) -> std::optional<std::int64_t> {
            const auto found = properties->find(key);
            return found == properties->end() ? std::nullopt : found->second.asInt64();
        };
        info.pixelWidth = integer(kCGImagePropertyPixelWidth);
        info.pixelHeight = integer(kCGImagePropertyPixelHeight);
        info.depth = integer(kCGImagePropertyDepth);
    }
    return info;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    // Only ASCII letters are folded; other bytes, including those of UTF-8 sequences, must match
    // exactly.
    for (std::size_t index = 0; index < a.size(); ++index) {
        char x = a[index], y = b[index];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace kmr::tags
