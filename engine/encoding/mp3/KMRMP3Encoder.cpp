/*
 * Wraps LAME to turn interleaved float PCM of one or two channels into an MP3 byte stream written
 * to the encoder's output target. open configures a fresh LAME handle from the settings, writes
 * any ID3v2 tag, and only then stores the handle, so isOpen turns true only after every step has
 * succeeded. encodeFromBuffer feeds samples through a reused output buffer in slices of at most
 * 65536 frames, writing each slice's bytes at once. finishEncoding must follow the last encode: it
 * flushes LAME, appends the ID3v1 tag, then seeks back past the ID3v2 tag to overwrite the
 * reserved first frame. close drops the handle and the buffer.
 */
#include "engine/encoding/mp3/KMRMP3Encoder.h"

#include "engine/decoding/PCMDecoderSupport.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <vector>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

// The frames handed to LAME per call, which bounds the output buffer.
constexpr avfaudio::AVAudioFrameCount kFramesPerCall = 65536;

// The output room LAME asks for: 1.25 bytes per sample and 7200 more.
std::size_t outputBufferSize(UInt32 channels, avfaudio::AVAudioFrameCount frames) {
    // Worked example: 2 channels of 65536 frames give 131072 samples, times 1.25 is 163840, plus
    // 7200 is 171040 bytes; the double product is truncated before the addition.
    return static_cast<std::size_t>(static_cast<double>(channels * std::size_t(frames)) * 1.25) + 7200;
}

// The failure of a LAME call: logged, answered with internalError.
bool lameFailed(foundation::NSErrorPtr *error) {
    // A null error pointer is allowed; the caller then sees only the false result.
    if (error)
        *error = foundation::NSError::make(KMRAudioEncoderErrorDomain,
                                           static_cast<std::int64_t>(KMRAudioEncoderErrorCode::internalError));
    return false;
}

} // namespace

KMRMP3Encoder::~KMRMP3Encoder() {
    // Called with the default null error pointer, so a failure while closing here is dropped.
    if (isOpen())
        KMRMP3Encoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRMP3Encoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const UInt32 channels = sourceFormat->channelCount();
    // Zero channels or more than two get no processing format, so such sources cannot reach this
    // encoder.
    if (channels < 1 || channels > 2)
        return nullptr;
    return avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatFloat32, sourceFormat->sampleRate(),
                                                         channels, true);
}

bool KMRMP3Encoder::open(foundation::NSErrorPtr *error) {
    // If the base class refuses to open, no LAME handle is created.
    if (!KMRAudioEncoder::open(error))
        return false;

    // The handle stays in this local until every step has passed, so each early return leaves gfp_
    // empty and the encoder closed.
    kmr::lame::LameGlobalFlagsPtr gfp(lame_init());
    if (!gfp) {
        log().error("lame_init failed");
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    // LAME reserves the first frame for the LAME tag frame that finishing writes.
    lame_set_bWriteVbrTag(gfp.get(), 1);

    const UInt32 channels = processingFormat_->channelCount();
    const double sampleRate = processingFormat_->sampleRate();
    if (lame_set_num_channels(gfp.get(), static_cast<int>(channels)) == -1) {
        log().error("lame_set_num_channels(%d) failed", channels);
        return lameFailed(error);
    }
    // The double rate is truncated to int, so 44100.7 is passed as 44100.
    if (lame_set_in_samplerate(gfp.get(), static_cast<int>(sampleRate)) == -1) {
        log().error("lame_set_in_samplerate(%g) failed", sampleRate);
        return lameFailed(error);
    }

    if (const auto quality = int32Setting(KMRAudioEncodingSettingsKeyMP3Quality)) {
        // The unsigned cast catches negatives too: -1 becomes 4294967295, which is above 9. An
        // out-of-range quality is only logged and skipped, never a failure.
        if (static_cast<std::uint32_t>(*quality) > 9) {
            log().info("Ignoring invalid LAME quality: %d", *quality);
        } else if (lame_set_quality(gfp.get(), *quality) == -1) {
            log().error("lame_set_quality(%d) failed", *quality);
            return lameFailed(error);
        }
    }

    // Later modes override earlier ones inside LAME: variable wins over average, average over constant.
    const auto constantBitrate = int32Setting(KMRAudioEncodingSettingsKeyMP3ConstantBitrate);
    // A constant bitrate only takes effect when no average bitrate or variable-bitrate flag
    // follows, because those calls set the mode again.
    if (constantBitrate) {
        if (lame_set_VBR(gfp.get(), vbr_off) == -1) {
            log().error("lame_set_VBR(vbr_off) failed");
            return lameFailed(error);
        }
        if (lame_set_brate(gfp.get(), *constantBitrate) == -1) {
            log().error("lame_set_brate(%d) failed", *constantBitrate);
            return lameFailed(error);
        }
    }

    const auto averageBitrate = int32Setting(KMRAudioEncodingSettingsKeyMP3AverageBitrate);
    if (averageBitrate) {
        if (constantBitrate)
            log().info("CBR and ABR bitrates both specified; this is probably not correct");
        if (lame_set_VBR(gfp.get(), vbr_abr) == -1) {
            log().error("lame_set_VBR(vbr_abr) failed");
            return lameFailed(error);
        }
        // From 8000 on the value is in bit/s.
        std::int32_t kbps = *averageBitrate;
        // Worked example: 128000 becomes (128000 + 500) / 1000 = 128, and 128500 becomes 129.
        // Values below 8000 are taken as kbit/s as they stand, so 5000 is clamped to 320 and 4 to
        // 8.
        if (kbps >= 8000)
            kbps = (kbps + 500) / 1000;
        kbps = std::clamp(kbps, 8, 320);
        if (lame_set_VBR_mean_bitrate_kbps(gfp.get(), kbps) == -1) {
            log().error("lame_set_VBR_mean_bitrate_kbps(%d) failed", kbps);
            return lameFailed(error);
        }
    }

    // An absent flag counts as false, leaving any constant or average mode chosen above.
    if (boolSetting(KMRAudioEncodingSettingsKeyMP3UseVariableBitrate).value_or(false)) {
        if (constantBitrate)
            log().info("VBR encoding and CBR bitrate both specified; this is probably not correct");
        if (averageBitrate)
            log().info("VBR encoding and ABR bitrate both specified; this is probably not correct");
        if (lame_set_VBR(gfp.get(), vbr_default) == -1) {
            log().error("lame_set_VBR(vbr_default) failed");
            return lameFailed(error);
        }
        if (const auto quality = doubleSetting(KMRAudioEncodingSettingsKeyMP3VBRQuality)) {
            const auto vbrQuality = static_cast<float>(*quality);
            if (lame_set_VBR_quality(gfp.get(), vbrQuality) == -1) {
                log().error("lame_set_VBR_quality(%g) failed", vbrQuality);
                return lameFailed(error);
            }
        }
        if (const auto minimum = int32Setting(KMRAudioEncodingSettingsKeyMP3VBRMinimumBitrate)) {
            if (lame_set_brate(gfp.get(), *minimum) == -1) {
                log().error("lame_set_brate(%d) failed", *minimum);
                return lameFailed(error);
            }
            // The minimum is read back from LAME after lame_set_brate, so the VBR floor is the
            // value LAME stored rather than the raw setting.
            const int brate = lame_get_brate(gfp.get());
            if (lame_set_VBR_min_bitrate_kbps(gfp.get(), brate) == -1) {
                log().error("lame_set_VBR_min_bitrate_kbps(%d) failed", brate);
                return lameFailed(error);
            }
        }
        if (const auto maximum = int32Setting(KMRAudioEncodingSettingsKeyMP3VBRMaximumBitrate)) {
            if (lame_set_VBR_max_bitrate_kbps(gfp.get(), *maximum) == -1) {
                log().error("lame_set_VBR_max_bitrate_kbps(%d) failed", *maximum);
                return lameFailed(error);
            }
        }
    }

    // A null result means the setting is absent, and LAME keeps its default channel mode.
    if (const foundation::Value *stereoMode = setting(KMRAudioEncodingSettingsKeyMP3StereoMode)) {
        // Matched by identity: only the constants themselves name a mode.
        MPEG_mode mode = NOT_SET;
        if (*stereoMode == KMRAudioEncodingSettingsValueMP3StereoModeMono)
            mode = MONO;
        else if (*stereoMode == KMRAudioEncodingSettingsValueMP3StereoModeStereo)
            mode = STEREO;
        else if (*stereoMode == KMRAudioEncodingSettingsValueMP3StereoModeJointStereo)
            mode = JOINT_STEREO;
        else
            log().info("Ignoring unknown LAME stereo mode: %{public}@", *stereoMode);
        // An unrecognised value leaves NOT_SET, so lame_set_mode is skipped rather than failing
        // open.
        if (mode != NOT_SET && lame_set_mode(gfp.get(), mode) == -1) {
            log().error("lame_set_mode failed");
            return lameFailed(error);
        }
    }

    const bool findReplayGain = boolSetting(KMRAudioEncodingSettingsKeyMP3CalculateReplayGain).value_or(false);
    if (lame_set_findReplayGain(gfp.get(), findReplayGain) == -1) {
        log().error("lame_set_findReplayGain(%d) failed", findReplayGain);
        return lameFailed(error);
    }

    // The tags are written here, never by LAME into its audio output.
    lame_set_write_id3tag_automatic(gfp.get(), 0);

    // Runs after every setter, because LAME applies the parameters it has been given at this
    // point.
    if (lame_init_params(gfp.get()) == -1) {
        log().error("lame_init_params failed");
        return lameFailed(error);
    }

    // Written before any audio, at the target's current position; its size is recorded for the
    // later seek in writeXingHeader.
    if (!writeID3v2Tag(gfp.get(), error))
        return false;

    AudioStreamBasicDescription output{};
    output.mSampleRate = sampleRate;
    output.mFormatID = kAudioFormatMPEGLayer3;
    output.mChannelsPerFrame = channels;
    // Only rate, format and channel count are filled; every other field stays zero from the
    // value-initialisation.
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output);

    // Stored last, so isOpen reports true only when every step above has succeeded.
    gfp_ = std::move(gfp);
    framePosition_ = 0;
    return true;
}

bool KMRMP3Encoder::close(foundation::NSErrorPtr *error) {
    // The handle is released before the base close runs, and the buffer is replaced with an empty
    // one, so memory is freed along with the handle.
    gfp_.reset();
    mp3Buffer_ = {};
    return KMRAudioEncoder::close(error);
}

bool KMRMP3Encoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                     foundation::NSErrorPtr *error) {
    // When beginEncode yields no frames, the call succeeds without touching LAME.
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    NSParameterAssert(gfp_ != nullptr);

    const UInt32 channels = processingFormat_->channelCount();
    // The processing format is interleaved, so every channel's samples sit in the first buffer.
    const auto *samples = static_cast<const float *>(buffer.audioBufferList()->mBuffers[0].mData);
    for (avfaudio::AVAudioFrameCount done = 0; done < frames;) {
        // Worked example: 150000 frames are encoded as slices of 65536, 65536 and 18928.
        const avfaudio::AVAudioFrameCount count = std::min(frames - done, kFramesPerCall);
        const std::size_t size = outputBufferSize(channels, count);
        // The buffer only grows, so slices after the first largest one reuse it without
        // reallocating.
        if (mp3Buffer_.size() < size)
            mp3Buffer_.resize(size);
        // Offset by done times channels, because each interleaved frame holds one float per
        // channel.
        const float *pcm = samples + std::size_t(done) * channels;
        // LAME's interleaved call reads two channels whatever the count, so one channel goes in as
        // the left one of the planar call.
        const int bytes = channels == 2
                              ? lame_encode_buffer_interleaved_ieee_float(gfp_.get(), pcm, static_cast<int>(count),
                                                                          mp3Buffer_.data(), static_cast<int>(size))
                              : lame_encode_buffer_ieee_float(gfp_.get(), pcm, pcm, static_cast<int>(count),
                                                              mp3Buffer_.data(), static_cast<int>(size));
        // LAME reports errors as negative byte counts; zero is valid when LAME holds the samples
        // back for a later frame.
        if (bytes < 0) {
            log().error(channels == 2 ? "lame_encode_buffer_interleaved_ieee_float failed"
                                      : "lame_encode_buffer_ieee_float failed");
            return lameFailed(error);
        }
        if (!writeAll(mp3Buffer_.data(), static_cast<std::size_t>(bytes), error))
            return false;
        // Advanced after each slice is written, so a failure part-way leaves the position counting
        // only the slices already written.
        framePosition_ += count;
        done += count;
    }
    return true;
}

bool KMRMP3Encoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(gfp_ != nullptr);
    // Short-circuits at the first failure; the LAME tag frame comes last because its seek moves
    // the output position back to the start of the stream.
    return flushEncoder(error) && writeID3v1Tag(error) && writeXingHeader(error);
}

bool KMRMP3Encoder::flushEncoder(foundation::NSErrorPtr *error) {
    // 7200 bytes is the same margin that outputBufferSize adds for LAME's buffered frames.
    std::vector<unsigned char> buffer(7200);
    const int bytes = lame_encode_flush(gfp_.get(), buffer.data(), static_cast<int>(buffer.size()));
    if (bytes < 0) {
        log().error("lame_encode_flush failed");
        return lameFailed(error);
    }
    return writeAll(buffer.data(), static_cast<std::size_t>(bytes), error);
}

bool KMRMP3Encoder::writeID3v2Tag(lame_global_flags *gfp, foundation::NSErrorPtr *error) {
    // A null buffer of size zero asks only for the tag's size.
    const std::size_t size = lame_get_id3v2_tag(gfp, nullptr, 0);
    if (size > 0) {
        std::vector<unsigned char> tag(size);
        const std::size_t bytes = lame_get_id3v2_tag(gfp, tag.data(), tag.size());
        // An answer beyond the buffer is LAME's way of failing.
        if (bytes > tag.size()) {
            log().error("lame_get_id3v2_tag failed");
            return lameFailed(error);
        }
        if (!writeAll(tag.data(), bytes, error))
            return false;
    }
    // Recorded even when zero, so the LAME tag frame is then written at offset 0.
    id3v2TagSize_ = static_cast<std::int64_t>(size);
    return true;
}

bool KMRMP3Encoder::writeID3v1Tag(foundation::NSErrorPtr *error) {
    const std::size_t size = lame_get_id3v1_tag(gfp_.get(), nullptr, 0);
    // No ID3v1 tag from LAME counts as success.
    if (size == 0)
        return true;
    std::vector<unsigned char> tag(size);
    const std::size_t bytes = lame_get_id3v1_tag(gfp_.get(), tag.data(), tag.size());
    if (bytes > tag.size()) {
        log().error("lame_get_id3v1_tag failed");
        return lameFailed(error);
    }
    return writeAll(tag.data(), bytes, error);
}

bool KMRMP3Encoder::writeXingHeader(foundation::NSErrorPtr *error) {
    const std::size_t size = lame_get_lametag_frame(gfp_.get(), nullptr, 0);
    // If LAME supplies no tag frame, the reserved first frame is left as it is.
    if (size == 0)
        return true;
    std::vector<unsigned char> frame(size);
    const std::size_t bytes = lame_get_lametag_frame(gfp_.get(), frame.data(), frame.size());
    if (bytes > frame.size()) {
        log().error("lame_get_lametag_frame failed");
        return lameFailed(error);
    }
    // Over the frame LAME reserved at the start of the stream, right after the ID3v2 tag.
    if (!outputTarget_->seekToOffset(id3v2TagSize_, error))
        return false;
    return writeAll(frame.data(), bytes, error);
}

bool KMRMP3Encoder::writeAll(const unsigned char *bytes, std::size_t count, foundation::NSErrorPtr *error) {
    std::int64_t written = 0;
    // A write that reports fewer bytes than requested also counts as a failure.
    return outputTarget_->writeBytes(bytes, static_cast<std::int64_t>(count), &written, error) &&
           written == static_cast<std::int64_t>(count);
}
