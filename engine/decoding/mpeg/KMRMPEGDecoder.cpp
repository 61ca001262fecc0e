#include "engine/decoding/mpeg/KMRMPEGDecoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/mpeg/MPEGFrameHeader.h"
#include "engine/decoding/mpeg/MPEGFrameSync.h"

#include <algorithm>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioDecoder();
}

// libmpg123's reader: the byte count, or -1 on failure.
mpg123_ssize_t readCallback(void *iohandle, void *buffer, size_t count) noexcept {
    return kmr::guardedCallback<KMRMPEGDecoder>(iohandle, -1, [&](KMRMPEGDecoder &decoder) -> mpg123_ssize_t {
        std::int64_t bytesRead = 0;
        if (count > static_cast<size_t>(INT64_MAX) ||
            !decoder.callbackGuard().readBytes(*decoder.inputSource(), buffer, static_cast<std::int64_t>(count),
                                               &bytesRead))
            return -1;
        return static_cast<mpg123_ssize_t>(bytesRead);
    });
}

// libmpg123's seek: the new offset, or -1 on failure. libmpg123's stream starts at the first frame.
off_t lseekCallback(void *iohandle, off_t offset, int whence) noexcept {
    return kmr::guardedCallback<KMRMPEGDecoder>(iohandle, -1, [&](KMRMPEGDecoder &decoder) -> off_t {
        const std::int64_t start = decoder.streamStart();
        std::int64_t target = 0;
        if (whence == SEEK_SET && __builtin_add_overflow(offset, start, &offset))
            return -1;
        if (!kmr::seekForRequest(*decoder.inputSource(), offset, whence, &target))
            return -1;
        if (target < start) {
            decoder.inputSource()->seekToOffset(start);
            return -1;
        }
        return static_cast<off_t>(target - start);
    });
}

// A free-format frame size that libmpg123 refuses, larger than any frame.
constexpr long kNoFreeFormatFrames = 1L << 20;

// The samples of the longest MPEG audio frame: one of layer II, or of layer III of MPEG-1.
constexpr off_t kMostFrameSamples = 1152;

// The layer of the frame that libmpg123 read last; 0 when it cannot tell.
int frameLayer(mpg123_handle *handle) {
    mpg123_frameinfo2 info{};
    return mpg123_info2(handle, &info) == MPG123_OK ? info.layer : 0;
}

AudioFormatID formatIDForLayer(mpg123_handle *handle) {
    switch (frameLayer(handle)) {
    case 1: return kAudioFormatMPEGLayer1;
    case 2: return kAudioFormatMPEGLayer2;
    default: return kAudioFormatMPEGLayer3;
    }
}

} // namespace

bool KMRMPEGDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                     foundation::NSErrorPtr *) {
    NSParameterAssert(formatIsSupported != nullptr);
    return kmr::mpeg::scanForFrameSync(inputSource, formatIsSupported);
}

KMRMPEGDecoder::~KMRMPEGDecoder() {
    if (isOpen())
        KMRMPEGDecoder::close();
}

bool KMRMPEGDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    // libmpg123 syncs on whatever looks like a frame header, and compressed audio and PCM hold such
    // bytes often enough: it reads only from the first frame that a chain of frames confirms. The
    // search runs under the guard, so that a source that throws fails the open as it fails the
    // library's reads.
    callbackGuard_.reset();
    kmr::mpeg::StreamStart stream;
    const bool found = callbackGuard_.run(
        false, [&] { return kmr::mpeg::findStreamStart(*inputSource(), &stream) && stream.firstFrame >= 0; });
    if (callbackGuard_.failed("the search for the first frame") || !found) {
        if (error)
            *error = invalidFormatError("MP3");
        return false;
    }
    // The stream's frames are of the layer and size that its chain states: libmpg123 can take a damaged
    // header among the first frames for the first.
    std::uint8_t header[4] = {};
    std::int64_t headerBytes = 0;
    const bool readHeader = callbackGuard_.run(false, [&] {
        return inputSource()->seekToOffset(stream.chain) && inputSource()->readBytes(header, 4, &headerBytes);
    });
    if (callbackGuard_.failed("reading the first frame's header") || !readHeader || headerBytes != 4) {
        if (error)
            *error = invalidFormatError("MP3");
        return false;
    }
    std::copy_n(header, 4, streamHeader_.begin());
    streamLayer_ = kmr::mpeg::layer(header);
    frameSamples_ = kmr::mpeg::samplesPerFrame(header);

    // From the frames before a damaged one libmpg123 may not take the stream: it checks that a header of
    // its stream follows the first audio frame, and where the damaged one follows instead it searches on
    // and may settle on a header lookalike in the frames' data, whose format it then takes for the
    // stream's; past a damaged header that reads as one of free format it may end the stream. There it
    // reads from the chain's own first frame: the frames before the damage are lost, the track is not.
    // Each try scans the whole stream; a try that is dropped is closed before the next one reads.
    bool sourceFailed = false;
    off_t lengthFromChain = -1;
    if (stream.firstFrame != stream.chain) {
        const kmr::mpeg::HandlePtr fromChain = openStream(stream.chain, stream, &sourceFailed);
        lengthFromChain = fromChain ? mpg123_length(fromChain.get()) : -1;
    }
    kmr::mpeg::HandlePtr handle;
    if (!sourceFailed) {
        handle = openStream(stream.firstFrame, stream, &sourceFailed);
        // From the frames before the damage libmpg123 must read about as much as from the chain: less by
        // no more than the encoder delay and padding that an info frame states, and that it then leaves
        // out (less than two frames).
        if (handle && mpg123_length(handle.get()) + 2 * kMostFrameSamples < lengthFromChain)
            handle.reset();
    }
    if (!sourceFailed && !handle && stream.firstFrame != stream.chain)
        handle = openStream(stream.chain, stream, &sourceFailed);
    if (sourceFailed || !handle) {
        if (error)
            *error = invalidFormatError("MP3");
        return false;
    }
    const long rate = stream.sampleRate;
    const int channels = stream.channels;

    const auto channelCount = static_cast<UInt32>(channels);
    auto layout = avfaudio::AVAudioChannelLayout::layoutWithLayoutTag(
        channelCount == 1   ? kAudioChannelLayoutTag_Mono
        : channelCount == 2 ? kAudioChannelLayoutTag_Stereo
                            : kAudioChannelLayoutTag_Unknown | channelCount);
    auto processingFormat = avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32,
                                                                          static_cast<double>(rate), false, layout);
    const auto blockFrames =
        static_cast<avfaudio::AVAudioFrameCount>(mpg123_outblock(handle.get()) / (channelCount * sizeof(float)));

    AudioStreamBasicDescription sourceDescription{};
    sourceDescription.mSampleRate = static_cast<double>(rate);
    sourceDescription.mFormatID = formatIDForLayer(handle.get());
    sourceDescription.mFramesPerPacket = blockFrames;
    sourceDescription.mChannelsPerFrame = channelCount;
    auto sourceFormat = avfaudio::AVAudioFormat::initWithStreamDescription(&sourceDescription, layout);
    if (!processingFormat || !sourceFormat) {
        if (error)
            *error = invalidFormatError("MP3");
        return false;
    }

    // A damaged header can make libmpg123 decode a frame as one of another layer, whose samples are
    // twice the stream's own in MPEG-2 and 2.5 layer III: the block buffer holds the longest frame of any.
    if (!buffer_.allocate(processingFormat,
                          std::max(blockFrames, static_cast<avfaudio::AVAudioFrameCount>(kMostFrameSamples)))) {
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    framePosition_ = 0;
    deliversForeignFormat_ = false;
    restartForeignFrameCount();
    mpg123_ = std::move(handle);
    processingFormat_ = std::move(processingFormat);
    sourceFormat_ = std::move(sourceFormat);
    if (!measureTimeline()) {
        mpg123_.reset();
        buffer_.release();
        if (error)
            *error = invalidFormatError("MP3");
        return false;
    }
    return true;
}

kmr::mpeg::HandlePtr KMRMPEGDecoder::openStream(std::int64_t offset, const kmr::mpeg::StreamStart &stream,
                                                bool *sourceFailed) {
    streamStart_ = offset;
    kmr::mpeg::HandlePtr handle = kmr::mpeg::makeHandle();
    if (!handle)
        return nullptr;
    mpg123_param2(handle.get(), MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_SKIP_ID3V2,
                  0);
    // Bytes searched for the next frame after a bad one.
    mpg123_param2(handle.get(), MPG123_RESYNC_LIMIT, 2048, 0);
    // A stream of a stated bit rate holds no frame of free format: past a damaged frame, a header of free
    // format is a lookalike in the frames' data, and such lookalikes can repeat in step with the stream's
    // frames, so that libmpg123, which sizes each by the next, follows them to the end. A size beyond any
    // frame's makes it pass them over in its search for the stream's next frame, in its scan as in the
    // decode.
    if (kmr::mpeg::frameLength(streamHeader_.data()) > 0)
        mpg123_param2(handle.get(), MPG123_FREEFORMAT_SIZE, kNoFreeFormatFrames, 0);
    if (mpg123_replace_reader_handle(handle.get(), &readCallback, &lseekCallback, nullptr) != MPG123_OK)
        return nullptr;

    const bool sought = callbackGuard_.run(false, [&] { return inputSource()->seekToOffset(offset); });
    const int result = sought ? mpg123_open_handle(handle.get(), this) : MPG123_ERR;
    *sourceFailed = callbackGuard_.failed("mpg123_open_handle") || !sought;
    if (*sourceFailed || result != MPG123_OK)
        return nullptr;
    // From here on the handle holds an open stream; deleting it closes that first.

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    const int gotFormat = mpg123_getformat(handle.get(), &rate, &channels, &encoding);
    *sourceFailed = callbackGuard_.failed("mpg123_getformat");
    if (*sourceFailed || gotFormat != MPG123_OK || encoding != MPG123_ENC_FLOAT_32 || rate != stream.sampleRate ||
        channels != stream.channels)
        return nullptr;

    // Reads the whole stream once for its exact length and seek points. Without gapless decoding: with it,
    // libmpg123 drops the encoder delay and padding that the info frame states for good where it counts
    // fewer samples than the info frame, as a frame of another size taken from damaged data makes it.
    mpg123_param2(handle.get(), MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    const int scanned = mpg123_scan(handle.get());
    mpg123_param2(handle.get(), MPG123_ADD_FLAGS, MPG123_GAPLESS, 0);
    *sourceFailed = callbackGuard_.failed("mpg123_scan");
    if (*sourceFailed || scanned != MPG123_OK)
        return nullptr;
    return handle;
}

bool KMRMPEGDecoder::close(foundation::NSErrorPtr *error) {
    if (mpg123_) {
        mpg123_close(mpg123_.get());
        mpg123_.reset();
    }
    buffer_.release();
    return KMRAudioDecoder::close(error);
}

bool KMRMPEGDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                      foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    avfaudio::AVAudioFrameCount delivered = 0;
    while (wanted > 0) {
        delivered += buffer_.moveInto(buffer, wanted - delivered);
        if (delivered == wanted)
            break;
        const FrameOutcome outcome = decodeFrame(error);
        if (outcome == FrameOutcome::failed || outcome == FrameOutcome::sourceFailed) {
            log().error("mpg123_decode_frame failed: %{public}s", mpg123_strerror(mpg123_.get()));
            return false;
        }
        if (outcome == FrameOutcome::ended)
            break;
    }
    framePosition_ += delivered;
    return true;
}

KMRMPEGDecoder::FrameOutcome KMRMPEGDecoder::decodeFrame(foundation::NSErrorPtr *error, off_t *streamFrame) {
    const AudioBufferList &block = buffer_.storage();
    const UInt32 channels = block.mNumberBuffers;
    for (;;) {
        off_t frameNumber = 0;
        unsigned char *audio = nullptr;
        size_t bytes = 0;
        const int result = mpg123_decode_frame(mpg123_.get(), &frameNumber, &audio, &bytes);
        foundation::NSErrorPtr readError;
        const bool callbacksFailed = callbackGuard_.failed("mpg123_decode_frame", &readError);
        if (result == MPG123_DONE && !callbacksFailed)
            return FrameOutcome::ended;
        // Past a damaged frame libmpg123 searches for the next header and announces the format of
        // the frames it finds: the stream's own again, or first that of a lookalike in the damaged
        // data, whose frames are noise, as is a frame of the stream's format whose header says another
        // layer. libmpg123 counts each such frame as one of the stream in its seek index, and so does
        // the decode, in silence; a stream that changes its format often or lastingly fails.
        if (result == MPG123_NEW_FORMAT && !callbacksFailed) {
            deliversForeignFormat_ = !formatIsUnchanged(&foreignChannels_);
            continue;
        }
        // Past the last frame libmpg123 searches the rest of the data for a header, and gives up past its
        // limit: there the stream ends, unless more of it follows.
        if (result == MPG123_ERR && !callbacksFailed && mpg123_errcode(mpg123_.get()) == MPG123_RESYNC_FAIL) {
            bool ended = false;
            if (!streamEndedAtResync(&ended, &readError)) {
                if (error)
                    *error = readError ? readError : genericDecodingError();
                return FrameOutcome::sourceFailed;
            }
            if (ended)
                return FrameOutcome::ended;
        }
        const bool foreign =
            result == MPG123_OK && (deliversForeignFormat_ || frameLayer(mpg123_.get()) != streamLayer_);
        const UInt32 frameChannels = deliversForeignFormat_ ? foreignChannels_ : channels;
        std::size_t frames = frameChannels > 0 ? bytes / (frameChannels * sizeof(float)) : 0;
        if (foreign) {
            steadyFrames_ = 0;
            if (foreignRun_++ == 0)
                ++damagedSpots_;
        } else {
            foreignRun_ = 0;
            if (++steadyFrames_ >= kSteadyFramesThatClearTheCount) {
                steadyFrames_ = 0;
                damagedSpots_ = 0;
            }
        }
        // The block buffer holds the largest frame libmpg123 can produce; anything else is broken.
        if (callbacksFailed || result != MPG123_OK || frameChannels == 0 || frames > buffer_.capacity() ||
            damagedSpots_ > kDamagedSpots || foreignRun_ > kLongestForeignRun) {
            if (error)
                *error = readError ? readError : genericDecodingError();
            return callbacksFailed ? FrameOutcome::sourceFailed : FrameOutcome::failed;
        }

        if (foreign) {
            // One of the stream's size as libmpg123 cuts it; one of another size as long as a frame of the
            // stream, less what libmpg123 cuts of the first frame from a new position, which it reckons in
            // the stream's frames but cuts of this one's own samples, or as long as it leaves the last one.
            const auto own = static_cast<std::size_t>(std::max(mpg123_spf(mpg123_.get()), 0));
            const auto streamFrames = static_cast<std::size_t>(frameSamples_);
            if (own != streamFrames)
                frames = cutOfNextFrame_ > 0 ? streamFrames - static_cast<std::size_t>(cutOfNextFrame_)
                         : frames < own      ? frames
                                             : streamFrames;
        }
        cutOfNextFrame_ = 0;
        if (streamFrame)
            *streamFrame = foreign ? -1 : frameNumber;
        const auto *samples = reinterpret_cast<const float *>(audio);
        for (UInt32 channel = 0; channel < channels; ++channel) {
            auto *out = static_cast<float *>(block.mBuffers[channel].mData);
            if (foreign) {
                std::fill_n(out, frames, 0.0f);
                continue;
            }
            for (std::size_t i = 0; i < frames; ++i)
                out[i] = samples[i * channels + channel];
        }
        buffer_.setBlockLength(static_cast<avfaudio::AVAudioFrameCount>(frames));
        return FrameOutcome::decoded;
    }
}

bool KMRMPEGDecoder::measureTimeline() {
    const off_t length = mpg123_length(mpg123_.get());
    const off_t frames = mpg123_framelength(mpg123_.get());
    timelineStart_ = 0;
    frameLength_ = length;
    // The scan left libmpg123 at the start as it counts without gapless decoding; a seek counts with it.
    if (!seekToFrame(0))
        return false;
    if (length < 0 || frames <= 0 || frameSamples_ <= 0)
        return true;
    // Gapless decoding starts the timeline the encoder and decoder delay into the frames: the first frame
    // of the stream tells how far, by what libmpg123 cuts of it.
    off_t firstFrame = -1;
    const FrameOutcome first = decodeFrame(nullptr, &firstFrame);
    if (first == FrameOutcome::sourceFailed)
        return false;
    if (first == FrameOutcome::decoded && firstFrame >= 0)
        timelineStart_ = (firstFrame + 1) * frameSamples_ - buffer_.pendingFrames();
    // libmpg123's length counts each frame's own samples, its seek index a frame of the stream for each
    // frame, and gapless decoding ends the decode where the info frame says: the decode from a point
    // before the nearer of the first two, and from farther back where that point is past the decode's end.
    const avfaudio::AVAudioFramePosition last =
        std::min<avfaudio::AVAudioFramePosition>(length, frames * frameSamples_);
    for (avfaudio::AVAudioFramePosition back = 4 * frameSamples_;; back *= 2) {
        const avfaudio::AVAudioFramePosition start = std::max<avfaudio::AVAudioFramePosition>(last - back, 0);
        if (!seekToFrame(start))
            return false;
        avfaudio::AVAudioFramePosition end = start;
        FrameOutcome outcome = FrameOutcome::decoded;
        while ((outcome = decodeFrame(nullptr)) == FrameOutcome::decoded)
            end += buffer_.pendingFrames();
        if (outcome == FrameOutcome::sourceFailed)
            return false;
        // Where the decode fails before the end, libmpg123's length stays: the decode fails there too.
        if (outcome == FrameOutcome::failed)
            break;
        if (end > start || start == 0) {
            frameLength_ = end;
            break;
        }
    }
    return seekToFrame(0);
}

bool KMRMPEGDecoder::streamEndedAtResync(bool *ended, foundation::NSErrorPtr *readError) {
    *ended = false;
    mpg123_handle *handle = mpg123_.get();
    const off_t frames = mpg123_framelength(handle);
    if (frames <= 0 || mpg123_tellframe(handle) < frames)
        return true;
    // The last frame that libmpg123 read starts here, in its stream; the search starts past its header.
    const off_t lastFrame = mpg123_framepos(handle);
    if (lastFrame < 0)
        return true;
    std::int64_t offset = 0;
    std::int64_t next = -1;
    const bool searched = callbackGuard_.run(false, [&] {
        return inputSource()->getOffset(&offset) && findStreamFrame(streamStart_ + lastFrame + 1, &next) &&
               inputSource()->seekToOffset(offset);
    });
    if (callbackGuard_.failed("the search for the stream's next frame", readError) || !searched)
        return false;
    *ended = next < 0;
    return true;
}

bool KMRMPEGDecoder::findStreamFrame(std::int64_t from, std::int64_t *found) {
    // Read in windows that overlap by what a header and the header after it span.
    constexpr std::int64_t kWindow = 8192;
    constexpr std::int64_t kReach = kmr::mpeg::kLargestFrame + 4;
    static_assert(kWindow > 2 * kReach);
    std::array<std::uint8_t, kWindow> bytes;
    *found = -1;
    for (std::int64_t base = from;; base += kWindow - kReach) {
        if (!inputSource()->seekToOffset(base))
            return false;
        std::int64_t got = 0;
        for (std::int64_t read = 1; got < kWindow && read > 0; got += read) {
            if (!callbackGuard_.readBytes(*inputSource(), bytes.data() + got, kWindow - got, &read))
                return false;
        }
        const bool last = got < kWindow;
        const std::int64_t candidates = last ? got - 3 : kWindow - kReach;
        for (std::int64_t at = 0; at < candidates; ++at) {
            const std::uint8_t *header = &bytes[static_cast<std::size_t>(at)];
            if (header[0] != 0xFF || !kmr::mpeg::isSameStream(streamHeader_.data(), header))
                continue;
            const std::int64_t length = kmr::mpeg::frameLength(header);
            if (length <= 0 || at + length + 4 > got)
                continue;
            if (kmr::mpeg::isSameStream(streamHeader_.data(), header + length)) {
                *found = base + at;
                return true;
            }
        }
        if (last)
            return true;
    }
}

bool KMRMPEGDecoder::formatIsUnchanged(UInt32 *channels) const {
    long rate = 0;
    int announcedChannels = 0;
    int encoding = 0;
    const bool known = mpg123_getformat(mpg123_.get(), &rate, &announcedChannels, &encoding) == MPG123_OK &&
                       encoding == MPG123_ENC_FLOAT_32 && announcedChannels > 0;
    *channels = known ? static_cast<UInt32>(announcedChannels) : 0;
    return known && static_cast<double>(rate) == processingFormat_->sampleRate() &&
           *channels == processingFormat_->channelCount();
}

void KMRMPEGDecoder::restartForeignFrameCount() noexcept {
    damagedSpots_ = 0;
    foreignRun_ = 0;
    steadyFrames_ = 0;
}

bool KMRMPEGDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    // libmpg123 counts samples in frames of the size of the frame that it read last, which past damage
    // can be one of another layer or version: from the stream's first frame it counts in the stream's.
    mpg123_handle *handle = mpg123_.get();
    const bool inStreamFrames = mpg123_spf(handle) == frameSamples_ || mpg123_seek(handle, 0, SEEK_SET) >= 0;
    const off_t offset = inStreamFrames ? mpg123_seek(handle, static_cast<off_t>(frame), SEEK_SET) : -1;
    if (callbackGuard_.failed("mpg123_seek") || offset < 0) {
        log().error("mpg123 seek error");
        if (error)
            *error = genericSeekError();
        return false;
    }
    buffer_.clear();
    restartForeignFrameCount();
    cutOfNextFrame_ = frameSamples_ > 0 ? (frame + timelineStart_) % frameSamples_ : 0;
    // The offset that it answers is counted the same way: after reading such a frame on its way to the
    // sample asked for, it is at that sample all the same.
    framePosition_ = mpg123_spf(handle) == frameSamples_ ? offset : frame;
    return true;
}
