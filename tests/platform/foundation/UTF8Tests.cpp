#include "platform/foundation/UTF8.h"

#include <gtest/gtest.h>

using foundation::decodeUTF8Scalar;
using foundation::repairingUTF8;

TEST(UTF8, EachMaximalInvalidSubpartBecomesOneReplacementCharacter) {
    struct Case {
        std::string_view bytes;
        std::string_view repaired;
    };
    const Case cases[] = {
        {"plain ASCII text longer than a word", "plain ASCII text longer than a word"},
        {"\u00e9t\u00e9 \U0001F600", "\u00e9t\u00e9 \U0001F600"},
        {"\x80", "\uFFFD"},
        {"a\xE2\x82", "a\uFFFD"}, // a sequence cut short is one subpart
        {"\xE2\x82\x41", "\uFFFD"
                         "A"},                            // ... and so is one broken off by ASCII
        {"\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},           // an overlong form has no valid prefix
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},           // nor has a surrogate
        {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"}, // nor a scalar above U+10FFFF
        {"\xEF\xBF\xBD", "\uFFFD"},                       // a replacement character stays one
        {std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(repairingUTF8(c.bytes), c.repaired);
}

TEST(UTF8, DecodesScalarsWithTheirLengths) {
    constexpr std::string_view text = "A\u0141\u20AC\U0001F600\xC3";
    static_assert(decodeUTF8Scalar(text, 1).scalar == U'\u0141');
    const char32_t scalars[] = {U'A', U'\u0141', U'\u20AC', U'\U0001F600', U'\uFFFD'};
    const std::size_t lengths[] = {1, 2, 3, 4, 1};
    std::size_t position = 0;
    for (int i = 0; i < 5; ++i) {
        const auto decoded = decodeUTF8Scalar(text, position);
        EXPECT_EQ(decoded.scalar, scalars[i]);
        EXPECT_EQ(decoded.length, lengths[i]);
        position += decoded.length;
    }
    EXPECT_EQ(position, text.size());
}
