/*
 * Converts a decoder's PCM output to the format that standardEquivalent gives for the decoder's
 * processing format, and writes it to a new file whose settings come from that processing format.
 * exportFromURL only makes the decoder, and exportFromDecoder does all the work. The steps run in
 * order: open the decoder, build the converter, create the file, allocate two 2048-frame buffers,
 * then loop. In the loop a DecoderPull feeds decoded frames to the converter on demand. Every
 * failure after the file exists goes through one path that moves the file to the Trash.
 */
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

// A decoder that cannot be made for the source returns its error here, before any target file
// exists.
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

    // A decoder that is already open is used at its current position, and an open failure leaves
    // no file behind.
    if (!decoder->isOpen() && !decoder->open(error))
        return false;

    const auto &processingFormat = decoder->processingFormat();
    // If no converter exists, the error names the decoder's input source by display name, or
    // passes no URL when the decoder has no input source.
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
    // The file's on-disk settings follow the processing format, while the buffers handed to it use
    // the converter's output format and interleaving.
    auto file = avfaudio::AVAudioFile::initForWriting(
        targetURL, processingFormat->settings(), clientFormat->commonFormat(), clientFormat->isInterleaved(), error);
    if (!file)
        return false;

    auto outputBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(clientFormat, kBufferFrames);
    auto decodeBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(processingFormat, kBufferFrames);
    // The writer is released before the partial file is moved to the Trash.
    if (!outputBuffer || !decodeBuffer) {
        file.reset();
        removePartialFile();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    // The pull takes ownership of the decode buffer, and its input block fills that buffer from
    // the decoder whenever the converter asks for input.
    kmr::DecoderPull pull(decoder, std::move(decodeBuffer));
    const avfaudio::AVAudioConverterInputBlock inputBlock = pull.inputBlock();

    // Logs a failure of a step after the file was made, which goes to the Trash.
    const auto fail = [&](const char *message, const foundation::NSErrorPtr &cause) {
        // Always returns false, so callers can write return fail(...) and close() || fail(...).
        log.error(message, cause);
        removePartialFile();
        if (error)
            *error = cause;
        return false;
    };
    // Each pass fills outputBuffer with at most kBufferFrames frames.
    for (;;) {
        foundation::NSErrorPtr conversionError;
        const auto status = converter->convertToBuffer(*outputBuffer, &conversionError, inputBlock);
        // Checked before the status, so a decode failure inside the input block is reported as the
        // decoder's error, whatever status the converter returned.
        if (pull.decodeFailed())
            return fail("Error decoding audio: %{public}@", pull.decodeError());
        // What was written is in the file only once it is closed.
        if (status == avfaudio::AVAudioConverterOutputStatus_EndOfStream) {
            foundation::NSErrorPtr closeError;
            // A failed close still counts as a failed export and trashes the file.
            return file->close(&closeError) || fail("Error closing audio file: %{public}@", closeError);
        }
        if (status == avfaudio::AVAudioConverterOutputStatus_Error)
            return fail("Error converting PCM audio: %{public}@", conversionError);
        // Any status other than end of stream or error writes whatever the converter produced in
        // this pass.
        foundation::NSErrorPtr writeError;
        if (!file->writeFromBuffer(*outputBuffer, &writeError))
            return fail("Error writing audio: %{public}@", writeError);
    }
}
