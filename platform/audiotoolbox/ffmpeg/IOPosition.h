#pragma once

#include "platform/audiotoolbox/AudioFile.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <cstdint>
#include <cstdio>

namespace audiotoolbox::ffmpeg {

// The seek function of an I/O context over the audio-file callbacks: moves position as FFmpeg asks
// (AVSEEK_SIZE asks for the size) and answers the new position, or -1 when the size cannot be had,
// the whence is unknown or the position would be negative.
inline std::int64_t SeekPosition(SInt64 &position, AudioFile_GetSizeProc getSize, void *clientData, std::int64_t offset,
                                 int whence) noexcept {
    if (whence & AVSEEK_SIZE)
        return getSize ? getSize(clientData) : -1;
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = position; break;
    case SEEK_END:
        base = getSize ? getSize(clientData) : -1;
        if (base < 0)
            return -1;
        break;
    default: return -1;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    position = target;
    return target;
}

} // namespace audiotoolbox::ffmpeg
