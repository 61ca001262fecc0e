#pragma once

#include "platform/audiotoolbox/AudioFile.h"

#include <utility>

// The unique owner of an audio-file handle, closed with AudioFileClose when destroyed or replaced.
class AudioFileWrapper {
public:
    AudioFileWrapper() noexcept = default;
    explicit AudioFileWrapper(AudioFileID audioFile) noexcept : audioFile_(audioFile) {}
    ~AudioFileWrapper() { reset(); }
    AudioFileWrapper(const AudioFileWrapper &) = delete;
    AudioFileWrapper &operator=(const AudioFileWrapper &) = delete;
    AudioFileWrapper(AudioFileWrapper &&other) noexcept : audioFile_(std::exchange(other.audioFile_, nullptr)) {}
    // Takes the other's handle, leaving it empty, and closes the one held before.
    AudioFileWrapper &operator=(AudioFileWrapper &&other) noexcept {
        if (this != &other)
            reset(std::exchange(other.audioFile_, nullptr));
        return *this;
    }

    void reset(AudioFileID audioFile = nullptr) noexcept {
        if (AudioFileID old = std::exchange(audioFile_, audioFile))
            AudioFileClose(old);
    }

    // Hands the handle over to the caller, who then closes it; the owner is left empty.
    [[nodiscard]] AudioFileID release() noexcept { return std::exchange(audioFile_, nullptr); }

    AudioFileID get() const noexcept { return audioFile_; }
    explicit operator bool() const noexcept { return audioFile_ != nullptr; }

private:
    AudioFileID audioFile_ = nullptr;
};
