#pragma once

#include "platform/avfaudio/AVAudioTypes.h"

#include <cstdint>
#include <optional>
#include <string>

// The player's state, as the flags engine-is-running (1) and is-playing (2) make it: there is no 2.
enum class KMRAudioPlayerPlaybackState : std::uint32_t {
    stopped = 0,
    paused = 1,
    playing = 3,
};

// ".stopped", ".paused" or ".playing"; any other value stops the process.
std::string debugDescription(KMRAudioPlayerPlaybackState state);

// Where playback is in frames; −1 marks an unknown part.
struct KMRPlaybackPosition {
    avfaudio::AVAudioFramePosition framePosition = -1;
    avfaudio::AVAudioFramePosition frameLength = -1;

    bool isFramePositionValid() const noexcept { return framePosition != -1; }
    bool isFrameLengthValid() const noexcept { return frameLength != -1; }
    bool isValid() const noexcept { return isFramePositionValid() && isFrameLengthValid(); }
    bool isPartiallyValid() const noexcept { return isFramePositionValid() || isFrameLengthValid(); }

    // The parts, absent when unknown.
    std::optional<avfaudio::AVAudioFramePosition> current() const;
    std::optional<avfaudio::AVAudioFramePosition> total() const;
    // framePosition / frameLength; absent for the unknown position and for a length of 0.
    std::optional<double> progress() const;
    // frameLength − framePosition; absent for the unknown position.
    std::optional<avfaudio::AVAudioFramePosition> remaining() const;

    friend bool operator==(const KMRPlaybackPosition &, const KMRPlaybackPosition &) = default;
};

inline constexpr KMRPlaybackPosition KMRInvalidPlaybackPosition{-1, -1};

// Where playback is in seconds; −1.0 marks an unknown part.
struct KMRPlaybackTime {
    double currentTime = -1.0;
    double totalTime = -1.0;

    bool isCurrentTimeValid() const noexcept { return currentTime != -1.0; }
    bool isTotalTimeValid() const noexcept { return totalTime != -1.0; }
    bool isValid() const noexcept { return isCurrentTimeValid() && isTotalTimeValid(); }
    bool isPartiallyValid() const noexcept { return isCurrentTimeValid() || isTotalTimeValid(); }

    std::optional<double> current() const;
    std::optional<double> total() const;
    // currentTime / totalTime; absent for the unknown time and for a total of 0.
    std::optional<double> progress() const;
    // totalTime − currentTime; absent for the unknown time.
    std::optional<double> remaining() const;

    friend bool operator==(const KMRPlaybackTime &, const KMRPlaybackTime &) = default;
};

inline constexpr KMRPlaybackTime KMRInvalidPlaybackTime{-1.0, -1.0};
