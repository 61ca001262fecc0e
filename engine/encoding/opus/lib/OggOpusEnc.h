#pragma once

#include <opusenc.h>

#include <memory>

namespace kmr::opus {

struct ogg_opus_enc_deleter {
    void operator()(OggOpusEnc *enc) const noexcept { ope_encoder_destroy(enc); }
};

// Owns one libopusenc encoder.
using OggOpusEncPtr = std::unique_ptr<OggOpusEnc, ogg_opus_enc_deleter>;

struct ogg_opus_comments_deleter {
    void operator()(OggOpusComments *comments) const noexcept { ope_comments_destroy(comments); }
};

// Owns one libopusenc comment set.
using OggOpusCommentsPtr = std::unique_ptr<OggOpusComments, ogg_opus_comments_deleter>;

} // namespace kmr::opus
