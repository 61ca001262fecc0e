#pragma once

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/KMRTernaryTruthValue.h"
#include "platform/avfaudio/AVAudioFormat.h"
#include "platform/avfaudio/AVAudioPCMBuffer.h"
#include "platform/foundation/Assertion.h"
#include "platform/foundation/NSError.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The steps that every library-backed PCM decoder shares, stated once: the header content test,
// the checks that open a decode call, the decoder behind a library callback's client data, the
// seek arithmetic of the libraries' stream callbacks and the error of a failed allocation. Each
// decoder keeps only what its format does differently.

namespace kmr {

// A header test of the content-type methods.
using HeaderPredicate = bool (*)(const foundation::Data &data) noexcept;

// The content test of most decoders: reads the first length bytes (after an ID3v2 tag when
// skipID3v2Tag is set) and answers true or false by the predicate. False only when the header
// cannot be read, with the input source's error unchanged.
bool testHeader(KMRInputSource &inputSource, std::size_t length, bool skipID3v2Tag, HeaderPredicate predicate,
                KMRTernaryTruthValue *formatIsSupported, foundation::NSErrorPtr *error);

// The start of every decodeIntoBuffer: the buffer must be of the processing format; empties it and
// answers how many frames the call is to deliver (the request, at most the buffer's capacity).
avfaudio::AVAudioFrameCount beginDecode(const std::shared_ptr<avfaudio::AVAudioFormat> &processingFormat,
                                        avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength);

// The decoder that a library callback was handed as its client data.
template <typename Decoder>
Decoder &callbackDecoder(void *clientData) {
    NSParameterAssert(clientData != nullptr);
    return *static_cast<Decoder *>(clientData);
}

// The absolute offset that a library's seek request (offset, whence) names on the input source:
// relative to the current offset (SEEK_CUR) or to the length (SEEK_END), where a query that fails
// counts as 0; any other whence is absolute. False when the sum overflows.
bool seekRequestTarget(const KMRInputSource &inputSource, std::int64_t offset, int whence, std::int64_t *target);

// ENOMEM in the POSIX domain, without user info: what an allocation that fails answers.
foundation::NSErrorPtr outOfMemoryError();

} // namespace kmr
