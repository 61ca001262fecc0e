#pragma once

#include "engine/decoding/BlockBuffer.h"
#include "engine/decoding/CallbackGuard.h"
#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/mpeg/MPEGFrameSync.h"
#include "engine/decoding/mpeg/lib/Mpg123Handle.h"

#include <array>

inline constexpr char KMRAudioDecoderNameMPEG[] = KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.MPEG");

// Decodes MPEG-1/2 audio layers I to III through libmpg123, fed from the input source by reader
// callbacks from the first confirmed frame on (see kmr::mpeg::findStreamStart); a stream without one is
// not opened. libmpg123 removes the encoder delay and padding that an info frame states (gapless
// playback) and scans the whole stream at open, so that the length and seeking are exact.
// Delivers non-interleaved 32-bit floats.
class KMRMPEGDecoder final : public KMRAudioDecoder {
public:
    static KMRAudioDecoderName decoderName() { return KMRAudioDecoderNameMPEG; }
    static std::set<std::string> supportedPathExtensions() { return {"mp3"}; }
    static std::set<std::string> supportedMIMETypes() { return {"audio/mpeg"}; }
    // Scans for a frame header; see kmr::mpeg::scanForFrameSync.
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                foundation::NSErrorPtr *error);

    ~KMRMPEGDecoder() override;

    bool decodingIsLossless() const override { return false; }
    bool isOpen() const override { return mpg123_ != nullptr; }
    // Where the decode from the start ends, which libmpg123's seek index counts: see decodeFrame. -1 when
    // libmpg123 cannot tell.
    avfaudio::AVAudioFramePosition frameLength() const override { return frameLength_; }
    avfaudio::AVAudioFramePosition framePosition() const override { return framePosition_; }

    bool open(foundation::NSErrorPtr *error = nullptr) override;
    bool close(foundation::NSErrorPtr *error = nullptr) override;

    using KMRAudioDecoder::decodeIntoBuffer;
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                          foundation::NSErrorPtr *error = nullptr) override;
    // Frames pending from before the seek are dropped, and damage past the frames of another format
    // counts afresh.
    bool seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error = nullptr) override;

    // The offset of the first frame, where the stream that libmpg123 reads starts.
    std::int64_t streamStart() const noexcept { return streamStart_; }

    // What libmpg123's callbacks threw (see CallbackGuard).
    kmr::CallbackGuard &callbackGuard() noexcept { return callbackGuard_; }

private:
    // Past damage libmpg123 can deliver a few frames of another format or layer, taken from the damaged
    // data, which are noise: each is delivered as silence (see decodeFrame). One damaged header can
    // yield several such frames in a row, while libmpg123 searches through the data after it for the
    // stream: a run of them is one damaged spot. More damaged spots than this within a window of the
    // decode fail it: a stream that keeps changing its format is no MPEG audio of one stream.
    static constexpr int kDamagedSpots = 3;
    // A longer run fails the decode: the stream changed its format for good. Past one damaged header at
    // a low bit rate libmpg123 can take a dozen lookalikes in a row before it finds the stream again.
    static constexpr int kLongestForeignRun = 16;
    // The window: frames of the stream in a row after which the count starts afresh, so that damage
    // far apart in a long file is forgiven each time.
    static constexpr int kSteadyFramesThatClearTheCount = 128;

    // libmpg123 reading the stream from the offset on, scanned; null when it finds no stream of float
    // samples there in the format of the stream's chain of frames, or when the input source fails
    // (sourceFailed). The stream that libmpg123 reads starts at the offset from then on.
    kmr::mpeg::HandlePtr openStream(std::int64_t offset, const kmr::mpeg::StreamStart &stream, bool *sourceFailed);

    enum class FrameOutcome {
        decoded,
        // The stream ended; the block buffer is untouched.
        ended,
        // libmpg123 failed, with its error to log, or the stream changes its format.
        failed,
        // A read or seek of the input source failed.
        sourceFailed,
    };
    // The next frame in the block buffer, as long as libmpg123's seek index counts it: a frame of the
    // stream as libmpg123 decodes it, one of another format or layer as silence of a frame of the
    // stream (less what libmpg123 cuts of the first frame from a new position, or of the last).
    // streamFrame, when given, gets libmpg123's number of a frame of the stream, -1 for one of another
    // format or layer.
    FrameOutcome decodeFrame(foundation::NSErrorPtr *error, off_t *streamFrame = nullptr);
    // Where the timeline starts in libmpg123's frames, from the first frame of the decode, and where the
    // decode from the start ends, from the decode from a seek near the end, which lands where the decode
    // from the start is. Leaves the decode at the start; false when the input source fails.
    bool measureTimeline();
    // Whether the stream ended where libmpg123 gave up its search for the next frame: it read the last frame
    // that its scan counted, and the data after that frame holds no frame of the stream (zeros, junk, a tag
    // of another kind). Data without frames longer than libmpg123 searches ends the stream; a gap that
    // long before more of the stream does not. Leaves the source where it was; false when it fails, with
    // its error in readError.
    bool streamEndedAtResync(bool *ended, foundation::NSErrorPtr *readError);
    // Where the next frame of the stream starts, from the offset on: a header of the stream's version,
    // layer, sample rate and channels whose frame length leads to another such header; -1 for none before
    // the data ends. False when the source fails.
    bool findStreamFrame(std::int64_t from, std::int64_t *found);
    // Whether libmpg123 still delivers the processing format; when it does not, the channel count of
    // the format it delivers goes to channels (0 when it cannot tell).
    bool formatIsUnchanged(UInt32 *channels) const;
    // For a decode from a new position. The format that libmpg123 last announced stays: it announces
    // the next only when the format changes.
    void restartForeignFrameCount() noexcept;

    // First, so that it outlives the library's handles.
    kmr::CallbackGuard callbackGuard_;
    kmr::mpeg::HandlePtr mpg123_;
    avfaudio::AVAudioFramePosition framePosition_ = 0;
    // Whether libmpg123 announced another format than the processing format, and that format's
    // channel count.
    bool deliversForeignFormat_ = false;
    UInt32 foreignChannels_ = 0;
    // The stream's layer and the samples of its frames.
    int streamLayer_ = 0;
    // The header of the chain's first frame, which the stream's frames match.
    std::array<std::uint8_t, 4> streamHeader_{};
    int frameSamples_ = 0;
    avfaudio::AVAudioFramePosition frameLength_ = -1;
    // The samples of libmpg123's frames before the timeline, which gapless decoding leaves out, and what
    // it cuts of the next frame that it delivers, the first one from a new position.
    std::int64_t timelineStart_ = 0;
    std::int64_t cutOfNextFrame_ = 0;
    // The damaged spots in the window, the frames of another format or layer in the run going on, and the
    // frames of the stream in a row since the last of them.
    int damagedSpots_ = 0;
    int foreignRun_ = 0;
    int steadyFrames_ = 0;
    std::int64_t streamStart_ = 0;
    kmr::BlockBuffer buffer_;
};
