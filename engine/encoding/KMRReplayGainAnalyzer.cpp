/*
 * Measures EBU R128 loudness and turns it into ReplayGain values. Measure decodes one file,
 * converts it to standard float and feeds a meter. It writes its outcome into slot i of a shared
 * Context. analyzeTrack runs Measure for one slot on the caller's thread. analyzeAlbum runs every
 * slot in parallel, then walks the slots in order to build the track gains, the largest peak and
 * one loudness integrated over all meters. Each gain is kReferenceLoudness minus the measured
 * loudness.
 */
#include "engine/encoding/KMRReplayGainAnalyzer.h"

#include "engine/KMRErrorDescriptions.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/encoding/ReplayGainChannelWeights.h"
#include "engine/encoding/loudness/EbuR128Analyzer.h"
#include "platform/avfaudio/AVAudioConverter.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>

namespace {

// macOS's EFTYPE, which measuring answers when memory runs out; Linux gives the number another
// meaning, so its description is supplied here.
constexpr std::int64_t kInappropriateFileType = 79;

// Runs at static initialisation, registering the descriptions for both analyzer codes and for the
// POSIX code used on memory exhaustion.
[[maybe_unused]] const bool descriptionsInstalled =
    (kmr::installErrorDescriptions(KMRReplayGainAnalyzerErrorDomain,
                                   {
                                       {0, "The file's format is not supported."},
                                       {1, "The file does not contain sufficient audio samples for analysis."},
                                   }),
     kmr::installErrorDescriptions(
         foundation::NSPOSIXErrorDomain,
         {{kInappropriateFileType, "The operation couldn\u2019t be completed. Inappropriate file type or format"}}),
     true);

constexpr avfaudio::AVAudioFrameCount kBufferFrames = 2048;

// The slots of one analysis. Worker i touches only slot i; a file that was measured has a meter,
// one that failed has its error or, when no converter to float exists for it, nothing.
struct Context {
    // meters and errors are sized up front, so concurrent workers only assign to existing elements
    // and never resize a vector.
    explicit Context(std::vector<foundation::URL> files)
        : urls(std::move(files)), meters(urls.size()), errors(urls.size()) {}

    std::vector<foundation::URL> urls;
    std::vector<std::unique_ptr<loudness::EbuR128Analyzer>> meters;
    std::vector<foundation::NSErrorPtr> errors;
};

const oslog::Logger &Log() {
    return oslog::Logger::defaultLog();
}

std::string Localized(std::string_view text) {
    return foundation::Bundle::localizedString(text);
}

// The localized description's %@ receives the file's display name.
foundation::NSErrorPtr FileError(KMRReplayGainAnalyzerErrorCode code, std::string_view description,
                                 std::string_view recoverySuggestion, const foundation::URL &url) {
    return KMRErrorWithLocalizedDescription(
        KMRReplayGainAnalyzerErrorDomain, static_cast<std::int64_t>(code), Localized(description),
        {{foundation::NSLocalizedRecoverySuggestionErrorKey, Localized(recoverySuggestion)}}, KMRURLDisplayName(url));
}

foundation::NSErrorPtr InsufficientSamplesError(const foundation::URL &url) {
    return FileError(KMRReplayGainAnalyzerErrorCode::insufficientSamples,
                     "The file \u201C%@\u201D does not contain sufficient audio for analysis.",
                     "The audio duration is too short for replay gain analysis.", url);
}

// The error of a file that was not measured: its own, or that no converter to float exists for it.
foundation::NSErrorPtr NotMeasuredError(const Context &context, std::size_t i) {
    // A recorded error wins; empty slots mean Measure returned early without one, which is
    // reported as an unsupported format.
    if (context.errors[i])
        return context.errors[i];
    return FileError(KMRReplayGainAnalyzerErrorCode::fileFormatNotSupported,
                     "The format of the file \u201C%@\u201D is not supported.",
                     "The file's format is not supported for replay gain analysis.", context.urls[i]);
}

// Silence measures -10000 LUFS, which would give a gain of 9982 dB: infinite once applied in
// single precision. It counts as no measurement at all.
bool IsMeasured(const std::optional<float> &loudness) {
    // A missing value is not measured; for example, -23 LUFS is measured and gives a gain of 5 dB.
    return loudness && *loudness != -10000.0f;
}

// Writes the cause only when the caller asked for an error, and always returns null.
template <typename Result>
std::shared_ptr<Result> Fail(foundation::NSErrorPtr *error, foundation::NSErrorPtr cause) {
    if (error)
        *error = std::move(cause);
    return nullptr;
}

// Decodes file i, converts it to deinterleaved float and feeds a meter, filling the file's slots.
void Measure(Context &context, std::size_t i) {
    foundation::NSErrorPtr error;
    auto decoder = KMRAudioDecoder::initWithURL(context.urls[i], &error);
    // A failure to create or to open the decoder is stored as the file's error.
    if (!decoder || !decoder->open(&error)) {
        context.errors[i] = error;
        return;
    }

    const std::shared_ptr<avfaudio::AVAudioFormat> processingFormat = decoder->processingFormat();
    const double sampleRate = processingFormat->sampleRate();
    // The meter counts whole hertz in an int; a file may claim more than that.
    if (sampleRate > std::numeric_limits<int>::max())
        return;
    const auto &layout = processingFormat->channelLayout();
    // Carrying the source's channel layout into the analysis format lets the channel weights
    // follow its speaker labels.
    auto analysisFormat =
        layout
            ? avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(sampleRate, layout)
            : avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(sampleRate, processingFormat->channelCount());
    // A missing analysis format or converter also leaves the slots empty, which is reported as
    // fileFormatNotSupported.
    auto converter =
        analysisFormat ? avfaudio::AVAudioConverter::initFromFormat(processingFormat, analysisFormat) : nullptr;
    if (!converter)
        return;
    auto decodeBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(converter->inputFormat(), kBufferFrames);
    auto floatBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(converter->outputFormat(), kBufferFrames);
    if (!decodeBuffer || !floatBuffer)
        return;

    try {
        auto meter = std::make_unique<loudness::EbuR128Analyzer>(
            static_cast<int>(analysisFormat->channelCount()),
            kmr::ReplayGainChannelWeights(analysisFormat->channelLayout().get()), static_cast<int>(sampleRate), false);
        for (;;) {
            // Each call decodes up to kBufferFrames frames, and an empty buffer marks the end of
            // the stream.
            if (!decoder->decodeIntoBuffer(*decodeBuffer, kBufferFrames, &error)) {
                Log().error("Error decoding audio: %{public}@", error);
                context.errors[i] = error;
                return;
            }
            if (decodeBuffer->frameLength() == 0)
                break;
            if (!converter->convertToBuffer(*floatBuffer, *decodeBuffer, &error)) {
                Log().error("Error converting audio: %{public}@", error);
                context.errors[i] = error;
                return;
            }
            // The converted buffer is deinterleaved float, so it is handed over as one pointer per
            // channel with its own frame length.
            meter->Process(floatBuffer->floatChannelData(), floatBuffer->frameLength(), loudness::SampleFormat::Float32,
                           loudness::SampleLayout::ChannelPointers);
        }
        // The meter is stored only after the whole file went through, so a non-null meter means a
        // complete measurement.
        context.meters[i] = std::move(meter);
    } catch (const std::bad_alloc &exception) {
        Log().error("Error analyzing audio: %{public}s", exception.what());
        context.errors[i] = foundation::NSError::make(foundation::NSPOSIXErrorDomain, kInappropriateFileType);
    }
}

// Building the three slot vectors can throw, and that failure is turned into the out-of-memory
// error.
std::optional<Context> MakeContext(std::vector<foundation::URL> urls, foundation::NSErrorPtr *error) {
    try {
        return Context(std::move(urls));
    } catch (const std::bad_alloc &) {
        if (error)
            *error = kmr::outOfMemoryError();
        return std::nullopt;
    }
}

} // namespace

std::shared_ptr<KMRReplayGain> KMRReplayGainAnalyzer::analyzeTrack(const foundation::URL &url,
                                                                   foundation::NSErrorPtr *error) const {
    std::optional<Context> context = MakeContext({url}, error);
    if (!context)
        return nullptr;
    // Runs synchronously on the calling thread.
    Measure(*context, 0);

    const auto &meter = context->meters[0];
    if (!meter)
        return Fail<KMRReplayGain>(error, NotMeasuredError(*context, 0));
    const std::optional<float> loudness = meter->GetRelativeGatedIntegratedLoudness();
    if (!IsMeasured(loudness))
        return Fail<KMRReplayGain>(error, InsufficientSamplesError(url));
    return KMRReplayGain::initWithGain(kReferenceLoudness - *loudness, meter->GetSamplePeak());
}

std::shared_ptr<KMRAlbumReplayGain> KMRReplayGainAnalyzer::analyzeAlbum(const std::vector<foundation::URL> &urls,
                                                                        foundation::NSErrorPtr *error) const {
    std::optional<Context> context = MakeContext(urls, error);
    if (!context)
        return nullptr;
    // concurrentPerform returns only after every index ran, so reading the slots afterwards needs
    // no further synchronisation.
    dispatch::DispatchQueue::concurrentPerform(urls.size(), [&](std::size_t i) { Measure(*context, i); });

    KMRAlbumReplayGain::TrackReplayGains trackReplayGains;
    std::vector<const loudness::EbuR128Analyzer *> meters;
    meters.reserve(urls.size());
    float albumPeak = 0;
    // Slots are checked in URL order, so the first failing file's error is the one reported. A URL
    // given twice is measured twice and counts twice for the album, and the later track entry
    // replaces the earlier one.
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const auto &meter = context->meters[i];
        if (!meter)
            return Fail<KMRAlbumReplayGain>(error, NotMeasuredError(*context, i));
        const std::optional<float> loudness = meter->GetRelativeGatedIntegratedLoudness();
        // No value at all means too little audio, which fails the album. The silence value passes
        // on.
        if (!loudness)
            return Fail<KMRAlbumReplayGain>(error, InsufficientSamplesError(urls[i]));
        // A silent file gets no gain of its own, but its blocks still count for the album, and its
        // peak is still part of the album's audio.
        if (IsMeasured(loudness))
            trackReplayGains.insert_or_assign(
                urls[i], KMRReplayGain::initWithGain(kReferenceLoudness - *loudness, meter->GetSamplePeak()));
        // albumPeak starts at 0, so it ends as the largest peak among all files, silent ones
        // included.
        albumPeak = std::max(meter->GetSamplePeak(), albumPeak);
        meters.push_back(meter.get());
    }

    // Integrates over the gated blocks of all meters together, instead of averaging the tracks'
    // loudness.
    const std::optional<float> albumLoudness = loudness::EbuR128Analyzer::GetRelativeGatedIntegratedLoudness(meters);
    // Fails only when nothing across all files passes the gate, so the error names no single file.
    if (!IsMeasured(albumLoudness))
        return Fail<KMRAlbumReplayGain>(
            error,
            foundation::NSError::make(KMRReplayGainAnalyzerErrorDomain,
                                      static_cast<std::int64_t>(KMRReplayGainAnalyzerErrorCode::insufficientSamples),
                                      {{foundation::NSLocalizedDescriptionKey,
                                        Localized("The files do not contain sufficient audio for analysis.")},
                                       {foundation::NSLocalizedRecoverySuggestionErrorKey,
                                        Localized("The audio duration is too short for replay gain analysis.")}}));
    return KMRAlbumReplayGain::initWithReplayGain(
        KMRReplayGain::initWithGain(kReferenceLoudness - *albumLoudness, albumPeak), std::move(trackReplayGains));
}

// The analyzer holds no state, so a temporary instance does the same as any other.
std::shared_ptr<KMRReplayGain> KMRReplayGainAnalyzer::analyzeTrackWithNewAnalyzer(const foundation::URL &url,
                                                                                  foundation::NSErrorPtr *error) {
    return KMRReplayGainAnalyzer().analyzeTrack(url, error);
}

std::shared_ptr<KMRAlbumReplayGain>
KMRReplayGainAnalyzer::analyzeAlbumWithNewAnalyzer(const std::vector<foundation::URL> &urls,
                                                   foundation::NSErrorPtr *error) {
    return KMRReplayGainAnalyzer().analyzeAlbum(urls, error);
}
