/*
 * Tests UUID. fromString accepts only the 36-character hyphenated hex form, in any letter case.
 * uuidString prints uppercase and lowercaseString lowercase, and bytes() holds the 16 bytes in the
 * order they appear in the text. A default-constructed UUID is a random version 4 value.
 */
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

using foundation::UUID;

TEST(UUID, ParsesEitherCaseAndPrintsCanonicalForms) {
    auto upper = UUID::fromString("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    auto lower = UUID::fromString("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    auto mixed = UUID::fromString("0f1E2d3C-4b5A-6978-8796-a5B4c3D2e1F0");
    ASSERT_TRUE(upper && lower && mixed);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(*upper, *mixed);
    EXPECT_EQ(upper->uuidString(), "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    EXPECT_EQ(upper->lowercaseString(), "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    EXPECT_EQ(upper->bytes()[0], 0x0F);
    EXPECT_EQ(upper->bytes()[15], 0xF0);
}

TEST(UUID, RejectsMalformedText) {
    for (const char *text : {
             "",
             "0f1e2d3c4b5a69788796a5b4c3d2e1f0",       // no hyphens
             "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}", // braces
             " 0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",  // leading space
             "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f",    // short
             "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f00",  // long
             "0f1e2d3c4-b5a-6978-8796-a5b4c3d2e1f0",   // misplaced hyphen
             "0g1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0",   // not hexadecimal
             "0f1e2d3c-4b5a-6978-8796+a5b4c3d2e1f0",   // other separator
         }) {
        EXPECT_FALSE(UUID::fromString(text)) << text;
    }
    // The explicit length keeps the NUL as the 36th character, so it must be refused as a non-hex
    // digit rather than accepted as the end of a shorter string.
    EXPECT_FALSE(UUID::fromString(std::string_view("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f\0", 36)));
}

TEST(UUID, RandomUUIDsAreVersion4AndRoundTrip) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID uuid;
        // The version is the high nibble of byte 6, and the variant is the top two bits of byte 8,
        // which must be 10.
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
        EXPECT_EQ(UUID::fromString(uuid.uuidString()), uuid);
        EXPECT_EQ(UUID::fromString(uuid.lowercaseString()), uuid);
        // A thousand draws with no repeat.
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}
