/*
 * Checks the value types that name Core Audio properties: the conversion between four-character
 * text and 32-bit codes, how a PropertyAddress prints, hashes and matches with wildcards, how
 * literals and named constants of scope, element and selector agree, and how PropertyQualifier and
 * the typed AudioObjectSelector describe themselves. Each test is either table-driven or a short
 * run of expectations, with no fixture or shared state.
 */
#include "hardware/AudioDevice.h"
#include "hardware/AudioObjectSelector.h"
#include "hardware/FourCC.h"
#include "hardware/PropertyAddress.h"
#include "hardware/PropertyQualifier.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace halvoria;

// The text is read as Unicode scalars and each one gives only its low byte, with the first scalar
// highest. So "ab" gives 0x6162, text shorter than four characters fills the low bytes, and a
// fifth scalar, as in "globe", is dropped.
TEST(FourCC, TextToCodeTakesTheLowByteOfAtMostFourScalars) {
    struct Case {
        const char *text;
        UInt32 code;
    };
    const Case cases[] = {
        {"", 0},
        {"glob", 0x676c6f62},
        {"globe", 0x676c6f62},
        {"ab", 0x6162},
        {"\u0141bc", 0x416263}, // Ł is U+0141
        {"\U0001F600x", 0x78},  // the low byte of U+1F600 is 0
        {"\xFF"
         "abc",
         0xFD616263}, // an invalid byte reads as U+FFFD
    };
    for (const auto &c : cases)
        EXPECT_EQ(fourCC(std::string_view(c.text)), c.code) << c.text;
}

// A code is read from its high byte down and a zero byte ends the text. So 0x67006f62 keeps only
// "g", and 0x00616263 is empty even though its low bytes are not zero. Bytes that are not valid
// UTF-8 each become U+FFFD.
TEST(FourCC, CodeToTextStopsAtTheFirstZeroByteAndRepairsInvalidBytes) {
    struct Case {
        UInt32 code;
        const char *text;
    };
    const Case cases[] = {
        {0x676c6f62, "glob"},
        {0, ""},
        {0x67006f62, "g"},
        {0x2a2a2a2a, "****"},
        {0x80ffffff, "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {0xc582616d, "\u0142am"}, // bytes that form valid UTF-8 stay together
        {0x00616263, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fourCC(c.code), c.text) << std::hex << c.code;
}

// Selector and scope print quoted as four characters unless they are the wildcard or have a name
// such as output. The element prints as a number, main or wildcard. The fourth case passes
// 4294967295U, which prints as wildcard just like the named constant.
TEST(PropertyAddress, DescribesItsPartsAsTheLogsPrintThem) {
    struct Case {
        PropertyAddress address;
        const char *description;
    };
    const Case cases[] = {
        {PropertyAddress("vol ", PropertyScope::output, 1), "('vol ', output, 1)"},
        {PropertyAddress("nsrt"), "('nsrt', global, main)"},
        {PropertyAddress(PropertySelector::wildcard, PropertyScope::wildcard, PropertyElement::wildcard),
         "(wildcard, wildcard, wildcard)"},
        {PropertyAddress("****", "abcd", 4294967295U), "(wildcard, 'abcd', wildcard)"},
        {PropertyAddress("lnam", PropertyScope::input, PropertyElement::main), "('lnam', input, main)"},
        {PropertyAddress("lnam", PropertyScope::playThrough, 2), "('lnam', playthrough, 2)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.address.description(), c.description);
}

// matches is symmetric and lets a wildcard field on either side equal anything. == compares raw
// fields, so the wildcard-scope and input-scope addresses match but are not equal.
TEST(PropertyAddress, WildcardsMatchWhereEqualityDoesNot) {
    const PropertyAddress anyScope("nsrt", PropertyScope::wildcard, 0);
    const PropertyAddress inputScope("nsrt", PropertyScope::input, 0);
    EXPECT_TRUE(matches(anyScope, inputScope));
    EXPECT_TRUE(matches(inputScope, anyScope));
    EXPECT_FALSE(anyScope == inputScope);

    EXPECT_TRUE(matches(PropertyAddress("****", "outp", 2), PropertyAddress("volm", "outp", 2)));
    EXPECT_TRUE(
        matches(PropertyAddress("volm", "outp", PropertyElement::wildcard), PropertyAddress("volm", "outp", 2)));
    EXPECT_FALSE(matches(PropertyAddress("volm", "outp", 1), PropertyAddress("volm", "outp", 2)));
    EXPECT_FALSE(matches(PropertyAddress("volm", "inpt", 1), PropertyAddress("volm", "outp", 1)));
    EXPECT_FALSE(matches(PropertyAddress("mute", "outp", 1), PropertyAddress("volm", "outp", 1)));

    // Addresses are hashed by all three fields, wildcards being keys of their own.
    const std::unordered_set<PropertyAddress> keys{anyScope, inputScope, PropertyAddress("nsrt", "inpt", 1),
                                                   PropertyAddress("nsrt", "inpt", 0)};
    // Four inserts give three keys. Only the input-scope address with element 0 and the one built
    // from the "inpt" literal with element 0 coincide, and the expected size relies on that.
    EXPECT_EQ(keys.size(), 3U);
}

TEST(PropertyAddress, LiteralsAndNamedConstantsAgree) {
    EXPECT_EQ(PropertyElement::master, PropertyElement::main);
    EXPECT_EQ(PropertyScope("****"), PropertyScope::wildcard);
    EXPECT_EQ(PropertyScope(0x676c6f62), PropertyScope::global);
    EXPECT_EQ(PropertySelector("nsrt").rawValue, 0x6e737274U);
    EXPECT_EQ(PropertyElement("abcd").rawValue, 0x61626364U);
    // The platform struct converts field by field in the order selector, scope, element. The
    // static_assert holds the type to three 32-bit fields with nothing more.
    EXPECT_EQ(PropertyAddress(AudioObjectPropertyAddress{1, 2, 3}), PropertyAddress(1U, 2U, 3U));
    static_assert(sizeof(PropertyAddress) == 12);
}

TEST(PropertyQualifier, DescribesItsPointerAndSize) {
    const UInt32 classes[2] = {};
    // Built from a pointer to an array, the qualifier takes the array's size: two 32-bit values
    // give 8 bytes. The description prints the pointer as sixteen zero-padded hex digits.
    const PropertyQualifier typed(&classes);
    EXPECT_EQ(typed.size, 8U);
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "0x%016zx", reinterpret_cast<std::uintptr_t>(&classes));
    EXPECT_EQ(typed.description(), "<PropertyQualifier: " + std::string(pointer) + ", 8 bytes>");
    EXPECT_EQ(PropertyQualifier(nullptr, 0).description(), "<PropertyQualifier: 0x0000000000000000, 0 bytes>");
}

TEST(AudioObjectSelector, DescribesItselfWithItsClassMetatype) {
    // The description names the template's class argument followed by .Type, then the code in
    // quotes.
    EXPECT_EQ(AudioObjectSelector<AudioDevice>("nsrt").description(), "AudioDevice.Type: 'nsrt'");
    EXPECT_EQ(AudioObject::Selector::wildcard.description(), "AudioObject.Type: '****'");
    // A selector of the base object serves its subclasses.
    const AudioObjectSelector<AudioDevice> name = AudioObject::Selector::name;
    // The base selector converts to AudioDevice's selector and keeps its code, so it equals one
    // built from the "lnam" literal.
    EXPECT_EQ(name, AudioObjectSelector<AudioDevice>("lnam"));
}
