/*
 * Checks stringWithFormat, a printf-style formatter that picks each conversion from the C++ type
 * of the argument, not from the specifier alone. %@ prints objects through their description. It
 * also prints smart and raw pointers, optionals, exceptions and errors, and shows null as (null).
 * {public} annotations are accepted and dropped. Missing or mismatched arguments still produce
 * text, and field widths have an upper bound.
 */
#include "platform/foundation/NSError.h"
#include "platform/foundation/StringFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

using foundation::stringWithFormat;

namespace {

// Has a description method, so %@ can print it by value, through shared_ptr and through a raw
// pointer.
struct Described {
    std::string description() const { return "<Described>"; }
};

// A scoped enum with an integer underlying type; %d prints its number, 2.
enum class Kind : std::uint8_t { second = 2 };

} // namespace

TEST(StringFormat, ConversionsFollowTheArgumentTypes) {
    const char *nullText = nullptr;
    std::shared_ptr<Described> nullObject;
    auto object = std::make_shared<Described>();
    std::int32_t minusOne = -1;
    // Formatted with %d, this still prints 4294967295 and not -1, because the argument's unsigned
    // type decides the sign. Likewise %x of an int8_t -1 gives two digits, not eight.
    std::uint32_t largeUnsigned = 0xFFFFFFFFu;
    std::optional<std::string> nothing;

    struct Case {
        std::string actual;
        std::string expected;
    };
    // Each case is formatted when the array is built, and the loop only compares. In the last
    // case, precision 3 applied to four bytes yields two, so the cut never splits a multi-byte
    // UTF-8 sequence.
    const Case cases[] = {
        {stringWithFormat("100%% sure"), "100% sure"},
        {stringWithFormat("%d %i %ld %lld %zu", 1, -2, 3L, -4LL, std::size_t{5}), "1 -2 3 -4 5"},
        {stringWithFormat("%u %llu", largeUnsigned, UINT64_MAX), "4294967295 18446744073709551615"},
        {stringWithFormat("%d", largeUnsigned), "4294967295"},
        {stringWithFormat("%x %X %#x %.02x", minusOne, 255, 255, 7), "ffffffff FF 0xff 07"},
        {stringWithFormat("%x", std::int8_t{-1}), "ff"},
        {stringWithFormat("%.2d|%5d|%-5d|%+d|%05d", 7, 42, 42, 3, -42), "07|   42|42   |+3|-0042"},
        {stringWithFormat("%f %g %.2f %+2.2f %1.8f %e", 1.5, 0.25, 3.14159, 2.0, 0.5, 1000.0),
         "1.500000 0.25 3.14 +2.00 0.50000000 1.000000e+03"},
        {stringWithFormat("%g Hz", 44100.0), "44100 Hz"},
        {stringWithFormat("%s and %{public}s", "text", std::string("string")), "text and string"},
        {stringWithFormat("'%{public}.4s'", "lpcmXYZ"), "'lpcm'"},
        {stringWithFormat("[%6s|%-6s]", "ab", "cd"), "[    ab|cd    ]"},
        {stringWithFormat("%s %@ %@", nullText, nullObject, nothing), "(null) (null) (null)"},
        {stringWithFormat("%@ %{public}@ %@", Described{}, object, object.get()),
         "<Described> <Described> <Described>"},
        {stringWithFormat("%@ %@ %@", 42, 2.5, true), "42 2.5 1"},
        {stringWithFormat("%c%c", 'o', 'k'), "ok"},
        {stringWithFormat("%d", Kind::second), "2"},
        {stringWithFormat("%*d|%.*f", 4, 7, 1, 2.25), "   7|2.2"},
        {stringWithFormat("%p", reinterpret_cast<const void *>(0x1234)), "0x1234"},
        {stringWithFormat("%{public}@", std::runtime_error("boom")), "boom"},
        {stringWithFormat("%@", std::make_exception_ptr(std::logic_error("thrown"))), "thrown"},
        {stringWithFormat("%.3s", "\xC3\xA9\xC3\xA9"), "\xC3\xA9"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(StringFormat, MismatchedArgumentsNeverCrash) {
    EXPECT_EQ(stringWithFormat("%d and %{public}@", 1), "1 and <missing>");
    // When the specifier and the argument disagree, the argument's type wins: a number given for
    // %s prints as a number, and text given for %d prints as text.
    EXPECT_EQ(stringWithFormat("%s", 12), "12");
    EXPECT_EQ(stringWithFormat("%d", "text"), "text");
    EXPECT_EQ(stringWithFormat("only", 1, 2), "only");
    // An unknown conversion and a trailing lone % are copied into the output as written, and they
    // consume no argument.
    EXPECT_EQ(stringWithFormat("%k %", 1), "%k %");
    EXPECT_EQ(stringWithFormat("%99999999d", 1).size(), 4096u) << "widths are bounded";
}

TEST(StringFormat, ErrorsPrintTheirDescription) {
    // The description carries the domain, the code and the system's message for that code, and it
    // is inserted whole.
    auto error = foundation::NSError::make(foundation::NSPOSIXErrorDomain, 2);
    EXPECT_EQ(stringWithFormat("Error opening file: %{public}@", error),
              "Error opening file: Error Domain=NSPOSIXErrorDomain Code=2 \"The operation couldn\u2019t be completed. "
              "No such file or directory\"");
    EXPECT_EQ(stringWithFormat("%@", foundation::NSErrorPtr()), "(null)");
}
