#pragma once

#include "platform/audiotoolbox/AudioFile.h"
#include "platform/audiotoolbox/ffmpeg/FFmpegHandles.h"
#include "platform/audiotoolbox/ffmpeg/OutputFile.h"

#include <memory>

// What an AudioFileID stands for. Read: the caller's callbacks, the byte position FFmpeg reads at,
// and the opened demultiplexer with the audio stream it decodes. Written: the multiplexer.
struct OpaqueAudioFileID {
    void *clientData = nullptr;
    AudioFile_ReadProc read = nullptr;
    AudioFile_GetSizeProc getSize = nullptr;
    SInt64 position = 0;

    // The demultiplexer reads through the I/O context, which therefore goes last.
    audiotoolbox::ffmpeg::IOContextPtr io;
    audiotoolbox::ffmpeg::FormatContextPtr format;
    AVStream *stream = nullptr;

    std::unique_ptr<audiotoolbox::ffmpeg::OutputFile> output;
};
