#pragma once

#include "engine/player/AudioPlayer.h"
#include "platform/avfaudio/AVAudioConverter.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kmr {

// One decoder taken from the queue: what the decoding thread, the render accounting and the
// transport know of it. The counters and flags are atomics changed by atomic operations; the list
// of states is guarded by the decoder-state lock. Made only on a decoding thread.
class AudioPlayer::DecoderState {
public:
    // The decoder-state flags.
    // The first chunk is being or has been decoded.
    static constexpr std::uint32_t decodingStarted = 0x01;
    // The decoder delivered its last frames.
    static constexpr std::uint32_t decodingComplete = 0x02;
    // Decoding went on after a seek in a decoder that had completed; its second completion is not reported.
    static constexpr std::uint32_t decodingResumed = 0x04;
    // A seek in an earlier decoder rewound this one; its restart is not reported.
    static constexpr std::uint32_t decodingSuspended = 0x08;
    // The rendering-will-start notification has been scheduled.
    static constexpr std::uint32_t renderingStarted = 0x10;
    // seekOffset holds a target the decoding thread has not yet applied.
    static constexpr std::uint32_t seekPending = 0x20;
    // The decoding thread must cancel this state.
    static constexpr std::uint32_t cancelRequested = 0x40;
    // The decoding thread has canceled it and reported so.
    static constexpr std::uint32_t isCanceled = 0x80;
    // The delegate was told ahead of rendering when its first frame will be heard.
    static constexpr std::uint32_t startAnnounced = 0x100;
    // The delegate was told ahead of rendering when its last frame will end.
    static constexpr std::uint32_t completionAnnounced = 0x200;
    // The event thread has dealt with its decoding completion: told the delegate, or left it untold for
    // a canceled decoder. Set and read by the event thread only.
    static constexpr std::uint32_t completionHandled = 0x400;

    // Takes the next sequence number (process-wide, from 1) and reads the decoder's rate and length.
    explicit DecoderState(Decoder decoder);
    DecoderState(const DecoderState &) = delete;
    DecoderState &operator=(const DecoderState &) = delete;

    // Makes the converter to the processing format's standard equivalent and the decode buffer, and
    // starts the counters at the decoder's position when that is past the start.
    bool allocate(avfaudio::AVAudioFrameCount frameCapacity);
    // Decodes one chunk into the buffer (the converter's output format); a chunk short of the
    // buffer's capacity is the decoder's last. The caller sets decodingComplete once that chunk is in
    // the ring, so that whoever sees the flag knows all the decoder's audio is there.
    bool decode(avfaudio::AVAudioPCMBuffer &buffer, bool &isLastChunk, foundation::NSErrorPtr *error);
    // Reads the decoder's next chunk now, kept for the next decode(), so that whether the decoder yields
    // any more audio is known before its audio is wanted; a chunk kept already is kept. A seek drops it.
    bool decodeAhead(foundation::NSErrorPtr *error);
    // The chunk read ahead holds nothing: the decoder yields no more audio.
    bool yieldsNoMoreAudio() const noexcept { return decodedAhead_ && decodeBuffer_->frameLength() == 0; }
    // Seeks the decoder to seekOffset; the counters take the frame reached. A position that the
    // decoder cannot tell afterwards fails with the player's internal error.
    bool performSeek(foundation::NSErrorPtr *error);

    // The position as the user sees it: the pending seek's target, else the frames rendered.
    avfaudio::AVAudioFramePosition framePosition() const noexcept;
    std::uint32_t loadFlags() const noexcept { return flags.load(std::memory_order_acquire); }
    bool isSet(std::uint32_t flag) const noexcept { return (loadFlags() & flag) != 0; }
    // The graph format the decoder's audio is converted to.
    const std::shared_ptr<avfaudio::AVAudioFormat> &outputFormat() const noexcept { return converter_->outputFormat(); }
    void setCounters(avfaudio::AVAudioFramePosition frame) noexcept;

    const std::uint64_t sequenceNumber;
    const Decoder decoder;
    const double sampleRate;
    std::atomic<std::uint32_t> flags{0};
    std::atomic<std::int64_t> framesDecoded{0};
    std::atomic<std::int64_t> framesConverted{0};
    std::atomic<std::int64_t> framesRendered{0};
    const std::int64_t frameLength;
    std::atomic<std::int64_t> seekOffset{-1};

    // Why decoding was aborted; set by the decoding thread before it requests the cancellation.
    foundation::NSErrorPtr error;
    // Written by the decoding thread: the audio ring's write position at this state's first frame
    // there, or −1 while the ring holds none of its audio.
    std::atomic<std::int64_t> audioStart{-1};
    // Event thread: the host time at which the last frame rendered so far ends.
    std::uint64_t renderedEndHostTime = 0;

private:
    std::shared_ptr<avfaudio::AVAudioConverter> converter_;
    std::shared_ptr<avfaudio::AVAudioPCMBuffer> decodeBuffer_;
    // decodeBuffer_ holds the chunk read ahead. Decoding thread only.
    bool decodedAhead_ = false;
};

} // namespace kmr
