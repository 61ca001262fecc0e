/*
 * Adapts the FLAC decoder to Ogg: detection tests a KMROggFLACDetectionSize-byte header with
 * isOggFLACHeader, and initialisation reuses the base path with libFLAC's Ogg init function,
 * labelling failures "Ogg FLAC".
 */
#include "engine/decoding/flac/KMROggFLACDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"

bool KMROggFLACDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                        foundation::NSErrorPtr *error) {
    return kmr::testHeader(inputSource, KMROggFLACDetectionSize, false, &isOggFLACHeader, formatIsSupported, error);
}

bool KMROggFLACDecoder::initializeFLACStreamDecoder(FLAC__StreamDecoder *decoder, foundation::NSErrorPtr *error) {
    return initializeWith(decoder, &FLAC__stream_decoder_init_ogg_stream, "FLAC__stream_decoder_init_ogg_stream",
                          "Ogg FLAC", error);
}
