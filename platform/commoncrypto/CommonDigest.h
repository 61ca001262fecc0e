#pragma once

#include <cstdint>
#include <memory>

// The message digests of the system's cryptographic library, over FFmpeg's libavutil. Only MD5,
// which the WavPack encoder stores in its files.

struct AVMD5;

inline constexpr unsigned CC_MD5_DIGEST_LENGTH = 16;

using CC_LONG = std::uint32_t;

// The running state of one MD5 digest: empty until CC_MD5_Init, released with the object.
struct CC_MD5_CTX {
    struct Deleter {
        void operator()(AVMD5 *md5) const noexcept;
    };
    std::unique_ptr<AVMD5, Deleter> md5;
};

// Each answers 1 on success, 0 on failure: CC_MD5_Init when memory cannot be had, the others when
// the digest was never started.

// Starts (or restarts) a digest.
int CC_MD5_Init(CC_MD5_CTX *c);
// Adds len bytes.
int CC_MD5_Update(CC_MD5_CTX *c, const void *data, CC_LONG len);
// Writes the CC_MD5_DIGEST_LENGTH bytes of the digest to md; the digest must be started again
// before further use.
int CC_MD5_Final(unsigned char *md, CC_MD5_CTX *c);
