/*
 * Switches the FLAC encoder to libFLAC's Ogg layer: initialisation adds a read callback over the
 * output target and a random stream serial number, while the write, seek, tell and metadata
 * callbacks remain the FLAC encoder's own.
 */
#include "engine/encoding/flac/KMROggFLACEncoder.h"

#include "platform/foundation/Assertion.h"

#include <cstdint>
#include <random>

namespace {

// libFLAC's Ogg layer reads back the pages it wrote when it finishes the stream.
FLAC__StreamEncoderReadStatus readCallback(const FLAC__StreamEncoder *, FLAC__byte buffer[], size_t *bytes,
                                           void *clientData) noexcept {
    NSParameterAssert(clientData != nullptr);
    try {
        KMROutputTarget &target = *static_cast<KMROggFLACEncoder *>(clientData)->outputTarget();
        std::int64_t bytesRead = 0;
        if (!target.readBytes(buffer, static_cast<std::int64_t>(*bytes), &bytesRead)) {
            *bytes = 0;
            return FLAC__STREAM_ENCODER_READ_STATUS_ABORT;
        }
        *bytes = static_cast<size_t>(bytesRead);
        // A failed read aborts with no bytes; an empty read counts as the end only when the target
        // says so, otherwise libFLAC continues.
        if (bytesRead == 0 && target.atEOF())
            return FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
        return FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE;
    } catch (...) {
        *bytes = 0;
        return FLAC__STREAM_ENCODER_READ_STATUS_ABORT;
    }
}

} // namespace

bool KMROggFLACEncoder::initializeFLACStreamEncoder(FLAC__StreamEncoder *encoder, foundation::NSErrorPtr *error) {
    NSParameterAssert(encoder != nullptr);
    // Must precede the init call; the unsigned random draw is reinterpreted as a signed serial.
    FLAC__stream_encoder_set_ogg_serial_number(encoder, static_cast<std::int32_t>(std::random_device()()));
    return initialized(FLAC__stream_encoder_init_ogg_stream(encoder, &readCallback, &writeCallback, &seekCallback,
                                                            &tellCallback, &metadataCallback, this),
                       "FLAC__stream_encoder_init_ogg_stream", encoder, error);
}
