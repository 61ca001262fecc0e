#include "platform/foundation/StringEquivalence.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using foundation::canonicallyEquivalent;

TEST(StringEquivalence, CanonicallyEquivalentTextsAreEqual) {
    struct Case {
        std::string_view lhs;
        std::string_view rhs;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"Beyonc\xC3\xA9", "Beyonce\xCC\x81", true},      // precomposed é, e + combining acute
        {"\xE2\x84\xAA", "K", true},                      // KELVIN SIGN decomposes to K
        {"q\xCC\xA3\xCC\x87", "q\xCC\x87\xCC\xA3", true}, // combining marks in canonical order
        {"abc", "abc", true},
        {"", "", true},
        {"abc", "abd", false},
        {"e", "\xC3\xA9", false},
        {"\xEF\xAC\x81", "fi", false}, // the ligature is only compatibility-equivalent
        {"\xFF", "\xFE", false},       // invalid UTF-8 compares by its bytes
        {"e\xCC\x81\xFF", "\xC3\xA9\xFF", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lhs) + " / " + std::string(c.rhs));
        EXPECT_EQ(canonicallyEquivalent(c.lhs, c.rhs), c.equal);
        EXPECT_EQ(canonicallyEquivalent(c.rhs, c.lhs), c.equal);
    }
}
