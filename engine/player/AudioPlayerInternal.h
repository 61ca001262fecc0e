#pragma once

// What the player's source files share: its log, its records, its errors and its delegate calls.

#include "engine/KMRAudioEngine.h"
#include "engine/player/AudioPlayer.h"
#include "engine/player/KMRAudioPlayer.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kmr {

inline const oslog::Logger &PlayerLog() {
    return log::audioPlayer();
}

// Decoding records, from the decoding thread: a 12-byte header (command, event number), then the
// state's sequence number, or for an error a 32-bit byte count and the archived NSError.
enum DecodingEventCommand : std::uint32_t {
    decodingStarted = 1,
    decodingComplete = 2,
    decoderCanceled = 3,
    decodingError = 4,
};

// Rendering records, from the render callback: the header, then for frames rendered the host time of the
// cycle (of the first, for cycles back to back that a full ring kept pending), its rate scalar, the frames
// taken from the audio ring, the cycle's frames, the count of render timeline breaks and the audio ring's
// read position at the first frame taken; for a scheduled start the host time of the cycle that starts a
// muted player's new decoder.
enum RenderingEventCommand : std::uint32_t {
    framesRendered = 1,
    startScheduled = 2,
};

// Names the calling thread; Linux keeps the first 15 bytes ("AudioPlayer.Dec").
void NameCurrentThread(const char *name) noexcept;

// Event numbers order the records of both rings of every player; the first is 1. Inline: the
// render callback takes one every cycle.
inline std::atomic<std::uint64_t> nextEventNumber{1};
inline std::uint64_t NextEventNumber() noexcept {
    return nextEventNumber.fetch_add(1, std::memory_order_relaxed);
}

// "<AVAudioFormat 0x…: 2 ch @ 44100 Hz, Float32, deinterleaved [Stereo (0x650002, 2 ch), …]>", or
// "[no channel layout]"; the player's description of a format in its log lines.
std::string FormatDescription(const avfaudio::AVAudioFormat *format);

// The player's internal error (code 0).
foundation::NSErrorPtr InternalError();

// Marks a decoder canceled, so that host-time notifications already scheduled for it do nothing.
void MarkCanceled(KMRPCMDecoding &decoder);
bool IsMarkedCanceled(const KMRPCMDecoding &decoder);

template <typename Send>
void AudioPlayer::notifyDelegate(std::uint32_t method, Send &&send) const {
    const std::shared_ptr<KMRAudioPlayer> player = owner();
    if (!player)
        return;
    const std::shared_ptr<KMRAudioPlayerDelegate> delegate = player->delegate();
    if (delegate && delegate->respondsTo(static_cast<KMRAudioPlayerDelegate::Method>(method)))
        send(*delegate, *player);
}

} // namespace kmr
