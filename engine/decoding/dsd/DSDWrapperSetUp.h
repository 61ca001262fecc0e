#pragma once

#include "engine/decoding/dsd/KMRDSDDecoding.h"
#include "platform/avfaudio/AVAudioCompressedBuffer.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/foundation/NSError.h"

#include <memory>

// The opening of the PCM decoders that wrap a DSD packet decoder (DSD to PCM, DoP): both take only
// DSD input at rates they know, read it through a packet buffer and answer the same errors for
// input they refuse, so the checks and the allocation are written once here.
namespace kmr::dsd {

// What differs from one wrapper to the other.
struct WrapperSetUp {
    // The domain of the refusals, whose code is invalidFormat (1).
    const char *errorDomain;
    bool (*acceptsSampleRate)(double sampleRate);
    // The log line of a refused rate, which takes the rate as %g.
    const char *unsupportedRateMessage;
    // The recovery suggestions of "The file “%@” is not a DSD file." and "The format of the file
    // “%@” is not supported." (the descriptions name the file when the input source has a URL).
    const char *notDSDSuggestion;
    const char *unsupportedRateSuggestion;
    // The wrapper's output format for the DSD processing format; nothing when it cannot be made.
    std::shared_ptr<avfaudio::AVAudioFormat> (*makeProcessingFormat)(
        const std::shared_ptr<avfaudio::AVAudioFormat> &dsdFormat);
    // The log line when the output format or the packet buffer cannot be made.
    const char *allocationFailureMessage;
    avfaudio::AVAudioPacketCount bufferPacketCapacity;
};

// Opens the wrapped decoder unless it is open, then checks that its processing format is DSD at an
// accepted rate and makes the wrapper's output format and its buffer of DSD packets. False with the
// open's error, the wrapper's refusal or ENOMEM; processingFormat and buffer are left as they were
// on a refusal and both emptied when an allocation fails.
bool openWrapper(KMRDSDDecoding &decoder, const WrapperSetUp &setUp,
                 std::shared_ptr<avfaudio::AVAudioFormat> &processingFormat,
                 std::shared_ptr<avfaudio::AVAudioCompressedBuffer> &buffer, foundation::NSErrorPtr *error);

} // namespace kmr::dsd
