/*
 * Encodes interleaved 16-bit PCM as Speex inside an Ogg stream. Open checks the settings,
 * configures a Speex encoder and an optional preprocessor, and flushes the Speex header and
 * comment packets. Incoming audio gathers in a buffer of one Speex frame; each full frame is
 * encoded into shared bits, and every frames-per-packet frames those bits become an Ogg packet.
 * Each finished packet is held back until the next one exists, so that finishing can mark the real
 * last packet as end of stream after padding with silence and terminator codes.
 */
#include "engine/encoding/speex/KMROggSpeexEncoder.h"

#include "engine/decoding/AVAudioPCMBuffer+KMRBufferUtilities.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/encoding/ogg/OggPageOutput.h"
#include "platform/foundation/Assertion.h"

#include <speex/speex_stereo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

// Pairs a settings constant with its Speex mode ID and the sample rate the processing format takes
// when that mode is requested.
struct Mode {
    const KMRAudioEncodingSettingsValue &constant;
    int modeID;
    double sampleRate;
};

// The mode of the very constant given; nothing for any other value, whatever its text.
const Mode *modeFor(const foundation::Value &value) {
    static const Mode modes[] = {
        {KMRAudioEncodingSettingsValueSpeexModeNarrowband, SPEEX_MODEID_NB, 8000},
        {KMRAudioEncodingSettingsValueSpeexModeWideband, SPEEX_MODEID_WB, 16000},
        {KMRAudioEncodingSettingsValueSpeexModeUltraWideband, SPEEX_MODEID_UWB, 32000},
    };
    for (const Mode &mode : modes) {
        if (value == mode.constant)
            return &mode;
    }
    return nullptr;
}

// Reported for failed libogg or libspeex calls and for invalid settings found at open.
foundation::NSErrorPtr internalError() {
    return foundation::NSError::make(KMRAudioEncoderErrorDomain,
                                     static_cast<std::int64_t>(KMRAudioEncoderErrorCode::internalError));
}

// The comment header: the vendor text "Encoded with Speex <version>" (at most 63 characters) behind
// its length, then no comments. Answers the packet's length.
std::size_t makeCommentPacket(std::array<unsigned char, 4 + 63 + 4> &packet) {
    const char *version = nullptr;
    speex_lib_ctl(SPEEX_LIB_GET_VERSION_STRING, &version);
    char vendor[64];
    // snprintf truncates to 63 characters plus the terminator, so the length copied below always
    // fits the 4 + 63 + 4 byte packet.
    std::snprintf(vendor, sizeof vendor, "Encoded with Speex %s", version ? version : "");
    const auto length = static_cast<std::uint32_t>(std::strlen(vendor));
    auto putLE32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            packet[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    putLE32(0, length);
    std::memcpy(packet.data() + 4, vendor, length);
    // The count of user comments, which is zero.
    putLE32(4 + length, 0);
    // For example, a 30-character vendor text gives 4 + 30 + 4 = 38 bytes.
    return length + 8;
}

} // namespace

KMROggSpeexEncoder::~KMROggSpeexEncoder() {
    // The destructor passes no error pointer, so a failing close is not reported.
    KMROggSpeexEncoder::close();
}

// Only mono or stereo is accepted. With a mode setting the rate becomes that mode's rate (a 44100
// Hz source with wideband gives 16000); without one the source rate must lie in 6000...48000 and
// is kept. The result is always interleaved 16-bit integers.
std::shared_ptr<avfaudio::AVAudioFormat>
KMROggSpeexEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const UInt32 channels = sourceFormat->channelCount();
    if (channels < 1 || channels > 2)
        return nullptr;
    double sampleRate = sourceFormat->sampleRate();
    if (const foundation::Value *value = setting(KMRAudioEncodingSettingsKeySpeexMode)) {
        const Mode *mode = modeFor(*value);
        if (!mode)
            return nullptr;
        sampleRate = mode->sampleRate;
    } else if (sampleRate > 48000 || sampleRate < 6000) {
        return nullptr;
    }
    return avfaudio::AVAudioFormat::initWithCommonFormat(avfaudio::AVAudioPCMFormatInt16, sampleRate, channels, true);
}

bool KMROggSpeexEncoder::open(foundation::NSErrorPtr *error) {
    // The base class's open runs first; the rest reads processingFormat_ and outputTarget_.
    if (!KMRAudioEncoder::open(error))
        return false;

    // Clears the Ogg stream so a failed open leaves no half-built stream behind, and reports an
    // internal error.
    auto fail = [&] {
        os_.clear();
        if (error)
            *error = internalError();
        return false;
    };

    if (!os_.init(kmr::ogg::randomSerialNumber())) {
        log().error("ogg_stream_init failed");
        return fail();
    }

    const double sampleRate = processingFormat_->sampleRate();
    // Speex takes an integer rate, so a fractional rate is truncated.
    const auto rate = static_cast<spx_int32_t>(sampleRate);
    const foundation::Value *modeSetting = setting(KMRAudioEncodingSettingsKeySpeexMode);
    int modeID;
    if (modeSetting) {
        const Mode *mode = modeFor(*modeSetting);
        if (!mode) {
            log().error("Ignoring invalid Speex mode: %{public}@", *modeSetting);
            return fail();
        }
        modeID = mode->modeID;
    } else {
        // Without a mode setting the rate chooses the mode: 44100 gives ultra-wideband, 16000
        // wideband, 11025 narrowband.
        modeID = sampleRate > 25000 ? SPEEX_MODEID_UWB : sampleRate > 12500 ? SPEEX_MODEID_WB : SPEEX_MODEID_NB;
    }

    const SpeexMode *speexMode = speex_lib_get_mode(modeID);
    kmr::speex::SpeexEncoderPtr st(speexMode ? speex_encoder_init(speexMode) : nullptr);
    if (!st) {
        log().error("Unrecognized Speex mode: %{public}@", modeSetting);
        return fail();
    }

    // The frame size is in frames per channel; frameBuffer holds exactly one Speex frame.
    spx_int32_t frameSize = 0;
    speex_encoder_ctl(st.get(), SPEEX_GET_FRAME_SIZE, &frameSize);
    auto frameBuffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(
        processingFormat_, static_cast<avfaudio::AVAudioFrameCount>(frameSize));
    if (!frameBuffer) {
        os_.clear();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }

    spx_int32_t complexity = int32Setting(KMRAudioEncodingSettingsKeySpeexComplexity).value_or(3);
    speex_encoder_ctl(st.get(), SPEEX_SET_COMPLEXITY, &complexity);
    // The actual rate is passed on, since without a mode setting it can differ from the mode's
    // nominal rate.
    spx_int32_t samplingRate = rate;
    speex_encoder_ctl(st.get(), SPEEX_SET_SAMPLING_RATE, &samplingRate);

    const bool vbr = boolSetting(KMRAudioEncodingSettingsKeySpeexEnableVBR).value_or(false);
    const bool vad = boolSetting(KMRAudioEncodingSettingsKeySpeexEnableVAD).value_or(false);
    const bool dtx = boolSetting(KMRAudioEncodingSettingsKeySpeexEnableDTX).value_or(false);
    const bool abr = boolSetting(KMRAudioEncodingSettingsKeySpeexEnableABR).value_or(false);
    const auto bitrate = int32Setting(KMRAudioEncodingSettingsKeySpeexBitrate);

    // A bitrate target takes precedence over quality, and quality is used only when it is not
    // negative.
    if (boolSetting(KMRAudioEncodingSettingsKeySpeexTargetIsBitrate).value_or(false)) {
        if (bitrate) {
            spx_int32_t value = *bitrate;
            speex_encoder_ctl(st.get(), SPEEX_SET_BITRATE, &value);
        } else {
            log().info("Speex encoding target is bitrate but no bitrate specified");
        }
    } else if (const auto quality = int32Setting(KMRAudioEncodingSettingsKeySpeexQuality); quality && *quality >= 0) {
        if (vbr) {
            if (const auto maximum = int32Setting(KMRAudioEncodingSettingsKeySpeexVBRMaxBitrate).value_or(0);
                maximum > 0) {
                spx_int32_t value = maximum;
                speex_encoder_ctl(st.get(), SPEEX_SET_VBR_MAX_BITRATE, &value);
            }
            // For VBR the quality is read again as a double so that a fractional quality reaches
            // Speex.
            float value = static_cast<float>(*doubleSetting(KMRAudioEncodingSettingsKeySpeexQuality));
            speex_encoder_ctl(st.get(), SPEEX_SET_VBR_QUALITY, &value);
        } else {
            spx_int32_t value = *quality;
            speex_encoder_ctl(st.get(), SPEEX_SET_QUALITY, &value);
        }
    }

    spx_int32_t on = 1;
    // VAD is switched on only when VBR is off.
    if (vbr)
        speex_encoder_ctl(st.get(), SPEEX_SET_VBR, &on);
    else if (vad)
        speex_encoder_ctl(st.get(), SPEEX_SET_VAD, &on);
    if (dtx)
        speex_encoder_ctl(st.get(), SPEEX_SET_DTX, &on);
    if (abr) {
        // Average bitrate aims at the bitrate setting, or else at what the requests so far give.
        spx_int32_t target = 0;
        if (bitrate)
            target = *bitrate;
        else
            speex_encoder_ctl(st.get(), SPEEX_GET_BITRATE, &target);
        speex_encoder_ctl(st.get(), SPEEX_SET_ABR, &target);
    }

    // These messages only log; the flags have already been applied as requested.
    if (dtx && !vad && !vbr && !abr)
        log().info("DTX requires VAD, VBR, or ABR");
    else if (vad && (vbr || abr))
        log().info("VAD is implied by VBR or ABR");

    spx_int32_t highpass = boolSetting(KMRAudioEncodingSettingsKeySpeexDisableHighpassFilter).value_or(false) ? 0 : 1;
    speex_encoder_ctl(st.get(), SPEEX_SET_HIGHPASS, &highpass);
    spx_int32_t lookahead = 0;
    // The preprocessor adds one frame of delay to this lookahead below.
    speex_encoder_ctl(st.get(), SPEEX_GET_LOOKAHEAD, &lookahead);

    kmr::speex::SpeexPreprocessStatePtr preprocess;
    const bool denoise = boolSetting(KMRAudioEncodingSettingsKeySpeexDenoiseInput).value_or(false);
    const bool agc = boolSetting(KMRAudioEncodingSettingsKeySpeexEnableAGC).value_or(false);
    if (denoise || agc) {
        // Preprocessing works on one mono frame, which is why it runs after the stereo fold in
        // encodeSpeexFrameReturningError.
        preprocess.reset(speex_preprocess_state_init(frameSize, rate));
        if (!preprocess) {
            log().error("speex_preprocess_state_init failed");
            os_.clear();
            if (error)
                *error = kmr::outOfMemoryError();
            return false;
        }
        spx_int32_t denoiseFlag = denoise;
        speex_preprocess_ctl(preprocess.get(), SPEEX_PREPROCESS_SET_DENOISE, &denoiseFlag);
        spx_int32_t agcFlag = agc;
        speex_preprocess_ctl(preprocess.get(), SPEEX_PREPROCESS_SET_AGC, &agcFlag);
        lookahead += frameSize;
    }

    // One to ten Speex frames per Ogg packet, one by default.
    const auto framesPerPacket = int32Setting(KMRAudioEncodingSettingsKeySpeexFramesPerOggPacket).value_or(1);
    if (framesPerPacket < 1 || framesPerPacket > 10) {
        log().error("Invalid Speex frames per packet: %d", framesPerPacket);
        return fail();
    }

    const UInt32 channels = processingFormat_->channelCount();
    SpeexHeader header;
    // The frames per packet, VBR flag and channel count are set on the header after it is
    // initialized.
    speex_init_header(&header, rate, 1, speexMode);
    header.frames_per_packet = framesPerPacket;
    header.vbr = vbr;
    header.nb_channels = static_cast<spx_int32_t>(channels);

    int headerBytes = 0;
    kmr::speex::SpeexHeaderPacketPtr headerPacket(speex_header_to_packet(&header, &headerBytes));
    if (!headerPacket) {
        log().error("speex_header_to_packet failed");
        os_.clear();
        if (error)
            *error = kmr::outOfMemoryError();
        return false;
    }
    ogg_packet op{};
    op.packet = reinterpret_cast<unsigned char *>(headerPacket.get());
    op.bytes = headerBytes;
    op.b_o_s = 1;
    op.packetno = 0;
    const bool headerPut = putPacket(op, error);
    // libogg copies the packet's bytes on packetin, so the header buffer can be freed once it has
    // been put.
    headerPacket.reset();
    if (!headerPut) {
        os_.clear();
        return false;
    }

    std::array<unsigned char, 4 + 63 + 4> comments;
    op = ogg_packet{};
    op.packet = comments.data();
    op.bytes = static_cast<long>(makeCommentPacket(comments));
    op.packetno = 1;
    // The comment header ends its page, as the Speex mapping has it: decoders take every packet on a
    // page with a granule position for audio.
    if (ogg_stream_packetin(os_.get(), &op) != 0) {
        log().error("ogg_stream_packetin failed");
        return fail();
    }
    // Flushing forces the pending header pages out even though they are small.
    if (!kmr::ogg::writeFlushedPages(os_.get(), *outputTarget_, error)) {
        os_.clear();
        return false;
    }

    bits_.init();
    // Starts at -1 so that the first encoded frame is number 0.
    speex_frame_number_ = -1;
    hasPendingPacket_ = false;

    AudioStreamBasicDescription output{};
    output.mSampleRate = sampleRate;
    output.mFormatID = FourCC("SPX ");
    output.mChannelsPerFrame = channels;
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output);

    // Encoder state moves into the members only once every step above has succeeded.
    st_ = std::move(st);
    preprocess_ = std::move(preprocess);
    frameBuffer_ = std::move(frameBuffer);
    speex_frame_size_ = frameSize;
    speex_lookahead_ = lookahead;
    speex_frames_per_ogg_packet_ = framesPerPacket;
    // Counts frames of real audio only; silence padding never advances it.
    framePosition_ = 0;
    return true;
}

bool KMROggSpeexEncoder::close(foundation::NSErrorPtr *error) {
    bits_.destroy();
    st_.reset();
    preprocess_.reset();
    os_.clear();
    frameBuffer_.reset();
    hasPendingPacket_ = false;
    return KMRAudioEncoder::close(error);
}

bool KMROggSpeexEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                          avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    // beginEncode gives the number of frames to take; zero means there is nothing to do.
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    NSParameterAssert(st_ != nullptr);

    // Each pass copies as many frames as still fit into the frame buffer. With a frame size of 320
    // and 1000 input frames, three frames are encoded and 40 frames wait for the next call or for
    // finishing.
    for (avfaudio::AVAudioFrameCount readOffset = 0; readOffset < frames;) {
        readOffset += appendFromBuffer(*frameBuffer_, buffer, readOffset, frames - readOffset);
        if (isFull(*frameBuffer_)) {
            if (!encodeSpeexFrameReturningError(error))
                return false;
            frameBuffer_->setFrameLength(0);
        }
    }
    return true;
}

bool KMROggSpeexEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    NSParameterAssert(st_ != nullptr);
    // A partial last frame is padded with silence by encodeSpeexFrameReturningError.
    if (!isEmpty(*frameBuffer_)) {
        if (!encodeSpeexFrameReturningError(error))
            return false;
        frameBuffer_->setFrameLength(0);
    }

    // The encoder's output lags its input by the lookahead: frames of silence follow until the stream
    // reaches past the last frame of audio, so that no audio is cut off at the end.
    while (framePosition_ > 0 &&
           ogg_int64_t(speex_frame_size_) * (speex_frame_number_ + 1) - speex_lookahead_ < framePosition_) {
        if (!encodeSpeexFrameReturningError(error))
            return false;
        frameBuffer_->setFrameLength(0);
    }

    // The last packet is filled up with terminator codes.
    if ((speex_frame_number_ + 1) % speex_frames_per_ogg_packet_ != 0) {
        // Each terminator code counts as a frame, so the packet number and granule position come
        // out as for a full packet; for example, with three frames per packet and frame number 4,
        // one code is packed.
        while ((speex_frame_number_ + 1) % speex_frames_per_ogg_packet_ != 0) {
            ++speex_frame_number_;
            speex_bits_pack(bits_.get(), 15, 5);
        }
        if (!completePacket(error))
            return false;
    }

    if (hasPendingPacket_) {
        if (!sendPendingPacket(true, error))
            return false;
    } else {
        // No audio at all: one empty packet ends the stream.
        ogg_packet op{};
        // Packet numbers 0 and 1 belong to the two header packets.
        op.packet = pendingPacket_.data();
        op.e_o_s = 1;
        op.packetno = 2;
        if (!putPacket(op, error))
            return false;
    }
    // Flushes whatever the last packet left in partial pages.
    return kmr::ogg::writeFlushedPages(os_.get(), *outputTarget_, error);
}

bool KMROggSpeexEncoder::encodeSpeexFrameReturningError(foundation::NSErrorPtr *error) {
    // The count of silent frames added, so the frame position below covers real audio only.
    const avfaudio::AVAudioFrameCount silence = isFull(*frameBuffer_) ? 0 : fillRemainderWithSilence(*frameBuffer_);
    // Interleaved samples of the frame, all in the first buffer.
    auto *samples = static_cast<spx_int16_t *>(frameBuffer_->mutableAudioBufferList()->mBuffers[0].mData);
    // Stereo goes in as its intensity information and the mono fold of the frame.
    if (processingFormat_->channelCount() == 2)
        speex_encode_stereo_int(samples, speex_frame_size_, bits_.get());
    // Runs on the mono samples, after any stereo fold.
    if (preprocess_)
        speex_preprocess_run(preprocess_.get(), samples);
    speex_encode_int(st_.get(), samples, bits_.get());

    framePosition_ += frameBuffer_->frameLength() - silence;
    ++speex_frame_number_;
    // Between packet boundaries the frames accumulate in bits_. With two frames per packet, frame
    // 0 returns here and frame 1 completes the packet.
    if ((speex_frame_number_ + 1) % speex_frames_per_ogg_packet_ != 0)
        return true;
    speex_bits_insert_terminator(bits_.get());
    return completePacket(error);
}

bool KMROggSpeexEncoder::completePacket(foundation::NSErrorPtr *error) {
    // The previously held packet goes out first, without end of stream, because a newer packet now
    // exists.
    if (hasPendingPacket_ && !sendPendingPacket(false, error))
        return false;
    pendingBytes_ = speex_bits_write(bits_.get(), reinterpret_cast<char *>(pendingPacket_.data()), kMaxPacketBytes);
    speex_bits_reset(bits_.get());
    // The granule position marks the end of this packet's frames less the lookahead, capped at the
    // real audio count so that the last packet ends exactly on it. For example, with frame size
    // 160, lookahead 40 and frame 0, min(120, 160) gives 120.
    pendingGranulePosition_ = std::min<ogg_int64_t>(
        ogg_int64_t(speex_frame_size_) * (speex_frame_number_ + 1) - speex_lookahead_, framePosition_);
    // Audio packets are numbered from 2, after the two header packets.
    pendingPacketNumber_ = speex_frame_number_ / speex_frames_per_ogg_packet_ + 2;
    hasPendingPacket_ = true;
    return true;
}

bool KMROggSpeexEncoder::sendPendingPacket(bool endOfStream, foundation::NSErrorPtr *error) {
    ogg_packet op{};
    op.packet = pendingPacket_.data();
    op.bytes = pendingBytes_;
    op.e_o_s = endOfStream;
    op.granulepos = pendingGranulePosition_;
    op.packetno = pendingPacketNumber_;
    // Cleared before putting, so a packet is never sent twice, even when putting fails.
    hasPendingPacket_ = false;
    return putPacket(op, error);
}

bool KMROggSpeexEncoder::putPacket(ogg_packet &packet, foundation::NSErrorPtr *error) {
    if (ogg_stream_packetin(os_.get(), &packet) != 0) {
        log().error("ogg_stream_packetin failed");
        if (error)
            *error = internalError();
        return false;
    }
    // Only complete pages are written; the rest waits for later packets or for the final flush.
    return kmr::ogg::writeCompletePages(os_.get(), *outputTarget_, error);
}
