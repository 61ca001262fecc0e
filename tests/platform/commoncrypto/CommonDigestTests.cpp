/*
 * Checks the MD5 digest calls. A message fed to Update in two pieces (20 + 23 bytes) hashes to its
 * known digest, and a second Init restarts the same context, so Final right after it yields the
 * digest of no input at all.
 */
#include "platform/commoncrypto/CommonDigest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Writes each digest byte as two lowercase hex digits; snprintf needs the third byte of the array
// for the terminator.
std::string Hex(const unsigned char *digest) {
    std::string text;
    char byte[3];
    for (unsigned i = 0; i < CC_MD5_DIGEST_LENGTH; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", digest[i]);
        text += byte;
    }
    return text;
}

TEST(CommonDigest, MD5OfPiecesEqualsTheKnownDigestAndRestartsAfterInit) {
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5_CTX context;
    EXPECT_EQ(CC_MD5_Update(&context, "a", 1), 0) << "a digest that was never started";
    ASSERT_EQ(CC_MD5_Init(&context), 1);
    ASSERT_EQ(CC_MD5_Update(&context, "The quick brown fox ", 20), 1);
    ASSERT_EQ(CC_MD5_Update(&context, "jumps over the lazy dog", 23), 1);
    ASSERT_EQ(CC_MD5_Final(digest, &context), 1);
    EXPECT_EQ(Hex(digest), "9e107d9d372bb6826bd81d3542a419d6");

    ASSERT_EQ(CC_MD5_Init(&context), 1);
    ASSERT_EQ(CC_MD5_Final(digest, &context), 1);
    EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

} // namespace
