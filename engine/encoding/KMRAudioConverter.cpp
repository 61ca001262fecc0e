/*
 * Ties a decoder to an encoder for one conversion run. The static convert functions build a
 * converter, run convert and release it, so the destructor's close shuts both ends. Building opens
 * the decoder, prepares and opens the encoder, then makes an AVAudioConverter between their
 * processing formats. convert pulls decoded frames through a DecoderPull into that converter in
 * 2048-frame buffers and encodes each output buffer until the stream ends.
 */
#include "engine/encoding/KMRAudioConverter.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/encoding/DecoderPull.h"
#include "engine/encoding/KMRAudioEncoder.h"
#include "platform/foundation/Assertion.h"
#include "platform/log/Logger.h"

namespace {

// Registers this domain's code descriptions during static initialization; the comma expression
// turns the call into a bool so it can initialize a constant.
[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRAudioConverterErrorDomain,
                                   {
                                       {0, "The requested audio format is not supported."},
                                   }),
     true);

// The frames of each buffer of a conversion.
constexpr avfaudio::AVAudioFrameCount kBufferFrames = 2048;

// What the encoder is told to expect from a decoder: its own samples when they are lossless, else
// 16-bit integers.
std::shared_ptr<avfaudio::AVAudioFormat> proposedIntermediateFormat(const KMRPCMDecoding &decoder) {
    // Example: a lossy 44100 Hz stereo source with no layout gets 16-bit interleaved integers at
    // 44100 Hz over 2 channels; a lossless one gets its own processing format object back
    // unchanged.
    const auto &processingFormat = decoder.processingFormat();
    if (decoder.decodingIsLossless())
        return processingFormat;
    // With a channel layout, the layout fixes the channel count; without one, the count is passed
    // directly.
    if (processingFormat->channelLayout())
        return avfaudio::AVAudioFormat::initWithCommonFormat(
            avfaudio::AVAudioPCMFormatInt16, processingFormat->sampleRate(), true, processingFormat->channelLayout());
    return avfaudio::AVAudioFormat::initWithCommonFormat(
        avfaudio::AVAudioPCMFormatInt16, processingFormat->sampleRate(), processingFormat->channelCount(), true);
}

} // namespace

bool KMRAudioConverter::convertFromURL(const foundation::URL &sourceURL, const foundation::URL &destinationURL,
                                       foundation::NSErrorPtr *error) {
    // convert runs only when a converter was built; both failures report through error, and
    // releasing the converter on return closes decoder and encoder.
    auto converter = initWithURL(sourceURL, destinationURL, error);
    return converter && converter->convert(error);
}

bool KMRAudioConverter::convertFromURL(const foundation::URL &sourceURL, std::shared_ptr<KMRPCMEncoding> encoder,
                                       foundation::NSErrorPtr *error) {
    auto converter = initWithURL(sourceURL, std::move(encoder), error);
    return converter && converter->convert(error);
}

bool KMRAudioConverter::convertFromDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                           const foundation::URL &destinationURL, foundation::NSErrorPtr *error) {
    auto converter = initWithDecoder(std::move(decoder), destinationURL, error);
    return converter && converter->convert(error);
}

bool KMRAudioConverter::convertFromDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                           std::shared_ptr<KMRPCMEncoding> encoder, foundation::NSErrorPtr *error) {
    auto converter = initWithDecoder(std::move(decoder), std::move(encoder), error);
    return converter && converter->convert(error);
}

std::shared_ptr<KMRAudioConverter> KMRAudioConverter::initWithURL(const foundation::URL &sourceURL,
                                                                  const foundation::URL &destinationURL,
                                                                  foundation::NSErrorPtr *error) {
    auto decoder = KMRAudioDecoder::initWithURL(sourceURL, error);
    if (!decoder)
        return nullptr;
    return initWithDecoder(std::move(decoder), destinationURL, error);
}

std::shared_ptr<KMRAudioConverter> KMRAudioConverter::initWithURL(const foundation::URL &sourceURL,
                                                                  std::shared_ptr<KMRPCMEncoding> encoder,
                                                                  foundation::NSErrorPtr *error) {
    auto decoder = KMRAudioDecoder::initWithURL(sourceURL, error);
    if (!decoder)
        return nullptr;
    return initWithDecoder(std::move(decoder), std::move(encoder), error);
}

std::shared_ptr<KMRAudioConverter> KMRAudioConverter::initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                                                      const foundation::URL &destinationURL,
                                                                      foundation::NSErrorPtr *error) {
    auto encoder = KMRAudioEncoder::initWithURL(destinationURL, error);
    if (!encoder)
        return nullptr;
    return initWithDecoder(std::move(decoder), std::move(encoder), error);
}

std::shared_ptr<KMRAudioConverter> KMRAudioConverter::initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                                                      std::shared_ptr<KMRPCMEncoding> encoder,
                                                                      foundation::NSErrorPtr *error) {
    // The nullptr becomes an empty std::function, so the proposed intermediate format is used as
    // is.
    return initWithDecoder(std::move(decoder), std::move(encoder), nullptr, error);
}

std::shared_ptr<KMRAudioConverter>
KMRAudioConverter::initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder, std::shared_ptr<KMRPCMEncoding> encoder,
                                   const RequestedIntermediateFormat &requestedIntermediateFormat,
                                   foundation::NSErrorPtr *error) {
    NSParameterAssert(decoder != nullptr);
    NSParameterAssert(encoder != nullptr);

    // Opening happens before the converter exists, so a failed open leaves nothing for a
    // destructor to close.
    if (!decoder->isOpen() && !decoder->open(error))
        return nullptr;
    // From here on, a failure releases the converter, which closes what it holds.
    auto converter = std::make_shared<KMRAudioConverter>(Passkey{}, decoder);

    if (!encoder->isOpen()) {
        auto intermediateFormat = proposedIntermediateFormat(*decoder);
        // The block's answer goes straight to setSourceFormat, which asserts it is non-null and
        // fails for non-PCM formats.
        if (requestedIntermediateFormat)
            intermediateFormat = requestedIntermediateFormat(intermediateFormat);
        if (!encoder->setSourceFormat(intermediateFormat, error))
            return nullptr;
        // Only an estimate: the decoder's frame length as it reports it once open.
        encoder->setEstimatedFramesToEncode(decoder->frameLength());
        if (!encoder->open(error))
            return nullptr;
    }
    // Stored only after the encoder is open, so a failure above leaves the destructor closing just
    // the decoder.
    converter->encoder_ = encoder;

    // No converter is made when the two processing formats cannot be converted, and that is
    // reported as formatNotSupported.
    converter->intermediateConverter_ =
        avfaudio::AVAudioConverter::initFromFormat(decoder->processingFormat(), encoder->processingFormat());
    if (!converter->intermediateConverter_) {
        if (error) {
            // A decoder without an input source gives no URL, and the message then uses what
            // KMRURLDisplayName answers for none.
            const auto url = decoder->inputSource() ? decoder->inputSource()->url() : std::nullopt;
            *error = KMRErrorWithLocalizedDescription(
                KMRAudioConverterErrorDomain, static_cast<std::int64_t>(KMRAudioConverterErrorCode::formatNotSupported),
                "The format of the file \u201C%@\u201D is not supported.",
                {{foundation::NSLocalizedRecoverySuggestionErrorKey,
                  "The file's format is not supported for conversion."}},
                KMRURLDisplayName(url));
        }
        return nullptr;
    }
    return converter;
}

KMRAudioConverter::KMRAudioConverter(Passkey, std::shared_ptr<KMRPCMDecoding> decoder) : decoder_(std::move(decoder)) {}

// Closes both ends and drops the result, since a destructor cannot report it.
KMRAudioConverter::~KMRAudioConverter() {
    close();
}

bool KMRAudioConverter::convert(foundation::NSErrorPtr *error) {
    const oslog::Logger &log = oslog::Logger::defaultLog();
    // Both buffers hold 2048 frames: the output one in the encoder's processing format, the decode
    // one in the decoder's, as the intermediate converter's formats.
    auto outputBuffer =
        avfaudio::AVAudioPCMBuffer::initWithPCMFormat(intermediateConverter_->outputFormat(), kBufferFrames);
    auto decodeBuffer =
        avfaudio::AVAudioPCMBuffer::initWithPCMFormat(intermediateConverter_->inputFormat(), kBufferFrames);
    if (!outputBuffer || !decodeBuffer) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    // The input block captures pull by reference, and pull stays alive on the stack for the whole
    // loop.
    kmr::DecoderPull pull(decoder_, std::move(decodeBuffer));
    const avfaudio::AVAudioConverterInputBlock inputBlock = pull.inputBlock();

    for (;;) {
        // A fresh error each pass, so an error from an earlier pass is never reported for a later
        // status.
        foundation::NSErrorPtr conversionError;
        const auto status = intermediateConverter_->convertToBuffer(*outputBuffer, &conversionError, inputBlock);
        // A failed decode reaches the converter only as NoDataNow, so the kept decode error is
        // checked first and wins over any status the converter returned.
        if (pull.decodeFailed()) {
            log.error("Error decoding audio: %{public}@", pull.decodeError());
            if (error)
                *error = pull.decodeError();
            return false;
        }
        if (status == avfaudio::AVAudioConverterOutputStatus_EndOfStream)
            return encoder_->finishEncoding(error);
        if (status == avfaudio::AVAudioConverterOutputStatus_Error) {
            log.error("Error converting PCM audio: %{public}@", conversionError);
            if (error)
                *error = conversionError;
            return false;
        }
        foundation::NSErrorPtr encodingError;
        // Any other status leaves converted frames in outputBuffer, and all of them, by its frame
        // length, go to the encoder.
        if (!encoder_->encodeFromBuffer(*outputBuffer, outputBuffer->frameLength(), &encodingError)) {
            log.error("Error encoding audio: %{public}@", encodingError);
            if (error)
                *error = encodingError;
            return false;
        }
    }
}

bool KMRAudioConverter::close(foundation::NSErrorPtr *error) {
    // Starts true so a converter missing either end still closes the other and can succeed.
    bool closed = true;
    if (encoder_)
        closed = encoder_->close(error);
    // The decoder is closed even when the encoder failed, because its close runs before the &&
    // reads closed; its error may then replace the encoder's.
    if (decoder_)
        closed = decoder_->close(error) && closed;
    return closed;
}
