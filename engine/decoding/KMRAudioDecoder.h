#pragma once

#include "engine/KMRAudioEngine.h"
#include "engine/decoding/KMRAudioDecoding.h"
#include "engine/decoding/KMRDecoderRegistry.h"
#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

inline constexpr char KMRAudioDecoderErrorDomain[] = KMR_AUDIO_ENGINE_IDENTIFIER("AudioDecoder");

enum class KMRAudioDecoderErrorCode : std::int64_t {
    decoderUnavailable = 0,
    invalidFormat = 1,
    unsupportedFormat = 2,
    internalError = 3,
    decodingError = 4,
    seekError = 5,
};

class KMRAudioDecoder;
using KMRAudioDecoderSubclassInfo = kmr::DecoderSubclassInfo<KMRAudioDecoder>;

// The base class, entry point and registry of the PCM decoders. A caller never names a decoder
// class: it asks for a decoder for a URL or an input source and gets an instance of the registered
// class that fits best, still closed.
//
// A subclass has a default constructor that does not need the input source (the base sets it right
// after creation), static members decoderName (its constant name), supportedPathExtensions,
// supportedMIMETypes and testInputSource (the content test), and an entry in the start-up list of
// KMRAudioDecoderRegistry.cpp. Its open calls the base's open first and then sets sourceFormat_,
// processingFormat_ and properties_; its close releases its own resources and returns the base's
// close. Its library handles are owners that free them on destruction, since the base destructor
// only closes the input source.
class KMRAudioDecoder : public KMRPCMDecoding {
public:
    // The registered classes, highest priority first.
    static const kmr::DecoderRegistry<KMRAudioDecoder> &registry();

    // The unions over the registered classes; the application filters the files it imports by them.
    static std::set<std::string> supportedPathExtensions();
    static std::set<std::string> supportedMIMETypes();
    // Case-insensitive.
    static bool handlesPathsWithExtension(std::string_view extension);
    static bool handlesMIMEType(std::string_view mimeType);

    // A decoder for the file at the URL, read through a file input source: chosen by content, or as
    // format selection with the given switch and MIME type hint; or the class with the very decoder
    // name constant given. Nothing, with the error, when the source cannot be made or opened or when
    // no class fits.
    static std::shared_ptr<KMRAudioDecoder> initWithURL(const foundation::URL &url,
                                                        foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioDecoder> initWithURL(const foundation::URL &url, bool detectContentType,
                                                        const std::optional<std::string> &mimeTypeHint,
                                                        foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioDecoder> initWithURL(const foundation::URL &url, KMRAudioDecoderName decoderName,
                                                        foundation::NSErrorPtr *error = nullptr);
    // The same over an input source, which the decoder then owns.
    static std::shared_ptr<KMRAudioDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                bool detectContentType,
                                                                const std::optional<std::string> &mimeTypeHint,
                                                                foundation::NSErrorPtr *error = nullptr);
    static std::shared_ptr<KMRAudioDecoder> initWithInputSource(std::shared_ptr<KMRInputSource> inputSource,
                                                                KMRAudioDecoderName decoderName,
                                                                foundation::NSErrorPtr *error = nullptr);

    KMRAudioDecoder() = default;
    // Closes the input source when it is open.
    ~KMRAudioDecoder() override;
    KMRAudioDecoder(const KMRAudioDecoder &) = delete;
    KMRAudioDecoder &operator=(const KMRAudioDecoder &) = delete;

    std::shared_ptr<KMRInputSource> inputSource() const override { return inputSource_; }
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat() const override { return sourceFormat_; }
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat() const override { return processingFormat_; }
    std::optional<foundation::Dictionary> properties() const override { return properties_; }
    // The input source's.
    bool supportsSeeking() const override;

    // Opens the input source when it is not open yet.
    bool open(foundation::NSErrorPtr *error = nullptr) override;
    // Releases the formats and properties and closes the input source when it is open.
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRPCMDecoding::decodeIntoBuffer;
    // Decodes the buffer's frame capacity; the buffer must be a PCM buffer.
    bool decodeIntoBuffer(avfaudio::AVAudioBuffer &buffer, foundation::NSErrorPtr *error = nullptr) override;

    // "<KMRFLACDecoder 0x...: "file name">".
    std::string description() const override;

protected:
    // For opens that find the stream is not of their format: invalidFormat (the suggestion defaults
    // to "The file's extension may not match the file's type.") and unsupportedFormat, naming the
    // file and the format.
    foundation::NSErrorPtr invalidFormatError(const std::string &formatName) const;
    foundation::NSErrorPtr invalidFormatError(const std::string &formatName,
                                              const std::string &recoverySuggestion) const;
    foundation::NSErrorPtr unsupportedFormatError(const std::string &formatName,
                                                  const std::string &recoverySuggestion) const;
    // Errors of codes internalError, decodingError and seekError, with the URL.
    foundation::NSErrorPtr genericInternalError() const;
    foundation::NSErrorPtr genericDecodingError() const;
    foundation::NSErrorPtr genericSeekError() const;

    std::shared_ptr<KMRInputSource> inputSource_;
    std::shared_ptr<avfaudio::AVAudioFormat> sourceFormat_;
    std::shared_ptr<avfaudio::AVAudioFormat> processingFormat_;
    std::optional<foundation::Dictionary> properties_;

private:
    friend class kmr::DecoderRegistry<KMRAudioDecoder>;
    void setInputSource(std::shared_ptr<KMRInputSource> inputSource) { inputSource_ = std::move(inputSource); }

    foundation::NSErrorPtr errorWithCode(KMRAudioDecoderErrorCode code) const;
};
