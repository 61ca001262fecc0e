#pragma once

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/coreaudio/AudioStreamBasicDescription.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <optional>
#include <vector>

namespace audiotoolbox::ffmpeg {

// A file type that is written: the FFmpeg multiplexer and the data formats it takes.
struct WritableType {
    AudioFileTypeID type;
    const char *muxer;
    // Ascending.
    std::vector<AudioFormatID> formatIDs;
};

// The written types, in the order of the readable types.
const std::vector<WritableType> &WritableTypes();
const WritableType *FindWritableType(AudioFileTypeID type);

// How a data format is encoded: the FFmpeg encoder, the sample format it takes (for linear PCM the
// container's, samples at the top of it), the bits it keeps, the rate and channels.
struct EncodedFormat {
    AVCodecID codec;
    AVSampleFormat sampleFormat;
    int bitsPerRawSample;
    int sampleRate;
    int channels;
};

// The encoding of the described data format in a file of the type; nothing for a description the
// type or its codec cannot take (a format ID it does not hold, linear PCM of another byte order,
// signedness or depth than it stores, a rate or channel count the codec refuses, Apple Lossless
// or FLAC of 32-bit source data).
std::optional<EncodedFormat> EncodedFormatFor(const WritableType &type, const AudioStreamBasicDescription &format);

} // namespace audiotoolbox::ffmpeg
