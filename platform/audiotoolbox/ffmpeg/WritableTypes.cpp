/*
 * Lists the file types that can be written and decides how a described data format maps to an
 * FFmpeg encoder. EncodedFormatFor first checks that the type lists the format ID and that the
 * rate and channel count are in range. Linear PCM is then matched against the container's PCM
 * rules, µ-law, A-law and AAC get fixed encoders, and Apple Lossless and FLAC are chosen by their
 * flags. Finally the encoder itself must accept the rate and the channel count.
 */
#include "platform/audiotoolbox/ffmpeg/WritableTypes.h"

#include <algorithm>
#include <cmath>

namespace audiotoolbox::ffmpeg {

namespace {

constexpr AudioFormatID kAAC = kAudioFormatMPEG4AAC;
constexpr AudioFormatID kALAC = kAudioFormatAppleLossless;
constexpr AudioFormatID kALaw = kAudioFormatALaw;
constexpr AudioFormatID kFLAC = kAudioFormatFLAC;
constexpr AudioFormatID kPCM = kAudioFormatLinearPCM;
constexpr AudioFormatID kULaw = kAudioFormatULaw;

// The linear PCM a container stores.
struct PCMRules {
    bool littleEndian;
    bool floats;
    // 8-bit samples are unsigned (WAVE) rather than signed.
    bool unsigned8;
};

std::optional<PCMRules> PCMRulesOf(AudioFileTypeID type) {
    switch (type) {
    // AIFF stores only big-endian integers; AIFC, NeXT and CAF also store floats; WAVE is
    // little-endian, stores floats and uses unsigned 8-bit samples.
    case kAudioFileAIFFType: return PCMRules{false, false, false};
    case kAudioFileAIFCType:
    case kAudioFileNextType:
    case kAudioFileCAFType: return PCMRules{false, true, false};
    case kAudioFileWAVEType: return PCMRules{true, true, true};
    default: return std::nullopt;
    }
}

std::optional<EncodedFormat> PCMFormatFor(AudioFileTypeID type, const AudioStreamBasicDescription &asbd) {
    const AudioFormatFlags flags = asbd.mFormatFlags;
    const bool isFloat = (flags & kAudioFormatFlagIsFloat) != 0;
    const bool bigEndian = (flags & kAudioFormatFlagIsBigEndian) != 0;
    const bool isSigned = (flags & kAudioFormatFlagIsSignedInteger) != 0;
    const UInt32 bits = asbd.mBitsPerChannel;
    // Bits round up to whole bytes: 20 and 24 bits both take 3 bytes.
    const UInt32 bytes = (bits + 7) / 8;
    auto rules = PCMRulesOf(type);
    // CAF keeps either byte order.
    const bool orderFits = type == kAudioFileCAFType || (rules && bigEndian != rules->littleEndian);
    if (!rules || !orderFits || (flags & kAudioFormatFlagIsNonInterleaved) != 0 || bits == 0 ||
        (asbd.mBytesPerFrame != 0 && asbd.mBytesPerFrame != bytes * asbd.mChannelsPerFrame))
        return std::nullopt;
    EncodedFormat encoded{AV_CODEC_ID_NONE, AV_SAMPLE_FMT_NONE, static_cast<int>(bits), 0, 0};
    if (isFloat) {
        if (!rules->floats || (bits != 32 && bits != 64))
            return std::nullopt;
        encoded.codec = bits == 32 ? (bigEndian ? AV_CODEC_ID_PCM_F32BE : AV_CODEC_ID_PCM_F32LE)
                                   : (bigEndian ? AV_CODEC_ID_PCM_F64BE : AV_CODEC_ID_PCM_F64LE);
        encoded.sampleFormat = bits == 32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_DBL;
        encoded.bitsPerRawSample = 0;
        return encoded;
    }
    // An 8-bit sample's signedness must match the container (unsigned for WAVE, signed elsewhere);
    // wider samples must be signed, and more than 32 bits are refused. Signed 8-bit in WAVE fails
    // because isSigned equals unsigned8.
    if (bits > 32 || (bytes == 1 ? isSigned == rules->unsigned8 : !isSigned))
        return std::nullopt;
    switch (bytes) {
    case 1:
        encoded.codec = isSigned ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_U8;
        // Both 8-bit encoders take FFmpeg's unsigned 8-bit sample format.
        encoded.sampleFormat = AV_SAMPLE_FMT_U8;
        break;
    case 2:
        encoded.codec = bigEndian ? AV_CODEC_ID_PCM_S16BE : AV_CODEC_ID_PCM_S16LE;
        encoded.sampleFormat = AV_SAMPLE_FMT_S16;
        break;
    case 3:
        encoded.codec = bigEndian ? AV_CODEC_ID_PCM_S24BE : AV_CODEC_ID_PCM_S24LE;
        // 3-byte samples travel in 32-bit containers; bitsPerRawSample keeps the source depth, so
        // 20 bits gives the S24 encoder with 20.
        encoded.sampleFormat = AV_SAMPLE_FMT_S32;
        break;
    // Only 4-byte samples, from 25 to 32 bits, reach the default.
    default:
        encoded.codec = bigEndian ? AV_CODEC_ID_PCM_S32BE : AV_CODEC_ID_PCM_S32LE;
        encoded.sampleFormat = AV_SAMPLE_FMT_S32;
        break;
    }
    return encoded;
}

// Apple Lossless and FLAC carry the source depth in their flags: 16 bits are encoded as 16, 20 and
// 24 as 24; 32-bit sources are beyond FFmpeg's encoders.
std::optional<EncodedFormat> LosslessFormatFor(AVCodecID codec, AVSampleFormat s16, AVSampleFormat s32,
                                               AudioFormatFlags flags) {
    // The flags are compared as a whole, so any other value, including one with extra bits set,
    // gives nothing.
    switch (flags) {
    case 1: return EncodedFormat{codec, s16, 16, 0, 0};
    case 2:
    case 3: return EncodedFormat{codec, s32, 24, 0, 0};
    default: return std::nullopt;
    }
}

// The encoder takes the rate and at least one layout of the channel count.
bool EncoderTakes(AVCodecID id, int sampleRate, int channels) {
    const AVCodec *codec = avcodec_find_encoder(id);
    if (codec == nullptr)
        return false;
    if (codec->supported_samplerates) {
        bool found = false;
        for (const int *rate = codec->supported_samplerates; *rate != 0; ++rate)
            found = found || *rate == sampleRate;
        if (!found)
            return false;
    }
    if (codec->ch_layouts) {
        bool found = false;
        // Any listed layout with the count is enough; the exact layout is chosen when the encoder
        // starts.
        for (const AVChannelLayout *layout = codec->ch_layouts; layout->nb_channels != 0; ++layout)
            found = found || layout->nb_channels == channels;
        return found;
    }
    // Without a list, FLAC takes up to 8 channels, while other encoders take any count up to the
    // 64 checked earlier.
    return channels <= 8 || id != AV_CODEC_ID_FLAC;
}

} // namespace

const std::vector<WritableType> &WritableTypes() {
    // Built once, on the first call; FindWritableType hands out pointers into it.
    static const std::vector<WritableType> types = {
        {kAudioFileAIFFType, "aiff", {kPCM}},
        {kAudioFileAIFCType, "aiff", {kALaw, kPCM, kULaw}},
        {kAudioFileWAVEType, "wav", {kALaw, kPCM, kULaw}},
        {kAudioFileNextType, "au", {kALaw, kPCM, kULaw}},
        {kAudioFileAAC_ADTSType, "adts", {kAAC}},
        {kAudioFileMPEG4Type, "mp4", {kAAC, kALAC}},
        {kAudioFileM4AType, "ipod", {kAAC, kALAC}},
        {kAudioFileCAFType, "caf", {kAAC, kALAC, kALaw, kPCM, kULaw}},
        {kAudioFileFLACType, "flac", {kFLAC}},
    };
    return types;
}

const WritableType *FindWritableType(AudioFileTypeID type) {
    const auto &types = WritableTypes();
    // The first entry with the type is used, and the pointer stays valid for the life of the
    // static list.
    const auto found = std::find_if(types.begin(), types.end(), [&](const WritableType &t) { return t.type == type; });
    return found == types.end() ? nullptr : &*found;
}

std::optional<EncodedFormat> EncodedFormatFor(const WritableType &type, const AudioStreamBasicDescription &format) {
    if (std::find(type.formatIDs.begin(), type.formatIDs.end(), format.mFormatID) == type.formatIDs.end())
        return std::nullopt;
    // FFmpeg counts whole samples per second.
    if (!(format.mSampleRate >= 1 && format.mSampleRate <= 1e7) ||
        format.mSampleRate != std::floor(format.mSampleRate) || format.mChannelsPerFrame == 0 ||
        format.mChannelsPerFrame > 64)
        return std::nullopt;
    std::optional<EncodedFormat> encoded;
    switch (format.mFormatID) {
    case kPCM: encoded = PCMFormatFor(type.type, format); break;
    // µ-law and A-law encoders take S16 whatever flags the description carries.
    case kULaw: encoded = EncodedFormat{AV_CODEC_ID_PCM_MULAW, AV_SAMPLE_FMT_S16, 0, 0, 0}; break;
    case kALaw: encoded = EncodedFormat{AV_CODEC_ID_PCM_ALAW, AV_SAMPLE_FMT_S16, 0, 0, 0}; break;
    case kAAC: encoded = EncodedFormat{AV_CODEC_ID_AAC, AV_SAMPLE_FMT_FLTP, 0, 0, 0}; break;
    case kALAC:
        encoded = LosslessFormatFor(AV_CODEC_ID_ALAC, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_S32P, format.mFormatFlags);
        break;
    case kFLAC:
        encoded = LosslessFormatFor(AV_CODEC_ID_FLAC, AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S32, format.mFormatFlags);
        break;
    default: break;
    }
    if (!encoded)
        return std::nullopt;
    encoded->sampleRate = static_cast<int>(format.mSampleRate);
    encoded->channels = static_cast<int>(format.mChannelsPerFrame);
    // The final check is against the encoder found for the codec ID, so an FFmpeg build without it
    // refuses the format.
    if (!EncoderTakes(encoded->codec, encoded->sampleRate, encoded->channels))
        return std::nullopt;
    return encoded;
}

} // namespace audiotoolbox::ffmpeg
