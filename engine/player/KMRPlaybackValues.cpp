/*
 * Implements the helpers of the playback value types: a debug name for the playback state, and
 * optional views of position and time that turn the −1 marker into nothing and derive progress and
 * remaining from the two parts.
 */
#include "engine/player/KMRPlaybackValues.h"

#include "platform/foundation/Assertion.h"

std::string debugDescription(KMRAudioPlayerPlaybackState state) {
    switch (state) {
    case KMRAudioPlayerPlaybackState::stopped: return ".stopped";
    case KMRAudioPlayerPlaybackState::paused: return ".paused";
    case KMRAudioPlayerPlaybackState::playing: return ".playing";
    }
    // Reached only for a value outside the three cases, such as a state cast from 2; the empty
    // string after the assertion only satisfies the return type.
    NSAssert(false, "Unknown KMRAudioPlayerPlaybackState");
    return {};
}

std::optional<avfaudio::AVAudioFramePosition> KMRPlaybackPosition::current() const {
    return isFramePositionValid() ? std::optional(framePosition) : std::nullopt;
}

std::optional<avfaudio::AVAudioFramePosition> KMRPlaybackPosition::total() const {
    return isFrameLengthValid() ? std::optional(frameLength) : std::nullopt;
}

std::optional<double> KMRPlaybackPosition::progress() const {
    // The whole value is compared, so only the position with both parts unknown is refused, and a
    // zero length is refused to avoid dividing by zero; for {480, 960} the answer is 0.5.
    if (*this == KMRInvalidPlaybackPosition || frameLength == 0)
        return std::nullopt;
    return static_cast<double>(framePosition) / static_cast<double>(frameLength);
}

std::optional<avfaudio::AVAudioFramePosition> KMRPlaybackPosition::remaining() const {
    if (*this == KMRInvalidPlaybackPosition)
        return std::nullopt;
    // For {480, 960} this answers 480 frames still to come.
    return frameLength - framePosition;
}

std::optional<double> KMRPlaybackTime::current() const {
    return isCurrentTimeValid() ? std::optional(currentTime) : std::nullopt;
}

std::optional<double> KMRPlaybackTime::total() const {
    return isTotalTimeValid() ? std::optional(totalTime) : std::nullopt;
}

std::optional<double> KMRPlaybackTime::progress() const {
    if (*this == KMRInvalidPlaybackTime || totalTime == 0)
        return std::nullopt;
    // For {30.0, 120.0} the answer is 0.25.
    return currentTime / totalTime;
}

std::optional<double> KMRPlaybackTime::remaining() const {
    if (*this == KMRInvalidPlaybackTime)
        return std::nullopt;
    return totalTime - currentTime;
}
