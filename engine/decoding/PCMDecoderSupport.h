#pragma once

#include "engine/decoding/CallbackGuard.h"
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
#include <type_traits>
#include <utility>

// The steps that every library-backed PCM decoder shares, stated once: the header content test,
// the checks that open a decode call, the decoder behind a library callback's client data and the
// guard its body runs in, the seek arithmetic of the libraries' stream callbacks and the error of a
// failed allocation. Each decoder keeps only what its format does differently.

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
Decoder &callbackDecoder(void *clientData) noexcept {
    NSParameterAssert(clientData != nullptr);
    return *static_cast<Decoder *>(clientData);
}

// Runs the body of a library callback on the decoder handed to it as client data, through the
// decoder's callback guard: when the body throws, the library is answered `failure`.
template <typename Decoder, typename Body>
auto guardedCallback(void *clientData, std::type_identity_t<std::invoke_result_t<Body &, Decoder &>> failure,
                     Body &&body) noexcept {
    Decoder &decoder = callbackDecoder<Decoder>(clientData);
    return decoder.callbackGuard().run(failure, [&] { return body(decoder); });
}

// The same for a callback that answers nothing.
template <typename Decoder, typename Body>
void guardedCallback(void *clientData, Body &&body) noexcept {
    Decoder &decoder = callbackDecoder<Decoder>(clientData);
    decoder.callbackGuard().run([&] { body(decoder); });
}

// Moves the input source where a library's seek request (offset, whence) points: relative to the
// current offset (SEEK_CUR) or to the length (SEEK_END), where a query that fails counts as 0; any
// other whence is absolute. False when the source cannot seek, the sum overflows or the seek fails;
// otherwise the absolute offset reached is stored in target.
bool seekForRequest(KMRInputSource &inputSource, std::int64_t offset, int whence, std::int64_t *target);

// ENOMEM in the POSIX domain, without user info: what an allocation that fails answers.
foundation::NSErrorPtr outOfMemoryError();

// The failure of a decoder whose library is not to be called again after a read or a seek has
// failed: such a library may be left in a state in which the next call faults (vorbisfile divides
// by zero). The decoder keeps the error and answers every later read and seek with it, until it is
// opened again.
class LatchedFailure {
public:
    // True, with the kept error in `error`, once a failure has been kept.
    bool refuse(foundation::NSErrorPtr *error) const {
        if (!error_)
            return false;
        if (error)
            *error = error_;
        return true;
    }
    // Keeps the error, hands it to `error` and answers false, for the failing call to return.
    bool fail(foundation::NSErrorPtr failure, foundation::NSErrorPtr *error) {
        error_ = std::move(failure);
        if (error)
            *error = error_;
        return false;
    }
    void reset() noexcept { error_.reset(); }

private:
    foundation::NSErrorPtr error_;
};

} // namespace kmr
