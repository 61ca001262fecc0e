#pragma once

#include "hardware/descriptions/MallocBlock.h"
#include "platform/coreaudio/AudioHardwareBase.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace omberlyn {

// An IOProc's stream usage as the hardware interface wrote it: the only owner of a block holding an
// AudioHardwareIOProcStreamUsage with its mNumberStreams flags, which it trusts (whoever reads the block
// checks that the flags are there).
class AudioHardwareIOProcStreamUsageWrapper {
public:
    explicit AudioHardwareIOProcStreamUsageWrapper(MallocBlock<AudioHardwareIOProcStreamUsage> block) noexcept
        : block_(std::move(block)) {}
    AudioHardwareIOProcStreamUsageWrapper(const AudioHardwareIOProcStreamUsageWrapper &) = delete;
    AudioHardwareIOProcStreamUsageWrapper &operator=(const AudioHardwareIOProcStreamUsageWrapper &) = delete;

    // The IOProc the usage belongs to.
    void *ioProc() const noexcept { return block_->mIOProc; }
    UInt32 numberStreams() const noexcept { return block_->mNumberStreams; }
    // Non-zero for a stream that is on. Valid while the wrapper lives.
    std::span<const UInt32> streamIsOn() const noexcept { return {block_->mStreamIsOn, block_->mNumberStreams}; }
    // Calls the body once with the usage, valid during the call only, and answers what it answers.
    template <typename Body>
    decltype(auto) withUnsafePointer(Body &&body) const {
        return std::forward<Body>(body)(static_cast<const AudioHardwareIOProcStreamUsage *>(block_.get()));
    }

    // "<AudioHardwareIOProcStreamUsageWrapper: mNumberStreams = 2, mStreamIsOn = [On, Off]>"
    std::string debugDescription() const;

private:
    MallocBlock<AudioHardwareIOProcStreamUsage> block_;
};

// The bytes of a stream usage with room for the streams: 12 + 4 × maximumStreams. The count must be such
// that the size fits 64 bits.
std::int64_t ioProcStreamUsageSizeInBytes(std::int64_t maximumStreams);

} // namespace omberlyn
