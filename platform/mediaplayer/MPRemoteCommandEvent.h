#pragma once

#include <chrono>

namespace mediaplayer {

class MPRemoteCommand;

// What a remote command's handler answers; anything but success tells the sender the command failed.
enum class MPRemoteCommandHandlerStatus : long {
    success = 0,
    noSuchContent = 100,
    noActionableNowPlayingItem = 110,
    deviceNotFound = 120,
    commandFailed = 200,
};

enum class MPRepeatType : long { off = 0, one = 1, all = 2 };
enum class MPShuffleType : long { off = 0, items = 1, collections = 2 };

// One delivery of a remote command. Commands that carry data deliver one of the subclasses below; a
// handler tells them apart with dynamic_cast.
class MPRemoteCommandEvent {
public:
    explicit MPRemoteCommandEvent(MPRemoteCommand &command) noexcept
        : command_(command), timestamp_(std::chrono::steady_clock::now()) {}
    virtual ~MPRemoteCommandEvent() = default;

    MPRemoteCommand &command() const noexcept { return command_; }
    std::chrono::steady_clock::time_point timestamp() const noexcept { return timestamp_; }

private:
    MPRemoteCommand &command_;
    std::chrono::steady_clock::time_point timestamp_;
};

class MPSkipIntervalCommandEvent final : public MPRemoteCommandEvent {
public:
    MPSkipIntervalCommandEvent(MPRemoteCommand &command, double interval) noexcept
        : MPRemoteCommandEvent(command), interval_(interval) {}
    // Seconds to skip, never negative: the command says the direction.
    double interval() const noexcept { return interval_; }

private:
    double interval_;
};

class MPChangePlaybackPositionCommandEvent final : public MPRemoteCommandEvent {
public:
    MPChangePlaybackPositionCommandEvent(MPRemoteCommand &command, double positionTime) noexcept
        : MPRemoteCommandEvent(command), positionTime_(positionTime) {}
    // Seconds from the start of the item playing.
    double positionTime() const noexcept { return positionTime_; }

private:
    double positionTime_;
};

// The types arrive as sent: a value outside the enumeration is the handler's to refuse.
class MPChangeRepeatModeCommandEvent final : public MPRemoteCommandEvent {
public:
    MPChangeRepeatModeCommandEvent(MPRemoteCommand &command, MPRepeatType repeatType) noexcept
        : MPRemoteCommandEvent(command), repeatType_(repeatType) {}
    MPRepeatType repeatType() const noexcept { return repeatType_; }

private:
    MPRepeatType repeatType_;
};

class MPChangeShuffleModeCommandEvent final : public MPRemoteCommandEvent {
public:
    MPChangeShuffleModeCommandEvent(MPRemoteCommand &command, MPShuffleType shuffleType) noexcept
        : MPRemoteCommandEvent(command), shuffleType_(shuffleType) {}
    MPShuffleType shuffleType() const noexcept { return shuffleType_; }

private:
    MPShuffleType shuffleType_;
};

} // namespace mediaplayer
