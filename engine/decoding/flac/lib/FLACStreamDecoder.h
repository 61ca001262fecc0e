#pragma once

#include <FLAC/stream_decoder.h>

#include <memory>

namespace kmr::flac {

struct StreamDecoderDeleter {
    // Deleting finishes the decoder first when it is still initialised.
    void operator()(FLAC__StreamDecoder *decoder) const noexcept { FLAC__stream_decoder_delete(decoder); }
};

// Owns one libFLAC stream decoder.
using StreamDecoderPtr = std::unique_ptr<FLAC__StreamDecoder, StreamDecoderDeleter>;

// A new stream decoder; null when libFLAC cannot allocate one.
inline StreamDecoderPtr makeStreamDecoder() noexcept {
    return StreamDecoderPtr(FLAC__stream_decoder_new());
}

// libFLAC's text for the decoder's state, resolved through the Ogg layer when there is one.
inline const char *resolvedStateString(const FLAC__StreamDecoder *decoder) noexcept {
    return FLAC__stream_decoder_get_resolved_state_string(decoder);
}

} // namespace kmr::flac
