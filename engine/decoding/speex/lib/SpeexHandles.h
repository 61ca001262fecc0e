#pragma once

#include <speex/speex.h>
#include <speex/speex_header.h>
#include <speex/speex_stereo.h>

#include <memory>

namespace kmr::speex {

struct SpeexHeaderDeleter {
    void operator()(SpeexHeader *header) const noexcept { speex_header_free(header); }
};
// A parsed identification header.
using SpeexHeaderPtr = std::unique_ptr<SpeexHeader, SpeexHeaderDeleter>;

struct SpeexDecoderDeleter {
    void operator()(void *state) const noexcept { speex_decoder_destroy(state); }
};
// A decoder state of speex_decoder_init.
using SpeexDecoderPtr = std::unique_ptr<void, SpeexDecoderDeleter>;

struct SpeexStereoStateDeleter {
    void operator()(SpeexStereoState *state) const noexcept { speex_stereo_state_destroy(state); }
};
using SpeexStereoStatePtr = std::unique_ptr<SpeexStereoState, SpeexStereoStateDeleter>;

// Owns libspeex's bit reader, which holds a buffer of its own once initialised.
class SpeexBitReader {
public:
    SpeexBitReader() noexcept { speex_bits_init(&bits_); }
    ~SpeexBitReader() { speex_bits_destroy(&bits_); }
    SpeexBitReader(const SpeexBitReader &) = delete;
    SpeexBitReader &operator=(const SpeexBitReader &) = delete;

    SpeexBits *get() noexcept { return &bits_; }

private:
    SpeexBits bits_{};
};

} // namespace kmr::speex
