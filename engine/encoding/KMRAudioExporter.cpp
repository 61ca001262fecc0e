#include "engine/encoding/KMRAudioExporter.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/AVAudioFormat+KMRFormatName.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/encoding/DecoderPull.h"
#include "platform/avfaudio/AVAudioConverter.h"
#include "platform/avfaudio/AVAudioFile.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/FileManager.h"
#include "platform/log/Logger.h"

namespace {

[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRAudioExporterErrorDomain,
                                   {
                                       {0, "The file's format is not supported."},
                                   }),
     true);

// The frames of each buffer of an export.
constexpr avfaudio::AVAudioFrameCount kBufferFrames = 2048;

} // namespace

bool KMRAudioExporter::exportFromURL(const foundation::URL &sourceURL, const foundation::URL &targetURL,
                                     foundation::NSErrorPtr *error) {
    auto decoder = KMRAudioDecoder::initWithURL(sourceURL, error);
    if (!decoder)
        return false;
    return exportFromDecoder(decoder, targetURL, error);
}

bool KMRAudioExporter::exportFromDecoder(const std::shared_ptr<KMRPCMDecoding> &decoder,
                                         const foundation::URL &targetURL, foundation::NSErrorPtr *error) {
    NSParameterAssert(decoder != nullptr);
    const oslog::Logger &log = oslog::Logger::defaultLog();
    // A partial file is of no use to anyone; it goes where the user can still find it.
    const auto removePartialFile = [&targetURL] { foundation::FileManager::trashItemAtURL(targetURL); };

    if (!decoder->isOpen() && !decoder->open(error))
        return false;

    const auto &processingFormat = decoder->processingFormat();
    auto converter = avfaudio::AVAudioConverter::initFromFormat(processingFormat, standardEquivalent(processingFormat));
    if (!converter) {
        if (error) {
            const auto url = decoder->inputSource() ? decoder->inputSource()->url() : std::nullopt;
            *error = KMRErrorWithLocalizedDescription(
                KMRAudioExporterErrorDomain,
                static_cast<std::int64_t>(KMRAudioExporterErrorCode::fileFormatNotSupported),
                "The format of the file \u201C%@\u201D is not supported.",
                {{foundation::NSLocalizedRecoverySuggestionErrorKey, "The file's format is not supported for export."}},
                KMRURLDisplayName(url));
        }
        return false;
    }

    const auto &clientFormat = converter->outputFormat();
    auto file = avfaudio::AVAudioFile::initForWriting(
        targetURL, processingFormat->settings(), clientFormat->commonFormat(), clientFormat->isInterleaved(), error);
    if (!file)
        return false;

    auto outputBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(clientFormat, kBufferFrames);
    auto decodeBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(processingFormat, kBufferFrames);
    if (!outputBuffer || !decodeBuffer) {
        file.reset();
        removePartialFile();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    kmr::DecoderPull pull(decoder, std::move(decodeBuffer));
    const avfaudio::AVAudioConverterInputBlock inputBlock = pull.inputBlock();

    for (;;) {
        foundation::NSErrorPtr conversionError;
        const auto status = converter->convertToBuffer(*outputBuffer, &conversionError, inputBlock);
        if (pull.decodeFailed()) {
            log.error("Error decoding audio: %{public}@", pull.decodeError());
            removePartialFile();
            if (error)
                *error = pull.decodeError();
            return false;
        }
        if (status == avfaudio::AVAudioConverterOutputStatus_EndOfStream)
            return true;
        if (status == avfaudio::AVAudioConverterOutputStatus_Error) {
            log.error("Error converting PCM audio: %{public}@", conversionError);
            removePartialFile();
            if (error)
                *error = conversionError;
            return false;
        }
        foundation::NSErrorPtr writeError;
        if (!file->writeFromBuffer(*outputBuffer, &writeError)) {
            log.error("Error writing audio: %{public}@", writeError);
            removePartialFile();
            if (error)
                *error = writeError;
            return false;
        }
    }
}
