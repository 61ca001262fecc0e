#pragma once

#include "hardware/descriptions/MallocBlock.h"
#include "platform/coreaudio/AudioBufferList.h"

#include <span>
#include <string>
#include <utility>

namespace omberlyn {

// A stream configuration as the hardware interface wrote it: the only owner of a block holding an
// AudioBufferList with its mNumberBuffers buffers, which it trusts (whoever reads the block checks that
// the buffers are there).
class AudioBufferListWrapper {
public:
    explicit AudioBufferListWrapper(MallocBlock<AudioBufferList> block) noexcept : block_(std::move(block)) {}
    AudioBufferListWrapper(const AudioBufferListWrapper &) = delete;
    AudioBufferListWrapper &operator=(const AudioBufferListWrapper &) = delete;

    UInt32 numberBuffers() const noexcept { return block_->mNumberBuffers; }
    // Valid while the wrapper lives.
    std::span<const AudioBuffer> buffers() const noexcept { return {block_->mBuffers, block_->mNumberBuffers}; }
    // Calls the body once with the list, valid during the call only, and answers what it answers.
    template <typename Body>
    decltype(auto) withUnsafePointer(Body &&body) const {
        return std::forward<Body>(body)(static_cast<const AudioBufferList *>(block_.get()));
    }

    // "<AudioBufferListWrapper: mNumberBuffers = 1, mBuffers = [<AudioBuffer: mNumberChannels = 2,
    // mDataByteSize = 0, mData = nil>]>"
    std::string debugDescription() const;

private:
    MallocBlock<AudioBufferList> block_;
};

} // namespace omberlyn
