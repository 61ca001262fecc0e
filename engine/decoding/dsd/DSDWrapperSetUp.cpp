/*
 * Shared opening step for the DSD-to-PCM and DoP wrappers. openWrapper opens the wrapped packet
 * decoder if needed and refuses a processing format that is missing, not DSD, or at a rate the
 * set-up rejects. Only then does it build the wrapper's output format and a compressed buffer of
 * DSD packets. The WrapperSetUp supplies every per-wrapper choice, so both wrappers run the same
 * checks in the same order: open, format, rate, allocation.
 */
#include "engine/decoding/dsd/DSDWrapperSetUp.h"

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRDecoderRegistry.h"
#include "platform/coreaudio/KMRAudioFormat.h"

#include <cerrno>
#include <optional>
#include <string>

namespace kmr::dsd {

namespace {

constexpr std::int64_t kInvalidFormat = 1;

// The error names the file only when there is an input source; a null source gives no URL.
std::optional<foundation::URL> URLOf(const KMRInputSource *inputSource) {
    return inputSource ? inputSource->url() : std::nullopt;
}

} // namespace

bool openWrapper(KMRDSDDecoding &decoder, const WrapperSetUp &setUp,
                 std::shared_ptr<avfaudio::AVAudioFormat> &processingFormat,
                 std::shared_ptr<avfaudio::AVAudioCompressedBuffer> &buffer, foundation::NSErrorPtr *error) {
    // A decoder that is already open is used as it is, so calling this again does not reopen its
    // source.
    if (!decoder.isOpen() && !decoder.open(error))
        return false;

    const std::shared_ptr<avfaudio::AVAudioFormat> dsdFormat = decoder.processingFormat();
    // A missing format is refused the same way as a non-DSD one.
    if (!dsdFormat || dsdFormat->streamDescription()->mFormatID != KMRAudioFormatDSD) {
        if (error)
            *error = formatError(setUp.errorDomain, kInvalidFormat, URLOf(decoder.inputSource().get()),
                                 "The file \u201C%@\u201D is not a DSD file.", "The file is not a DSD file.",
                                 std::string(), setUp.notDSDSuggestion);
        return false;
    }
    if (!setUp.acceptsSampleRate(dsdFormat->sampleRate())) {
        log::audioDecoder().error(setUp.unsupportedRateMessage, dsdFormat->sampleRate());
        if (error)
            *error =
                formatError(setUp.errorDomain, kInvalidFormat, URLOf(decoder.inputSource().get()),
                            "The format of the file \u201C%@\u201D is not supported.",
                            "The format of the file is not supported.", std::string(), setUp.unsupportedRateSuggestion);
        return false;
    }

    processingFormat = setUp.makeProcessingFormat(dsdFormat);
    buffer = avfaudio::AVAudioCompressedBuffer::initWithFormat(dsdFormat, setUp.bufferPacketCapacity,
                                                               dsdFormat->channelCount());
    // Both are cleared together, so a caller never keeps an output format without its buffer, or a
    // buffer without its format.
    if (!processingFormat || !buffer) {
        log::audioDecoder().error(setUp.allocationFailureMessage);
        processingFormat.reset();
        buffer.reset();
        if (error)
            *error = foundation::posixError(ENOMEM);
        return false;
    }
    return true;
}

} // namespace kmr::dsd
