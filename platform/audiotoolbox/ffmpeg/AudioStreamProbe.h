#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace audiotoolbox::ffmpeg {

// How the probe of an opened file went.
enum class AudioStreamProbeResult {
    probed,      // the stream is chosen and its parameters are known
    noAudio,     // the file holds no audio stream, or too many to probe without knowing which plays
    probeFailed, // FFmpeg's probe failed
    outOfMemory,
};

// Chooses the audio stream that a file plays and has FFmpeg's probe find its parameters, at the cost of
// that one stream. The probe opens a decoder for every stream that lacks its parameters and decodes what
// it reads of them, and the demultiplexers make a stream of each picture (an MP4 cover item, an ID3v2 or
// FLAC picture) and of each track: a file that repeats a cover or a track a few hundred times would take
// gigabytes and seconds.
//
// So the stream is chosen before the probe, as FFmpeg would choose it after (by disposition, then bit
// rate, then order), from what the header told of each audio stream, and the probe sees no other stream;
// in it only audio decoders may run. When the header leaves an audio stream's channels or rate to the
// probe, the choice waits for it: the audio streams are probed together, if they are few. Every stream
// but the chosen one is left discarded. On success *stream is the index of the stream to play.
AudioStreamProbeResult ProbeAudioStream(AVFormatContext *format, int *stream);

} // namespace audiotoolbox::ffmpeg
