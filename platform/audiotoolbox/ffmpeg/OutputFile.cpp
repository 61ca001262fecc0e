/*
 * Writes encoded audio into a container through FFmpeg's muxer, sending its bytes to the client's
 * write callback. create builds a write I/O context whose callbacks reach back to the OutputFile,
 * a muxer for the type's format name, and its single stream. writeHeader then takes the opened
 * encoder's parameters, writePacket runs per packet, and writeTrailer ends the file once. The
 * write and seek callbacks share position_, and the first failing client status is kept in
 * firstFailure_ and answered by failure() in place of later generic errors.
 */
#include "platform/audiotoolbox/ffmpeg/OutputFile.h"

#include "platform/audiotoolbox/ffmpeg/IOPosition.h"

#include <cstring>
#include <string>

namespace audiotoolbox::ffmpeg {

namespace {

constexpr int kIOBufferSize = 64 * 1024;

} // namespace

OSStatus OutputFile::create(void *clientData, AudioFile_WriteProc write, AudioFile_GetSizeProc getSize,
                            const WritableType &type, const AudioStreamBasicDescription &format,
                            const EncodedFormat &encoded, std::unique_ptr<OutputFile> *out) {
    auto file = std::make_unique<OutputFile>();
    file->clientData_ = clientData;
    file->write_ = write;
    file->getSize_ = getSize;
    file->format_ = format;
    file->encoded_ = encoded;
    file->type_ = &type;

    // Allocated with av_malloc, since the I/O context's owner frees its buffer with av_freep.
    auto *buffer = static_cast<std::uint8_t *>(av_malloc(kIOBufferSize));
    if (buffer == nullptr)
        return kAudio_MemFullError;
    AVIOContext *io =
        avio_alloc_context(buffer, kIOBufferSize, 1, file.get(), nullptr, &writePacketCallback, &seekCallback);
    if (io == nullptr) {
        av_free(buffer);
        return kAudio_MemFullError;
    }
    file->io_.reset(io);

    AVFormatContext *muxer = nullptr;
    // A return before *out is set destroys the half-built file together with the I/O context it
    // owns.
    if (avformat_alloc_output_context2(&muxer, nullptr, type.muxer, nullptr) < 0 || muxer == nullptr)
        return kAudio_MemFullError;
    file->muxer_.reset(muxer);
    muxer->pb = io;
    // No tags naming FFmpeg's version: the same audio makes the same file.
    muxer->flags |= AVFMT_FLAG_BITEXACT;
    file->stream_ = avformat_new_stream(muxer, nullptr);
    if (file->stream_ == nullptr)
        return kAudio_MemFullError;
    *out = std::move(file);
    return noErr;
}

bool OutputFile::wantsGlobalHeader() const noexcept {
    return (muxer_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

OSStatus OutputFile::writeHeader(const AVCodecContext &codec) {
    // Needs the encoder already open, since its parameters are copied into the stream here.
    if (avcodec_parameters_from_context(stream_->codecpar, &codec) < 0)
        return kAudio_MemFullError;
    stream_->time_base = AVRational{1, encoded_.sampleRate};
    AVDictionary *options = nullptr;
    // MPEG-4's edit list is in the movie's time scale: at the sample rate, it states the audio's
    // length to the frame, priming and padding left out.
    if (std::strcmp(type_->muxer, "mp4") == 0 || std::strcmp(type_->muxer, "ipod") == 0)
        av_dict_set(&options, "movie_timescale", std::to_string(encoded_.sampleRate).c_str(), 0);
    const int result = avformat_write_header(muxer_.get(), &options);
    av_dict_free(&options);
    if (result < 0)
        return failure(kAudioFileUnsupportedDataFormatError);
    headerWritten_ = true;
    return noErr;
}

OSStatus OutputFile::writePacket(AVPacket &packet, AVRational codecTimeBase) {
    // Rescaled into the stream's time base as it stands after the header, which the muxer may have
    // changed from 1/sampleRate.
    av_packet_rescale_ts(&packet, codecTimeBase, stream_->time_base);
    packet.stream_index = stream_->index;
    const int result = av_write_frame(muxer_.get(), &packet);
    // The packet is emptied whatever the result, ready for reuse.
    av_packet_unref(&packet);
    return result < 0 ? failure(kAudioFileUnspecifiedError) : noErr;
}

OSStatus OutputFile::writeTrailer() {
    if (!headerWritten_ || trailerWritten_)
        return kAudioFileNotOpenError;
    // Marked first, so a failing trailer is not tried again; later calls answer
    // kAudioFileNotOpenError.
    trailerWritten_ = true;
    if (av_write_trailer(muxer_.get()) < 0)
        return failure(kAudioFileUnspecifiedError);
    // Pushes out what the context still buffers; its error flag then catches a callback that
    // failed meanwhile.
    avio_flush(io_.get());
    if (io_->error < 0)
        return failure(kAudioFileUnspecifiedError);
    return firstFailure_;
}

OSStatus OutputFile::failure(OSStatus otherwise) noexcept {
    // A client write failure is the more telling status, so it wins over the generic one.
    return firstFailure_ != noErr ? firstFailure_ : otherwise;
}

int OutputFile::writePacketCallback(void *opaque, std::uint8_t *buffer, int size) noexcept {
    auto &file = *static_cast<OutputFile *>(opaque);
    // After one failed write the callback refuses every later buffer without calling the client.
    if (file.firstFailure_ != noErr)
        return AVERROR(EIO);
    // The client may take less than asked: of 65536 bytes, taking 40000 leaves 25536 to be written
    // at position_ + 40000.
    for (int done = 0; done < size;) {
        UInt32 actual = 0;
        const OSStatus status =
            file.write_(file.clientData_, file.position_, static_cast<UInt32>(size - done), buffer + done, &actual);
        // A write that takes nothing would take nothing again.
        if (status != noErr || actual == 0 || actual > static_cast<UInt32>(size - done)) {
            file.firstFailure_ = status != noErr ? status : kAudioFileUnspecifiedError;
            return AVERROR(EIO);
        }
        file.position_ += actual;
        done += static_cast<int>(actual);
    }
    return size;
}

std::int64_t OutputFile::seekCallback(void *opaque, std::int64_t offset, int whence) noexcept {
    auto &file = *static_cast<OutputFile *>(opaque);
    return SeekPosition(file.position_, file.getSize_, file.clientData_, offset, whence);
}

} // namespace audiotoolbox::ffmpeg
