#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRDecoderRegistry.h"
#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"
#include "engine/decoding/dsd/KMRDSDDecoding.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

inline constexpr char KMRDSDDecoderErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("DSDDecoder");

enum class KMRDSDDecoderErrorCode : std::int64_t {
    decoderUnavailable = 0,
    invalidFormat = 1,
    unsupportedFormat = 2,
    internalError = 3,
    decodingError = 4,
    seekError = 5,
};

class KMRDSDDecoder;
using KMRDSDDecoderSubclassInfo = kmr::DecoderSubclassInfo<KMRDSDDecoder>;

// The base class, entry point and registry of the DSD packet decoders (DSDIFF and DSF). It mirrors
// KMRAudioDecoder with a registry, error domain and log of its own; neither registry ever yields a
// class of the other. The application plays DSD only through KMRDSDPCMDecoder or KMRDoPDecoder.
//
// A subclass has a default constructor, static members decoderName, supportedPathExtensions,
// supportedMIMETypes and testInputSource, and an entry in the start-up list of
// KMRDSDDecoderRegistry.cpp. Its open calls the base's open first and then sets sourceFormat_ and
// processingFormat_; its close returns the base's close last.
class KMRDSDDecoder : public KMRDSDDecoding {
public:
    static const kmr::DecoderRegistry<KMRDSDDecoder> &registry();

    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes();
    // Case-insensitive.
    static bool handlesPathsWithExtension(std::string_view extension);
    static bool handlesMIMEType(std::string_view mimeType);

    // A decoder for the file at the URL or for the input source, chosen by format selection or by
    // the very decoder name constant given; still closed. Nothing, with the error, when the source
    // cannot be made or opened or when no class fits.
    static std::shared_ptr<KMRDSDDecoder> initWithURL(const foundation::URL &url,
                                                      foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDSDDecoder> initWithURL(const foundation::URL &url, bool detectContentType,
                                                      const std::optional<std::string> &mimeTypeHint,
                                                      foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDSDDecoder> initWithURL(const foundation::URL &url, KMRAudioDecoderName decoderName,
                                                      foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDSDDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                              foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDSDDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                              bool detectContentType,
                                                              const std::optional<std::string> &mimeTypeHint,
                                                              foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRDSDDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                              KMRAudioDecoderName decoderName,
                                                              foundation::NSErrorPtr *error = nullptr);

    KMRDSDDecoder() = default;
    // Closes the input source when it is open.
    ~KMRDSDDecoder() override;
    KMRDSDDecoder(const KMRDSDDecoder &) = delete;
    KMRDSDDecoder &operator=(const KMRDSDDecoder &) = delete;

    std::shared_ptr<KMRInputSource> inputSource() const override { return inputSource_; }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return sourceFormat_; }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return processingFormat_; }
    // Both file decoders leave it empty.
    std::optional<foundation::Dictionary> properties() const override { return std::nullopt; }
    bool supportsSeeking() const override;

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRDSDDecoding::decodeIntoBuffer;
    // Decodes the buffer's packet capacity; the buffer must be a compressed buffer.
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) override;

    std::string description() const override;

protected:
    // Code invalidFormat of the DSD domain, naming the file and the format; the suggestion defaults
    // to "The file's extension may not match the file's type.".
    foundation::NSErrorPtr invalidFormatError(const std::string &formatName) const;
    foundation::NSErrorPtr invalidFormatError(const std::string &formatName,
                                              const std::string &recoverySuggestion) const;

    // The DSD processing and source formats of a file decoder (frames per packet 8, one byte per
    // channel and packet); nothing when the layout does not fit the channel count.
    bool setFormats(double sampleRate, avfaudio::AVAudioChannelCount channelCount, bool mostSignificantBitFirst,
                    std::shared_ptr<avfaudio::AVAudioChannelLayout> channelLayout);

    std::shared_ptr<KMRInputSource> inputSource_;
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat_;
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat_;

private:
    friend class kmr::DecoderRegistry<KMRDSDDecoder>;
    void setInputSource(std::shared_ptr<KMRInputSource> inputSource) { inputSource_ = std::move(inputSource); }
};
