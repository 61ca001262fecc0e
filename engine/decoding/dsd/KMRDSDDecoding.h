#pragma once

#include "engine/decoding/KMRAudioDecoding.h"
#include "platform/avfaudio/AVAudioCompressedBuffer.h"
#include "platform/coreaudio/KMRAudioFormat.h"

// What a DSD packet decoder offers. A DSD packet is one byte per channel, in channel order, each
// byte eight consecutive 1-bit samples of its channel; positions and counts are in packets.
class KMRDSDDecoding : public KMRAudioDecoding {
public:
    // The index of the next packet to be decoded.
    virtual avfaudio::AVAudioFramePosition packetPosition() const = 0;
    // The packets in the stream.
    virtual avfaudio::AVAudioFramePosition packetCount() const = 0;

    using KMRAudioDecoding::decodeIntoBuffer;
    // Fills a buffer of the processing format with up to packetCount packets; true also when
    // nothing is left.
    virtual bool decodeIntoBuffer(avfaudio::AVAudioCompressedBuffer &buffer, avfaudio::AVAudioPacketCount packetCount,
                                  foundation::NSErrorPtr *error = nullptr) = 0;
    // packet must not be negative.
    virtual bool seekToPacket(avfaudio::AVAudioFramePosition packet, foundation::NSErrorPtr *error = nullptr) = 0;
};
