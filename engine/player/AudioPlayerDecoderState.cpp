/*
 * Tracks one decoder for the player: a converter turns the decoder's processing format into its
 * standard equivalent, and one decode buffer carries each chunk from the decoder to the converter.
 * decode() takes either the chunk decodeAhead() kept or a fresh one, then advances framesDecoded
 * and framesConverted. performSeek() moves the decoder, clears the converter and any kept chunk,
 * and sets all three counters to the frame reached. allocate() must succeed before the other
 * methods run, since they use the converter and buffer it makes.
 */
#include "engine/player/AudioPlayerDecoderState.h"

#include "engine/decoding/AVAudioFormat+KMRFormatName.h"
#include "engine/player/AudioPlayerInternal.h"
#include "platform/foundation/Assertion.h"

#include <utility>

namespace kmr {

namespace {

// Shared by the decoding threads of every player.
std::atomic<std::uint64_t> nextSequenceNumber{1};

} // namespace

// The rate and length are read through this->decoder, the member, because the parameter has
// already been moved from. The member is declared before both fields, so it is set first.
AudioPlayer::DecoderState::DecoderState(Decoder decoder)
    : sequenceNumber(nextSequenceNumber.fetch_add(1, std::memory_order_relaxed)), decoder(std::move(decoder)),
      sampleRate(this->decoder->processingFormat()->sampleRate()), frameLength(this->decoder->frameLength()) {}

bool AudioPlayer::DecoderState::allocate(avfaudio::AVAudioFrameCount frameCapacity) {
    const auto processingFormat = decoder->processingFormat();
    const auto standard = standardEquivalent(processingFormat);
    if (!standard) {
        PlayerLog().error("Error converting %{public}@ to standard equivalent format",
                          FormatDescription(processingFormat.get()));
        return false;
    }
    converter_ = avfaudio::AVAudioConverter::initFromFormat(processingFormat, standard);
    if (!converter_) {
        PlayerLog().error("Error creating AVAudioConverter converting from %{public}@ to %{public}@",
                          FormatDescription(processingFormat.get()), FormatDescription(standard.get()));
        return false;
    }
    // Equal rates keep frame counts the same on both sides, so a full decoded chunk converts to a
    // full output chunk.
    NSAssert(converter_->inputFormat()->sampleRate() == converter_->outputFormat()->sampleRate(),
             "converter_.inputFormat.sampleRate == converter_.outputFormat.sampleRate");
    decodeBuffer_ = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(converter_->inputFormat(), frameCapacity);
    if (!decodeBuffer_)
        return false;
    // Only a known position past the start moves the counters: an unknown one (−1) would leave every
    // position one short.
    if (const avfaudio::AVAudioFramePosition position = decoder->framePosition(); position > 0)
        setCounters(position);
    return true;
}

bool AudioPlayer::DecoderState::decode(avfaudio::AVAudioPCMBuffer &buffer, bool &isLastChunk,
                                       foundation::NSErrorPtr *error) {
    // std::exchange both clears the flag and reports it. A kept chunk is used once, in place of a
    // new decode.
    if (!std::exchange(decodedAhead_, false) &&
        !decoder->decodeIntoBuffer(*decodeBuffer_, decodeBuffer_->frameCapacity(), error))
        return false;
    // An empty chunk ends the decoder. The counters stay put and the caller gets an empty buffer.
    if (decodeBuffer_->frameLength() == 0) {
        isLastChunk = true;
        buffer.setFrameLength(0);
        return true;
    }
    framesDecoded.fetch_add(decodeBuffer_->frameLength(), std::memory_order_acq_rel);
    if (!converter_->convertToBuffer(buffer, *decodeBuffer_, error))
        return false;
    framesConverted.fetch_add(buffer.frameLength(), std::memory_order_acq_rel);
    // For example, with a capacity of 4096, a chunk of 1000 frames marks the end, while one of
    // 4096 frames means more may follow.
    isLastChunk = buffer.frameLength() != buffer.frameCapacity();
    return true;
}

bool AudioPlayer::DecoderState::decodeAhead(foundation::NSErrorPtr *error) {
    if (decodedAhead_)
        return true;
    if (!decoder->decodeIntoBuffer(*decodeBuffer_, decodeBuffer_->frameCapacity(), error))
        return false;
    decodedAhead_ = true;
    return true;
}

bool AudioPlayer::DecoderState::performSeek(foundation::NSErrorPtr *error) {
    const std::int64_t target = seekOffset.load(std::memory_order_acquire);
    PlayerLog().debug("Seeking to frame %lld in %{public}@ ", target, decoder);
    if (!decoder->seekToFrame(target, error)) {
        PlayerLog().error("Error seeking to frame %lld in %{public}@", target, decoder);
        return false;
    }
    // Frames buffered inside the converter belong to the old position and must not reach the
    // output.
    converter_->reset();
    // A kept chunk was read at the old position, so it is dropped.
    decodedAhead_ = false;
    const avfaudio::AVAudioFramePosition position = decoder->framePosition();
    if (position != target)
        PlayerLog().info("Inaccurate seek to frame %lld, got %lld", target, position);
    if (position == -1) {
        // With seekPending cleared, framePosition() falls back to framesRendered, which still
        // holds the frame from before the seek.
        flags.fetch_and(~std::uint32_t(seekPending), std::memory_order_acq_rel);
        // The decoder no longer knows where it is: an error, so that the abort is reported as one.
        if (error)
            *error = InternalError();
        return false;
    }
    // The counters move while the seek still shows its target, so that the position never reads the
    // frame from before the seek. A seek asked for meanwhile stays pending: the next pass performs it.
    setCounters(position);
    flags.fetch_and(~std::uint32_t(seekPending), std::memory_order_acq_rel);
    if (seekOffset.load(std::memory_order_acquire) != target)
        flags.fetch_or(seekPending, std::memory_order_acq_rel);
    return true;
}

avfaudio::AVAudioFramePosition AudioPlayer::DecoderState::framePosition() const noexcept {
    // For example, right after a seek to frame 44100 is requested, this returns 44100 even though
    // framesRendered still holds the old frame.
    return isSet(seekPending) ? seekOffset.load(std::memory_order_acquire)
                              : framesRendered.load(std::memory_order_acquire);
}

// All three counters take the same frame, so none starts ahead of another.
void AudioPlayer::DecoderState::setCounters(avfaudio::AVAudioFramePosition frame) noexcept {
    framesDecoded.store(frame, std::memory_order_release);
    framesConverted.store(frame, std::memory_order_release);
    framesRendered.store(frame, std::memory_order_release);
}

} // namespace kmr
