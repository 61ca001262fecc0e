#pragma once

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <memory>

namespace kmr::flac {

struct StreamEncoderDeleter {
    // Deleting finishes the encoder first when it is still initialised.
    void operator()(FLAC__StreamEncoder *encoder) const noexcept { FLAC__stream_encoder_delete(encoder); }
};

// Owns one libFLAC stream encoder.
using StreamEncoderPtr = std::unique_ptr<FLAC__StreamEncoder, StreamEncoderDeleter>;

struct MetadataDeleter {
    void operator()(FLAC__StreamMetadata *metadata) const noexcept { FLAC__metadata_object_delete(metadata); }
};

// Owns one metadata block.
using MetadataPtr = std::unique_ptr<FLAC__StreamMetadata, MetadataDeleter>;

// libFLAC's text for the encoder's state, resolved through the verify decoder and the Ogg layer.
inline const char *resolvedStateString(const FLAC__StreamEncoder *encoder) noexcept {
    return FLAC__stream_encoder_get_resolved_state_string(encoder);
}

} // namespace kmr::flac
