/*
 * Encodes Ogg Vorbis in the order that libvorbis requires. open makes the Ogg stream, then the
 * vorbis_info set up by vorbisenc, the analysis state and the block, and writes the three headers
 * onto flushed pages. encodeFromBuffer copies each channel into the analysis buffer and reports
 * the frames. finishEncoding reports zero frames to end the input. After each of these steps,
 * writePackets drains every ready block through bitrate management into the Ogg stream. A failed
 * open releases what it made through clearRecords, close does the same, and the destructor closes.
 */
#include "engine/encoding/vorbis/KMROggVorbisEncoder.h"

#include "engine/decoding/VorbisChannelLayout.h"
#include "engine/encoding/ogg/OggPageOutput.h"
#include "platform/foundation/Assertion.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

// Sets the internal error code, if asked for, and returns false, so each failure site can return
// its result directly.
bool vorbisFailed(foundation::NSErrorPtr *error) {
    if (error)
        *error = foundation::NSError::make(KMRAudioEncoderErrorDomain,
                                           static_cast<std::int64_t>(KMRAudioEncoderErrorCode::internalError));
    return false;
}

} // namespace

KMROggVorbisEncoder::~KMROggVorbisEncoder() {
    // Unconditional, since each record releases only what it initialised.
    KMROggVorbisEncoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMROggVorbisEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const UInt32 channels = sourceFormat->channelCount();
    // vorbisChannelLayout supplies the order for 1 to 8 channels; other counts get no format.
    if (channels == 0 || channels > 8)
        return nullptr;
    return avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, sourceFormat->sampleRate(),
                                                         false, kmr::vorbisChannelLayout(channels));
}

bool KMROggVorbisEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;

    // Each stream gets a random serial number.
    if (!os_.init(kmr::ogg::randomSerialNumber())) {
        log().error("ogg_stream_init failed");
        return vorbisFailed(error);
    }

    // vi_ must be initialised before either vorbisenc set-up writes into it.
    vi_.init();
    const auto channels = static_cast<int>(processingFormat_->channelCount());
    const auto rate = static_cast<long>(processingFormat_->sampleRate());
    if (boolSetting(KMRAudioEncodingSettingsKeyVorbisTargetIsBitrate).value_or(false)) {
        // Settings are in kbit/s; an unset bitrate gives 128 * 1000 = 128000.
        const long nominal =
            static_cast<long>(int64Setting(KMRAudioEncodingSettingsKeyVorbisBitrate).value_or(128)) * 1000;
        // An unset bound becomes -1, which vorbis_encode_init treats as no limit; 192 becomes
        // 192000.
        const auto bound = [&](KMRAudioEncodingSettingsKey key) {
            const auto kbps = int64Setting(key);
            return kbps ? static_cast<long>(*kbps) * 1000 : -1L;
        };
        const long minimum = bound(KMRAudioEncodingSettingsKeyVorbisMinBitrate);
        const long maximum = bound(KMRAudioEncodingSettingsKeyVorbisMaxBitrate);
        // vorbis_encode_init takes the maximum before the nominal bitrate and the minimum last.
        if (const int result = vorbis_encode_init(vi_.get(), channels, rate, maximum, nominal, minimum); result != 0) {
            log().error("vorbis_encode_init failed: %d", result);
            clearRecords();
            return vorbisFailed(error);
        }
    } else {
        // Out-of-range qualities are pinned; for example 1.5 becomes 1.0 and -0.3 becomes -0.1.
        const double quality =
            std::clamp(doubleSetting(KMRAudioEncodingSettingsKeyVorbisQuality).value_or(0.5), -0.1, 1.0);
        if (const int result = vorbis_encode_init_vbr(vi_.get(), channels, rate, static_cast<float>(quality));
            result != 0) {
            log().error("vorbis_encode_init_vbr failed: %d", result);
            clearRecords();
            return vorbisFailed(error);
        }
    }

    // The analysis state needs the finished info, and the block needs the analysis state;
    // clearRecords undoes them in reverse.
    if (const int result = vd_.init(vi_.get()); result != 0) {
        log().error("vorbis_analysis_init failed: %d", result);
        clearRecords();
        return vorbisFailed(error);
    }
    if (const int result = vb_.init(vd_.get()); result != 0) {
        log().error("vorbis_block_init failed: %d", result);
        clearRecords();
        return vorbisFailed(error);
    }

    // No tags: the library supplies its vendor string.
    kmr::vorbis::VorbisComment comment;
    comment.init();
    ogg_packet header;
    ogg_packet headerComment;
    ogg_packet headerCode;
    if (const int result = vorbis_analysis_headerout(vd_.get(), comment.get(), &header, &headerComment, &headerCode);
        result != 0) {
        log().error("vorbis_analysis_headerout failed: %d", result);
        // The comment record is cleared on every path out, success included.
        comment.clear();
        clearRecords();
        return vorbisFailed(error);
    }

    // The headers end on a page of their own, so that the audio starts on a fresh one.
    ogg_stream_packetin(os_.get(), &header);
    ogg_stream_packetin(os_.get(), &headerComment);
    ogg_stream_packetin(os_.get(), &headerCode);
    // Returns the error that writeFlushedPages set, not the internal error.
    if (!kmr::ogg::writeFlushedPages(os_.get(), *outputTarget_, error)) {
        comment.clear();
        clearRecords();
        return false;
    }
    comment.clear();

    AudioStreamBasicDescription output{};
    output.mSampleRate = processingFormat_->sampleRate();
    output.mFormatID = FourCC("VORB");
    output.mChannelsPerFrame = processingFormat_->channelCount();
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output, processingFormat_->channelLayout());

    framePosition_ = 0;
    // Set last, so isOpen stays false after any failed step.
    isOpen_ = true;
    return true;
}

void KMROggVorbisEncoder::clearRecords() {
    vb_.clear();
    vd_.clear();
    vi_.clear();
    // The stream state is independent of the Vorbis records, so it is released last.
    os_.clear();
}

bool KMROggVorbisEncoder::close(foundation::NSErrorPtr *error) {
    clearRecords();
    isOpen_ = false;
    return KMRAudioEncoder::close(error);
}

bool KMROggVorbisEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                           avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    NSParameterAssert(isOpen_);

    // libvorbis returns one float array per channel, with room for at least frames samples.
    float **input = vorbis_analysis_buffer(vd_.get(), static_cast<int>(frames));
    const AudioBufferList &channels = *buffer.audioBufferList();
    // Non-interleaved input holds one buffer per channel; 1024 frames copy 4096 bytes into each.
    for (UInt32 channel = 0; channel < channels.mNumberBuffers; ++channel)
        std::memcpy(input[channel], channels.mBuffers[channel].mData, frames * sizeof(float));
    if (vorbis_analysis_wrote(vd_.get(), static_cast<int>(frames)) != 0) {
        log().error("vorbis_analysis_wrote failed");
        return vorbisFailed(error);
    }
    // Frames count as encoded only once their packets have reached the Ogg stream.
    if (!writePackets(error))
        return false;
    framePosition_ += frames;
    return true;
}

bool KMROggVorbisEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(isOpen_);
    // A count of zero tells the analysis that the input has ended, so it can emit the final
    // blocks.
    if (vorbis_analysis_wrote(vd_.get(), 0) != 0) {
        log().error("vorbis_analysis_wrote failed");
        return vorbisFailed(error);
    }
    // The last packet carries the end-of-stream mark, which gives out the last page however full.
    return writePackets(error);
}

bool KMROggVorbisEncoder::writePackets(foundation::NSErrorPtr *error) {
    for (;;) {
        // It returns 1 while a block is ready and 0 when more input is needed, which ends the
        // drain.
        const int blocks = vorbis_analysis_blockout(vd_.get(), vb_.get());
        if (blocks == 0)
            return true;
        if (blocks < 0) {
            log().error("vorbis_analysis_blockout failed: %d", blocks);
            return vorbisFailed(error);
        }
        if (vorbis_analysis(vb_.get(), nullptr) != 0) {
            log().error("vorbis_analysis failed");
            return vorbisFailed(error);
        }
        if (vorbis_bitrate_addblock(vb_.get()) != 0) {
            log().error("vorbis_bitrate_addblock failed");
            return vorbisFailed(error);
        }
        ogg_packet packet;
        // Bitrate management may hold packets back or release several per block; it returns 0 when
        // none is left.
        for (int result; (result = vorbis_bitrate_flushpacket(vd_.get(), &packet)) != 0;) {
            if (result < 0) {
                log().error("vorbis_bitrate_flushpacket failed: %d", result);
                return vorbisFailed(error);
            }
            ogg_stream_packetin(os_.get(), &packet);
            // Only full pages are written; a partial page waits for later packets or the
            // end-of-stream mark.
            if (!kmr::ogg::writeCompletePages(os_.get(), *outputTarget_, error))
                return false;
        }
    }
}
