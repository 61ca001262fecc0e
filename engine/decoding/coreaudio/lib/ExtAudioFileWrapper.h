#pragma once

#include "platform/audiotoolbox/ExtAudioFile.h"

#include <utility>

// The unique owner of an extended audio-file handle, disposed with ExtAudioFileDispose when
// destroyed or replaced.
class ExtAudioFileWrapper {
public:
    ExtAudioFileWrapper() noexcept = default;
    explicit ExtAudioFileWrapper(ExtAudioFileRef extAudioFile) noexcept : extAudioFile_(extAudioFile) {}
    ~ExtAudioFileWrapper() { reset(); }
    ExtAudioFileWrapper(const ExtAudioFileWrapper &) = delete;
    ExtAudioFileWrapper &operator=(const ExtAudioFileWrapper &) = delete;
    ExtAudioFileWrapper(ExtAudioFileWrapper &&other) noexcept
        : extAudioFile_(std::exchange(other.extAudioFile_, nullptr)) {}
    // Disposes the handle held before and takes the other's, leaving it empty.
    ExtAudioFileWrapper &operator=(ExtAudioFileWrapper &&other) noexcept {
        if (this != &other)
            reset(std::exchange(other.extAudioFile_, nullptr));
        return *this;
    }

    void reset(ExtAudioFileRef extAudioFile = nullptr) noexcept {
        if (ExtAudioFileRef old = std::exchange(extAudioFile_, extAudioFile))
            ExtAudioFileDispose(old);
    }

    // Hands the handle over to the caller, who then closes it; the owner is left empty.
    [[nodiscard]] ExtAudioFileRef release() noexcept { return std::exchange(extAudioFile_, nullptr); }

    ExtAudioFileRef get() const noexcept { return extAudioFile_; }
    explicit operator bool() const noexcept { return extAudioFile_ != nullptr; }

private:
    ExtAudioFileRef extAudioFile_ = nullptr;
};
