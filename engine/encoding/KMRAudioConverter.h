#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/encoding/KMRAudioEncoding.h"
#include "platform/avfaudio/AVAudioConverter.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"

#include <cstdint>
#include <functional>
#include <memory>

inline constexpr char KMRAudioConverterErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("AudioConverter");

enum class KMRAudioConverterErrorCode : std::int64_t {
    formatNotSupported = 0,
};

// Converts one stream, from a decoder into an encoder: pulls PCM from the decoder through an
// AVAudioConverter (which also changes the sample rate where the two sides differ) and hands it to
// the encoder, which it finishes at the end. Initializing opens both ends; closing, or releasing the
// converter, closes both. Used by one thread at a time; convert is called once.
class KMRAudioConverter {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // Answers the format the encoder is to be told to expect, given the one proposed.
    using RequestedIntermediateFormat =
        std::function<std::shared_ptr<avfaudio::AVAudioFormat>(const std::shared_ptr<avfaudio::AVAudioFormat> &)>;

    // The whole job in one call: a converter made by the initializer of the same shape, converted,
    // then released (which closes both ends).
    static bool convertFromURL(const foundation::URL &sourceURL, const foundation::URL &destinationURL,
                               foundation::NSErrorPtr *error = nullptr);
    static bool convertFromURL(const foundation::URL &sourceURL, std::shared_ptr<KMRPCMEncoding> encoder,
                               foundation::NSErrorPtr *error = nullptr);
    static bool convertFromDecoder(std::shared_ptr<KMRPCMDecoding> decoder, const foundation::URL &destinationURL,
                                   foundation::NSErrorPtr *error = nullptr);
    static bool convertFromDecoder(std::shared_ptr<KMRPCMDecoding> decoder, std::shared_ptr<KMRPCMEncoding> encoder,
                                   foundation::NSErrorPtr *error = nullptr);

    // The decoder chosen for the source URL by content, the encoder for the destination URL by its
    // extension; nothing, with that error, when either cannot be made.
    static std::shared_ptr<KMRAudioConverter> initWithURL(const foundation::URL &sourceURL,
                                                          const foundation::URL &destinationURL,
                                                          foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioConverter> initWithURL(const foundation::URL &sourceURL,
                                                          std::shared_ptr<KMRPCMEncoding> encoder,
                                                          foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioConverter> initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                                              const foundation::URL &destinationURL,
                                                              foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioConverter> initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder,
                                                              std::shared_ptr<KMRPCMEncoding> encoder,
                                                              foundation::NSErrorPtr *error = nullptr);
    // Opens the decoder unless it is open. An encoder that is not open yet is told to expect the
    // intermediate format (the decoder's processing format for lossless sources, else 16-bit
    // interleaved integers at its rate, with its layout or channel count; or what the block answers
    // for it), the decoder's frame length as the frames to come, and opened; an open encoder keeps
    // its formats. Conversion goes from the decoder's processing format straight to the encoder's.
    // Nothing, with the error, when a step fails; the decoder is closed then.
    static std::shared_ptr<KMRAudioConverter>
    initWithDecoder(std::shared_ptr<KMRPCMDecoding> decoder, std::shared_ptr<KMRPCMEncoding> encoder,
                    const RequestedIntermediateFormat &requestedIntermediateFormat,
                    foundation::NSErrorPtr *error = nullptr);

    KMRAudioConverter(Passkey, std::shared_ptr<KMRPCMDecoding> decoder);
    // Closes both ends.
    ~KMRAudioConverter();
    KMRAudioConverter(const KMRAudioConverter &) = delete;
    KMRAudioConverter &operator=(const KMRAudioConverter &) = delete;

    const std::shared_ptr<KMRPCMDecoding> &decoder() const noexcept { return decoder_; }
    const std::shared_ptr<avfaudio::AVAudioConverter> &intermediateConverter() const noexcept {
        return intermediateConverter_;
    }
    const std::shared_ptr<KMRPCMEncoding> &encoder() const noexcept { return encoder_; }

    // Converts the rest of the stream and finishes the encoder; its result at the end. A decoding,
    // conversion or encoding failure is logged and returned, and the encoder is left unfinished.
    bool convert(foundation::NSErrorPtr *error = nullptr);
    // Closes the encoder, then the decoder, whatever the first answers; true when both succeed.
    bool close(foundation::NSErrorPtr *error = nullptr);

private:
    std::shared_ptr<KMRPCMDecoding> decoder_;
    std::shared_ptr<avfaudio::AVAudioConverter> intermediateConverter_;
    std::shared_ptr<KMRPCMEncoding> encoder_;
};
