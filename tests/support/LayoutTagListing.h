#pragma once

// What a description prints for every channel-layout tag, held as the digest of one listing: the tests of
// the descriptions compare it with the digest of what they printed when it was checked by hand, so that a
// change to the one table of layouts that they all read cannot change a tag's text unnoticed.

#include "platform/commoncrypto/CommonDigest.h"
#include "platform/coreaudio/AudioChannelLayout.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

// Every tag numbered 0 to 255 with 0 to 31 channels (each named tag, the same numbers with other channel
// counts, the kinds named by their number), and tags of the reserved and unknown ranges.
inline std::vector<AudioChannelLayoutTag> LayoutTagsToList() {
    std::vector<AudioChannelLayoutTag> tags;
    for (AudioChannelLayoutTag number = 0; number < 256; ++number) {
        for (AudioChannelLayoutTag count = 0; count < 32; ++count)
            tags.push_back((number << 16) | count);
    }
    for (AudioChannelLayoutTag tag : {0xEFFFFFFFU, 0xF0000000U, 0xF0000001U, 0xFFFEFFFFU, 0xFFFF0000U, 0xFFFF0002U})
        tags.push_back(tag);
    return tags;
}

// One line per tag, "<tag in hex>\t<what describe printed>"; the lines for which `show` holds are kept in
// `shown`, for a failure's message.
inline std::string LayoutTagListing(const std::function<std::string(AudioChannelLayoutTag)> &describe,
                                    const std::function<bool(const std::string &)> &show, std::string *shown) {
    std::string listing;
    for (AudioChannelLayoutTag tag : LayoutTagsToList()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", tag);
        const std::string line = std::string(hex) + "\t" + describe(tag) + "\n";
        listing += line;
        if (show(line))
            *shown += line;
    }
    return listing;
}

inline std::string MD5Hex(const std::string &text) {
    unsigned char digest[CC_MD5_DIGEST_LENGTH];
    CC_MD5_CTX context;
    if (CC_MD5_Init(&context) != 1 || CC_MD5_Update(&context, text.data(), static_cast<CC_LONG>(text.size())) != 1 ||
        CC_MD5_Final(digest, &context) != 1)
        return "no digest";
    std::string hex;
    for (unsigned char byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

} // namespace test_support
