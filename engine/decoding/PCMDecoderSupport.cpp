/*
 * Holds the out-of-line helpers that the library-backed decoders share. Each is a free function
 * that works only on the input source or buffer it is handed, so a decoder may call them in any
 * order. beginDecode has to run before a decoder writes into the buffer, because it empties the
 * buffer.
 */
#include "engine/decoding/PCMDecoderSupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kmr {

bool testHeader(KMRInputSource &inputSource, std::size_t length, bool skipID3v2Tag, HeaderPredicate predicate,
                KMRTernaryTruthValue *formatIsSupported, foundation::NSErrorPtr *error) {
    NSParameterAssert(formatIsSupported != nullptr);
    const std::optional<foundation::Data> header = inputSource.readHeaderOfLength(length, skipID3v2Tag, error);
    if (!header)
        return false;
    *formatIsSupported = predicate(*header) ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueFalse;
    return true;
}

avfaudio::AVAudioFrameCount beginDecode(const std::shared_ptr<avfaudio::AVAudioFormat> &processingFormat,
                                        avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength) {
    NSParameterAssert(processingFormat != nullptr && buffer.format()->isEqual(*processingFormat));
    // The buffer is emptied first, so a decode that delivers nothing or fails leaves frameLength
    // at 0 unless the decoder sets it again.
    buffer.setFrameLength(0);
    return std::min(frameLength, buffer.frameCapacity());
}

bool seekForRequest(KMRInputSource &inputSource, std::int64_t offset, int whence, std::int64_t *target) {
    if (!inputSource.supportsSeeking())
        return false;
    std::int64_t base = 0;
    switch (whence) {
    case SEEK_CUR:
        if (!inputSource.getOffset(&base))
            base = 0;
        break;
    case SEEK_END:
        if (!inputSource.getLength(&base))
            base = 0;
        break;
    default: break;
    }
    // For example, a SEEK_END request of -128 on a 4096-byte source gives a target of 3968 before
    // the seek. The target is written even when the seek that follows fails.
    return !__builtin_add_overflow(base, offset, target) && inputSource.seekToOffset(*target);
}

foundation::NSErrorPtr outOfMemoryError() {
    return foundation::NSError::make(foundation::NSPOSIXErrorDomain, ENOMEM);
}

} // namespace kmr
