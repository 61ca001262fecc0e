#pragma once

#include <memory>

#include "platform/avfaudio/AVAudioBuffer.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

namespace avfaudio {

// A buffer of encoded packets (DSD packets, for one): room for packetCapacity packets of at most
// maximumPacketSize bytes each, of which packetCount packets in byteLength bytes are valid. The
// list holds one buffer with all channels.
class AVAudioCompressedBuffer final : public AVAudioBuffer {
    struct Passkey {
        explicit Passkey() = default;
    };

public:
    // For any encoded format. Formats whose packets vary in size (no bytes per packet in the stream
    // description) also get one packet description per packet. Null for linear PCM, for a maximum
    // packet size of 0, when the capacity would exceed 4 GiB, or when the memory cannot be had.
    static std::shared_ptr<AVAudioCompressedBuffer>
    initWithFormat(std::shared_ptr<AVAudioFormat> format, AVAudioPacketCount packetCapacity, UInt32 maximumPacketSize);
    // For formats whose packets have one size, the stream description's bytes per packet; null otherwise.
    static std::shared_ptr<AVAudioCompressedBuffer> initWithFormat(std::shared_ptr<AVAudioFormat> format,
                                                                   AVAudioPacketCount packetCapacity);

    AVAudioCompressedBuffer(Passkey, std::shared_ptr<AVAudioFormat> format, BufferListPtr list, MemoryPtr memory,
                            AVAudioPacketCount packetCapacity, UInt32 maximumPacketSize,
                            std::unique_ptr<AudioStreamPacketDescription[]> packetDescriptions) noexcept;

    AVAudioPacketCount packetCapacity() const noexcept { return packetCapacity_; }
    AVAudioPacketCount packetCount() const noexcept { return packetCount_; }
    // A count beyond the capacity throws std::invalid_argument and changes nothing.
    void setPacketCount(AVAudioPacketCount packetCount);
    UInt32 maximumPacketSize() const noexcept { return maximumPacketSize_; }

    UInt32 byteCapacity() const noexcept { return byteCapacity_; }
    UInt32 byteLength() const noexcept { return byteLength_; }
    // Also sets the buffer's mDataByteSize. A length beyond the capacity throws std::invalid_argument
    // and changes nothing.
    void setByteLength(UInt32 byteLength);

    void *data() const noexcept { return audioBufferList()->mBuffers[0].mData; }
    // Null for formats whose packets have one size.
    AudioStreamPacketDescription *packetDescriptions() const noexcept { return packetDescriptions_.get(); }

private:
    AVAudioPacketCount packetCapacity_;
    AVAudioPacketCount packetCount_ = 0;
    UInt32 maximumPacketSize_;
    UInt32 byteCapacity_;
    UInt32 byteLength_ = 0;
    std::unique_ptr<AudioStreamPacketDescription[]> packetDescriptions_;
};

} // namespace avfaudio
