/*
 * Backs the MD5 calls with libavutil. Init allocates the context once and resets it; Update and
 * Final refuse a context that Init never filled.
 */
#include "platform/commoncrypto/CommonDigest.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/md5.h>
}

void CC_MD5_CTX::Deleter::operator()(AVMD5 *md5) const noexcept {
    av_free(md5);
}

int CC_MD5_Init(CC_MD5_CTX *c) {
    // A restart keeps the existing allocation.
    if (!c->md5)
        c->md5.reset(av_md5_alloc());
    if (!c->md5)
        return 0;
    av_md5_init(c->md5.get());
    return 1;
}

int CC_MD5_Update(CC_MD5_CTX *c, const void *data, CC_LONG len) {
    if (!c->md5)
        return 0;
    av_md5_update(c->md5.get(), static_cast<const std::uint8_t *>(data), len);
    return 1;
}

int CC_MD5_Final(unsigned char *md, CC_MD5_CTX *c) {
    if (!c->md5)
        return 0;
    av_md5_final(c->md5.get(), md);
    return 1;
}
