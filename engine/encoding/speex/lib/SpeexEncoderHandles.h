#pragma once

#include <speex/speex.h>
#include <speex/speex_header.h>
#include <speex/speex_preprocess.h>

#include <memory>

// The encoder's owners, beside the decoder's (engine/decoding/speex/lib/SpeexHandles.h). Each is
// empty until its object is made, and releases only what exists.
namespace kmr::speex {

struct SpeexEncoderDeleter {
    void operator()(void *state) const noexcept { speex_encoder_destroy(state); }
};
// An encoder state of speex_encoder_init.
using SpeexEncoderPtr = std::unique_ptr<void, SpeexEncoderDeleter>;

struct SpeexPreprocessStateDeleter {
    void operator()(SpeexPreprocessState *state) const noexcept { speex_preprocess_state_destroy(state); }
};
// SpeexDSP's preprocessor (denoising, automatic gain control).
using SpeexPreprocessStatePtr = std::unique_ptr<SpeexPreprocessState, SpeexPreprocessStateDeleter>;

struct SpeexHeaderPacketDeleter {
    void operator()(char *packet) const noexcept { speex_header_free(packet); }
};
// The identification header's packet bytes of speex_header_to_packet.
using SpeexHeaderPacketPtr = std::unique_ptr<char, SpeexHeaderPacketDeleter>;

// Owns libspeex's bit packer, whose buffer the library allocates at init.
class SpeexBitPacker {
public:
    SpeexBitPacker() = default;
    ~SpeexBitPacker() { destroy(); }
    SpeexBitPacker(const SpeexBitPacker &) = delete;
    SpeexBitPacker &operator=(const SpeexBitPacker &) = delete;

    void init() noexcept {
        destroy();
        speex_bits_init(&bits_);
        initialised_ = true;
    }

    // Releases the buffer and zeroes the packer.
    void destroy() noexcept {
        if (initialised_)
            speex_bits_destroy(&bits_);
        bits_ = SpeexBits{};
        initialised_ = false;
    }

    SpeexBits *get() noexcept { return &bits_; }

private:
    SpeexBits bits_{};
    bool initialised_ = false;
};

} // namespace kmr::speex
