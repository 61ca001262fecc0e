/*
 * Adapts libsndfile to the decoder interface. Its virtual I/O callbacks receive the decoder as
 * user data and reach its input source through guardedCallback, and reads also go through the
 * decoder's CallbackGuard. Open must run first: it opens the library handle, picks the sample read
 * and processing format from the encoding subtype, and builds the channel layout and source
 * format. Decoding and seeking then call libsndfile on the stored handle and check the guard after
 * each call, so a failure inside a callback fails the operation. Close hands the handle to
 * sf_close.
 */
#include "engine/decoding/sndfile/KMRLibsndfileDecoder.h"

#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/sndfile/KMRLibsndfileUtilities.h"
#include "engine/decoding/sndfile/SndfileChannelMap.h"
#include "platform/coreaudio/KMRAudioFormat.h"

#include <algorithm>
#include <vector>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioDecoder();
}

// libsndfile's virtual I/O, each call answering -1 on failure. libsndfile takes a failed read for the
// end of the data: the decoder's guard tells the two apart.

sf_count_t getFilelenCallback(void *userData) noexcept {
    // Answers -1 when the input source cannot report its length.
    return kmr::guardedCallback<KMRLibsndfileDecoder>(userData, -1, [](KMRLibsndfileDecoder &decoder) -> sf_count_t {
        std::int64_t length = 0;
        return decoder.inputSource()->getLength(&length) ? length : -1;
    });
}

sf_count_t seekCallback(sf_count_t offset, int whence, void *userData) noexcept {
    // seekForRequest resolves the offset against whence and stores the resulting absolute offset
    // in target, which is what libsndfile receives.
    return kmr::guardedCallback<KMRLibsndfileDecoder>(userData, -1, [&](KMRLibsndfileDecoder &decoder) -> sf_count_t {
        std::int64_t target = 0;
        return kmr::seekForRequest(*decoder.inputSource(), offset, whence, &target) ? target : -1;
    });
}

sf_count_t readCallback(void *ptr, sf_count_t count, void *userData) noexcept {
    // The read goes through the decoder's guard, so a failed read is recorded there, and open,
    // decodeIntoBuffer and seekToFrame check that record after each library call.
    return kmr::guardedCallback<KMRLibsndfileDecoder>(userData, -1, [&](KMRLibsndfileDecoder &decoder) -> sf_count_t {
        std::int64_t bytesRead = 0;
        return decoder.callbackGuard().readBytes(*decoder.inputSource(), ptr, count, &bytesRead) ? bytesRead : -1;
    });
}

sf_count_t tellCallback(void *userData) noexcept {
    return kmr::guardedCallback<KMRLibsndfileDecoder>(userData, -1, [](KMRLibsndfileDecoder &decoder) -> sf_count_t {
        std::int64_t offset = 0;
        return decoder.inputSource()->getOffset(&offset) ? offset : -1;
    });
}

// One static table serves every decoder; the instance comes from the user data. Write stays null
// because the handle is opened only with SFM_READ.
SF_VIRTUAL_IO virtualIO = {
    .get_filelen = &getFilelenCallback,
    .seek = &seekCallback,
    .read = &readCallback,
    .write = nullptr,
    .tell = &tellCallback,
};

} // namespace

std::set<std::string> KMRLibsndfileDecoder::supportedPathExtensions() {
    // Computed on the first call, then returned as a copy on every call.
    static const std::set<std::string> extensions = SndfileMajorFormatExtensions(log());
    return extensions;
}

bool KMRLibsndfileDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                           foundation::NSErrorPtr *error) {
    NSParameterAssert(formatIsSupported != nullptr);
    // Reads enough bytes for the larger of the two detection sizes. The method answers false only
    // when that header cannot be read.
    const std::optional<foundation::Data> header =
        inputSource.readHeaderOfLength(std::max(KMRAIFFDetectionSize, KMRWAVEDetectionSize), false, error);
    if (!header)
        return false;
    *formatIsSupported =
        isAIFFHeader(*header) || isWAVEHeader(*header) ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueUnknown;
    return true;
}

KMRLibsndfileDecoder::~KMRLibsndfileDecoder() {
    // The qualified call runs this class's close directly, since virtual dispatch does not reach
    // overrides once destruction has begun.
    if (isOpen())
        KMRLibsndfileDecoder::close();
}

bool KMRLibsndfileDecoder::decodingIsLossless() const {
    // The FLAC major type counts as lossless whatever its subtype.
    if ((sfinfo_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        return true;
    switch (sfinfo_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32: return true;
    default: return false;
    }
}

avfaudio::AVAudioFramePosition KMRLibsndfileDecoder::framePosition() const {
    // A relative seek of 0 frames reports the current frame without moving.
    return sf_seek(sndfile_.get(), 0, SEEK_CUR);
}

bool KMRLibsndfileDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // libsndfile reads the info struct on open, so it starts zeroed for each session.
    sfinfo_ = {};
    // Clears failures recorded during an earlier session so they are not reported here.
    callbackGuard_.reset();
    // `this` becomes the user data through which every callback finds this decoder.
    kmr::sndfile::SndfilePtr sndfile(sf_open_virtual(&virtualIO, SFM_READ, &sfinfo_, this));
    // A failure recorded by a callback fails the open even when libsndfile returned a handle.
    if (callbackGuard_.failed("sf_open_virtual") || !sndfile) {
        // With a null handle, sf_error reports the error of the last failed open.
        log().error("sf_open_virtual failed: %{public}s", sf_error_number(sf_error(nullptr)));
        if (error) {
            foundation::Dictionary userInfo{{foundation::NSLocalizedRecoverySuggestionErrorKey,
                                             "The file's extension may not match the file's type."}};
            const auto &url = inputSource_->url();
            const auto code = static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat);
            // The message names the file only when the input source has a URL.
            if (url) {
                userInfo.emplace(foundation::NSURLErrorKey, *url);
                *error = KMRErrorWithLocalizedDescription(KMRAudioDecoderErrorDomain, code,
                                                          "The format of the file \u201C%@\u201D was not recognized.",
                                                          std::move(userInfo), KMRURLDisplayName(url));
            } else {
                *error =
                    KMRErrorWithLocalizedDescription(KMRAudioDecoderErrorDomain, code,
                                                     "The format of the file was not recognized.", std::move(userInfo));
            }
        }
        return false;
    }

    UInt32 sampleBytes;
    UInt32 bitsPerChannel;
    AudioFormatFlags formatFlags;
    // libsndfile scales integer reads to the full width of the target type. 8-bit data therefore
    // sits in the high byte of each short, and 24-bit data in the high three bytes of each int,
    // which is why those cases are aligned high. For example, the 24-bit sample 0x123456 arrives
    // as 0x12345600. Every subtype not listed, such as u-law or Vorbis, is read as 32-bit float.
    switch (sfinfo_.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        readMethod_ = shortSamples, sampleBytes = 2, bitsPerChannel = 8;
        formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh;
        break;
    case SF_FORMAT_PCM_16:
        readMethod_ = shortSamples, sampleBytes = 2, bitsPerChannel = 16;
        formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        break;
    case SF_FORMAT_PCM_24:
        readMethod_ = intSamples, sampleBytes = 4, bitsPerChannel = 24;
        formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh;
        break;
    case SF_FORMAT_PCM_32:
        readMethod_ = intSamples, sampleBytes = 4, bitsPerChannel = 32;
        formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        break;
    case SF_FORMAT_DOUBLE:
        readMethod_ = doubleSamples, sampleBytes = 8, bitsPerChannel = 64;
        formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        break;
    default:
        readMethod_ = floatSamples, sampleBytes = 4, bitsPerChannel = 32;
        formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
        break;
    }

    std::shared_ptr<avfaudio::AVAudioChannelLayout> layout;
    // The channel map is asked for only with a positive channel count; SF_TRUE means the file
    // carries a map.
    if (sfinfo_.channels > 0) {
        std::vector<int> channelMap(static_cast<std::size_t>(sfinfo_.channels));
        if (sf_command(sndfile.get(), SFC_GET_CHANNEL_MAP_INFO, channelMap.data(),
                       static_cast<int>(channelMap.size() * sizeof(int))) == SF_TRUE)
            layout = ChannelLayoutFromSndfileChannelMap(channelMap.data(), sfinfo_.channels);
    }
    if (!layout) {
        const auto channels = static_cast<UInt32>(sfinfo_.channels);
        // Fallback without a map: 1 channel gives mono, 2 give stereo, and otherwise the count is
        // combined with the unknown tag, for example 6 becomes kAudioChannelLayoutTag_Unknown | 6.
        layout = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(channels == 1 ? kAudioChannelLayoutTag_Mono
                                                                     : channels == 2
                                                                         ? kAudioChannelLayoutTag_Stereo
                                                                         : kAudioChannelLayoutTag_Unknown | channels);
    }

    AudioStreamBasicDescription processingDescription{};
    processingDescription.mSampleRate = sfinfo_.samplerate;
    processingDescription.mFormatID = kAudioFormatLinearPCM;
    processingDescription.mFormatFlags = formatFlags;
    // Samples are interleaved in one buffer, so a frame spans every channel: 24-bit stereo gives 4
    // × 2 = 8 bytes.
    processingDescription.mBytesPerPacket = sampleBytes * static_cast<UInt32>(sfinfo_.channels);
    processingDescription.mFramesPerPacket = 1;
    processingDescription.mBytesPerFrame = processingDescription.mBytesPerPacket;
    processingDescription.mChannelsPerFrame = static_cast<UInt32>(sfinfo_.channels);
    processingDescription.mBitsPerChannel = bitsPerChannel;

    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mSampleRate = sfinfo_.samplerate;
    sourceDescription.mFormatID = KMRAudioFormatLibsndfile;
    sourceDescription.mChannelsPerFrame = static_cast<UInt32>(sfinfo_.channels);
    // Fills the format ID, flags and bit depth for known subtypes; unknown ones keep the
    // libsndfile format ID set above.
    FillASBDWithSndfileFormat(&sourceDescription, sfinfo_.format);

    // libsndfile vouches for neither a positive rate nor a channel count that a format can carry.
    auto processingFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&processingDescription, layout);
    auto sourceFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription, layout);
    if (!processingFormat || !sourceFormat) {
        // No member has taken the handle yet, so isOpen stays false and the local handle goes out
        // of scope.
        readMethod_ = none;
        if (error)
            *error = unsupportedFormatError("libsndfile", "The audio format is not supported.");
        return false;
    }

    // Members are assigned only after every check has passed.
    sndfile_ = std::move(sndfile);
    processingFormat_ = std::move(processingFormat);
    sourceFormat_ = std::move(sourceFormat);
    return true;
}

bool KMRLibsndfileDecoder::close(foundation::NSErrorPtr *error) {
    if (sndfile_) {
        // release hands ownership to sf_close so the handle is closed once; a close failure is
        // only logged.
        if (const int result = sf_close(sndfile_.release()); result != 0)
            log().error("sf_close failed: %{public}s", sf_error_number(result));
    }
    readMethod_ = none;
    return KMRAudioDecoder::close(error);
}

bool KMRLibsndfileDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                            foundation::NSErrorPtr *error) {
    // beginDecode gives the number of frames to read; zero means there is nothing to do, and that
    // counts as success.
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (wanted == 0)
        return true;

    // The data is interleaved, so the first buffer holds every channel.
    void *data = buffer.mutableAudioBufferList()->mBuffers[0].mData;
    sf_count_t framesRead;
    const char *readName;
    switch (readMethod_) {
    case shortSamples:
        framesRead = sf_readf_short(sndfile_.get(), static_cast<short *>(data), wanted);
        readName = "sf_readf_short";
        break;
    case intSamples:
        framesRead = sf_readf_int(sndfile_.get(), static_cast<int *>(data), wanted);
        readName = "sf_readf_int";
        break;
    case floatSamples:
        framesRead = sf_readf_float(sndfile_.get(), static_cast<float *>(data), wanted);
        readName = "sf_readf_float";
        break;
    case doubleSamples:
        framesRead = sf_readf_double(sndfile_.get(), static_cast<double *>(data), wanted);
        readName = "sf_readf_double";
        break;
    default:
        log().error("Unknown libsndfile read method: %d", static_cast<int>(readMethod_));
        if (error)
            *error = genericInternalError();
        return false;
    }

    // The length is set before the error checks, so frames read before a failure stay in the
    // buffer. The clamp maps a negative count to 0 and keeps the result within what was asked.
    buffer.setFrameLength(static_cast<avfaudio::AVAudioFrameCount>(std::clamp<sf_count_t>(framesRead, 0, wanted)));
    // The guard is checked first so that an error recorded by the callback is passed on; without
    // one, a generic decoding error is used.
    if (foundation::NSErrorPtr readError; callbackGuard_.failed(readName, &readError)) {
        if (error)
            *error = readError ? readError : genericDecodingError();
        return false;
    }
    // A short read with no library error is taken as the end of the data.
    if (const int result = sf_error(sndfile_.get()); result != SF_ERR_NO_ERROR) {
        log().error(std::string(readName) + " failed: %{public}s", sf_error_number(result));
        if (error)
            *error = genericDecodingError();
        return false;
    }
    return true;
}

bool KMRLibsndfileDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    const sf_count_t position = sf_seek(sndfile_.get(), frame, SEEK_SET);
    // sf_seek answers -1 on failure; the guard catches failures raised inside the callbacks.
    if (callbackGuard_.failed("sf_seek") || position == -1) {
        log().error("sf_seek failed: %{public}s", sf_error_number(sf_error(sndfile_.get())));
        if (error)
            *error = genericSeekError();
        return false;
    }
    return true;
}
