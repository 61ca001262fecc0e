/*
 * Writes audio through libsndfile, whose virtual I/O callbacks read, write and seek the output
 * target with this encoder as the user data. processingFormatForSourceFormat keeps float samples
 * as they are and widens integers to whole bytes. open turns the major format, subtype and endian
 * settings into an SF_INFO, falling back to the URL's extension and to the processing format's
 * sample type; it then opens the file and picks a libsndfile write call for that sample type.
 * encodeFromBuffer writes through that call, widening 8- and 24-bit samples first, and
 * finishEncoding closes the handle while keeping its final frame position.
 */
#include "engine/encoding/sndfile/KMRLibsndfileEncoder.h"

#include "engine/decoding/AVAudioChannelLayout+KMRChannelLabels.h"
#include "engine/decoding/AVAudioFormat+KMRFormatName.h"
#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/KMRFormatDescriptions.h"
#include "engine/decoding/sndfile/KMRLibsndfileUtilities.h"
#include "engine/decoding/sndfile/SndfileChannelMap.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

// The frames handed to libsndfile per call when samples are widened first.
constexpr avfaudio::AVAudioFrameCount kScratchFrames = 1024;

// Pairs a settings constant with the libsndfile code it selects.
struct Choice {
    const KMRAudioEncodingSettingsValue &constant;
    int code;
};

// Every libsndfile major format a setting can name, looked up through codeOfChoice; the vector is
// built on first use.
const std::vector<Choice> &majorFormats() {
    static const std::vector<Choice> choices = {
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAV, SF_FORMAT_WAV},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatAIFF, SF_FORMAT_AIFF},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatAU, SF_FORMAT_AU},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatRaw, SF_FORMAT_RAW},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatPAF, SF_FORMAT_PAF},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatSVX, SF_FORMAT_SVX},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatNIST, SF_FORMAT_NIST},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatVOC, SF_FORMAT_VOC},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatIRCAM, SF_FORMAT_IRCAM},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatW64, SF_FORMAT_W64},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatMAT4, SF_FORMAT_MAT4},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatMAT5, SF_FORMAT_MAT5},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatPVF, SF_FORMAT_PVF},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatXI, SF_FORMAT_XI},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatHTK, SF_FORMAT_HTK},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatSDS, SF_FORMAT_SDS},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatAVR, SF_FORMAT_AVR},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatWAVEX, SF_FORMAT_WAVEX},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatSD2, SF_FORMAT_SD2},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatFLAC, SF_FORMAT_FLAC},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatCAF, SF_FORMAT_CAF},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatWVE, SF_FORMAT_WVE},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatOgg, SF_FORMAT_OGG},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatMPC2K, SF_FORMAT_MPC2K},
        {KMRAudioEncodingSettingsValueLibsndfileMajorFormatRF64, SF_FORMAT_RF64},
    };
    return choices;
}

// The subtypes a setting can name; open still refuses any subtype outside the PCM, float and
// double codes.
const std::vector<Choice> &subtypes() {
    static const std::vector<Choice> choices = {
        {KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_S8, SF_FORMAT_PCM_S8},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_16, SF_FORMAT_PCM_16},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_24, SF_FORMAT_PCM_24},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_32, SF_FORMAT_PCM_32},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypePCM_U8, SF_FORMAT_PCM_U8},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeFloat, SF_FORMAT_FLOAT},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeDouble, SF_FORMAT_DOUBLE},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeMuLaw, SF_FORMAT_ULAW},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeALaw, SF_FORMAT_ALAW},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeIMA_ADPCM, SF_FORMAT_IMA_ADPCM},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeMS_ADPCM, SF_FORMAT_MS_ADPCM},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeGSM610, SF_FORMAT_GSM610},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeVOX_ADPCM, SF_FORMAT_VOX_ADPCM},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeNMS_ADPCM_16, SF_FORMAT_NMS_ADPCM_16},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeNMS_ADPCM_24, SF_FORMAT_NMS_ADPCM_24},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeNMS_ADPCM_32, SF_FORMAT_NMS_ADPCM_32},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeG721_32, SF_FORMAT_G721_32},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeG723_24, SF_FORMAT_G723_24},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeG723_40, SF_FORMAT_G723_40},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_12, SF_FORMAT_DWVW_12},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_16, SF_FORMAT_DWVW_16},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_24, SF_FORMAT_DWVW_24},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeDWVW_N, SF_FORMAT_DWVW_N},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeDPCM_8, SF_FORMAT_DPCM_8},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeDPCM_16, SF_FORMAT_DPCM_16},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeVorbis, SF_FORMAT_VORBIS},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeOpus, SF_FORMAT_OPUS},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_16, SF_FORMAT_ALAC_16},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_20, SF_FORMAT_ALAC_20},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_24, SF_FORMAT_ALAC_24},
        {KMRAudioEncodingSettingsValueLibsndfileSubtypeALAC_32, SF_FORMAT_ALAC_32},
    };
    return choices;
}

// The endian choices; without the setting the endian bits stay 0.
const std::vector<Choice> &fileEndians() {
    static const std::vector<Choice> choices = {
        {KMRAudioEncodingSettingsValueLibsndfileFileEndianDefault, SF_ENDIAN_FILE},
        {KMRAudioEncodingSettingsValueLibsndfileFileEndianLittle, SF_ENDIAN_LITTLE},
        {KMRAudioEncodingSettingsValueLibsndfileFileEndianBig, SF_ENDIAN_BIG},
        {KMRAudioEncodingSettingsValueLibsndfileFileEndianCPU, SF_ENDIAN_CPU},
    };
    return choices;
}

// The code of the very constant given; nothing for any other value, whatever its text.
std::optional<int> codeOfChoice(const std::vector<Choice> &choices, const foundation::Value &value) {
    for (const Choice &choice : choices) {
        if (value == choice.constant)
            return choice.code;
    }
    return std::nullopt;
}

// The first of libsndfile's major formats whose extension is exactly the one given; 0 for none.
int MajorFormatForExtension(const std::string &extension) {
    // An entry without an extension is skipped rather than compared.
    for (const SF_FORMAT_INFO &info : SndfileMajorFormats(log())) {
        if (info.extension && extension == info.extension)
            return info.format;
    }
    return 0;
}

// The subtype that writes the format's samples as they are; 0 for none.
int InferSubtypeFromFormat(const avfaudio::AVAudioFormat *format) {
    NSParameterAssert(format != nullptr);
    const AudioStreamBasicDescription &asbd = *format->streamDescription();
    // Only linear PCM has a matching subtype.
    if (asbd.mFormatID != kAudioFormatLinearPCM)
        return 0;
    // Float samples match only at 32 or 64 bits.
    if ((asbd.mFormatFlags & kAudioFormatFlagIsFloat) != 0)
        return asbd.mBitsPerChannel == 32 ? SF_FORMAT_FLOAT : asbd.mBitsPerChannel == 64 ? SF_FORMAT_DOUBLE : 0;
    const bool isSigned = (asbd.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
    // Unsigned integers match only at 8 bits; wider unsigned samples, like any other width, give
    // 0, which open then refuses.
    switch (asbd.mBitsPerChannel) {
    case 8: return isSigned ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
    case 16: return isSigned ? SF_FORMAT_PCM_16 : 0;
    case 24: return isSigned ? SF_FORMAT_PCM_24 : 0;
    case 32: return isSigned ? SF_FORMAT_PCM_32 : 0;
    default: return 0;
    }
}

// Recovers the output target of the encoder that open passed to sf_open_virtual.
KMROutputTarget &targetOf(void *user_data) noexcept {
    NSParameterAssert(user_data != NULL);
    return *static_cast<KMRLibsndfileEncoder *>(user_data)->outputTarget();
}

// The target's length in bytes, or -1 when it cannot say or throws.
sf_count_t my_sf_vio_get_filelen(void *user_data) noexcept {
    try {
        std::int64_t length = 0;
        return targetOf(user_data).getLength(&length) ? length : -1;
    } catch (...) {
        return -1;
    }
}

// Answers the position reached, read back from the target, or -1 when the target cannot seek, the
// sum overflows, or the seek or the read-back fails. SEEK_SET, like any other whence, keeps a base
// of 0, and a base the target cannot report also counts as 0.
sf_count_t my_sf_vio_seek(sf_count_t offset, int whence, void *user_data) noexcept {
    try {
        KMROutputTarget &target = targetOf(user_data);
        if (!target.supportsSeeking())
            return -1;
        std::int64_t base = 0;
        if (whence == SEEK_CUR && !target.getOffset(&base))
            base = 0;
        else if (whence == SEEK_END && !target.getLength(&base))
            base = 0;
        std::int64_t position = 0;
        if (__builtin_add_overflow(base, offset, &position) || !target.seekToOffset(position) ||
            !target.getOffset(&position))
            return -1;
        return position;
    } catch (...) {
        return -1;
    }
}

// The bytes read, or -1 on failure.
sf_count_t my_sf_vio_read(void *ptr, sf_count_t count, void *user_data) noexcept {
    try {
        std::int64_t bytesRead = 0;
        return targetOf(user_data).readBytes(ptr, count, &bytesRead) ? bytesRead : -1;
    } catch (...) {
        return -1;
    }
}

// Failure answers 0 bytes rather than -1, so libsndfile sees that nothing was written.
sf_count_t my_sf_vio_write(const void *ptr, sf_count_t count, void *user_data) noexcept {
    try {
        std::int64_t bytesWritten = 0;
        return targetOf(user_data).writeBytes(ptr, count, &bytesWritten) ? bytesWritten : 0;
    } catch (...) {
        return 0;
    }
}

// The current byte offset, or -1 when the target cannot say or throws.
sf_count_t my_sf_vio_tell(void *user_data) noexcept {
    try {
        std::int64_t offset = 0;
        return targetOf(user_data).getOffset(&offset) ? offset : -1;
    } catch (...) {
        return -1;
    }
}

// Handed to sf_open_virtual in open; each callback reaches the target through the user data.
SF_VIRTUAL_IO virtualIO = {
    .get_filelen = &my_sf_vio_get_filelen,
    .seek = &my_sf_vio_seek,
    .read = &my_sf_vio_read,
    .write = &my_sf_vio_write,
    .tell = &my_sf_vio_tell,
};

foundation::NSErrorPtr internalError() {
    return foundation::NSError::make(KMRAudioEncoderErrorDomain,
                                     static_cast<std::int64_t>(KMRAudioEncoderErrorCode::internalError));
}

// Only labels log messages; any value other than 1, 2 or 3 gets the double call's name.
const char *writeMethodName(std::int32_t method) {
    switch (method) {
    case 1: return "sf_writef_short";
    case 2: return "sf_writef_int";
    case 3: return "sf_writef_float";
    default: return "sf_writef_double";
    }
}

} // namespace

// Built from libsndfile's format list once, on the first call, and returned by value each time.
std::set<std::string> KMRLibsndfileEncoder::supportedPathExtensions() {
    static const std::set<std::string> extensions = SndfileMajorFormatExtensions(log());
    return extensions;
}

// Calls this class's close by name, so the libsndfile handle is closed even when the owner never
// closed.
KMRLibsndfileEncoder::~KMRLibsndfileEncoder() {
    if (isOpen())
        KMRLibsndfileEncoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRLibsndfileEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    const AudioStreamBasicDescription &source = *sourceFormat->streamDescription();
    // Only linear PCM sources get a processing format.
    if (source.mFormatID != kAudioFormatLinearPCM)
        return nullptr;
    // Float samples keep their width as 32- or 64-bit floats; other float widths are refused.
    if ((source.mFormatFlags & kAudioFormatFlagIsFloat) != 0) {
        switch (source.mBitsPerChannel) {
        case 32: return transformedToCommonFormat(*sourceFormat, avfaudio::AVAudioPCMFormatFloat32, true);
        case 64: return transformedToCommonFormat(*sourceFormat, avfaudio::AVAudioPCMFormatFloat64, true);
        default: return nullptr;
        }
    }
    // Rounds the integer width up to whole bytes, so 20 bits become 24 and 12 become 16; 0 bits
    // stay 0 and anything above 32 rounds past it, and both are refused.
    const UInt32 bits = (source.mBitsPerChannel + 7) / 8 * 8;
    if (bits == 0 || bits > 32)
        return nullptr;
    // Packed signed integers at the source's rate and channel count, one frame per packet, keeping
    // the source's channel layout; for example, 24-bit stereo gives 6 bytes per frame.
    AudioStreamBasicDescription processing{};
    processing.mSampleRate = source.mSampleRate;
    processing.mFormatID = kAudioFormatLinearPCM;
    processing.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    processing.mBytesPerPacket = bits / 8 * source.mChannelsPerFrame;
    processing.mFramesPerPacket = 1;
    processing.mBytesPerFrame = processing.mBytesPerPacket;
    processing.mChannelsPerFrame = source.mChannelsPerFrame;
    processing.mBitsPerChannel = bits;
    return avfaudio::AVAudioFormat::initWithStreamDescription(&processing, sourceFormat->channelLayout());
}

bool KMRLibsndfileEncoder::encodingIsLossless() const {
    // FLAC counts as lossless whatever the subtype.
    if ((sfinfo_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        return true;
    const int subtype = sfinfo_.format & SF_FORMAT_SUBMASK;
    // Otherwise the integer PCM codes and the ALAC codes count, each a run of consecutive
    // libsndfile values, while float and double do not. After a failed open the format is 0 and
    // the answer is false.
    return (subtype >= SF_FORMAT_PCM_S8 && subtype <= SF_FORMAT_PCM_U8) ||
           (subtype >= SF_FORMAT_ALAC_16 && subtype <= SF_FORMAT_ALAC_32);
}

avfaudio::AVAudioFramePosition KMRLibsndfileEncoder::framePosition() const {
    // While the handle is open, libsndfile's current frame, from sf_seek with offset 0 and
    // SEEK_CUR; after finishEncoding has closed it, the position kept then.
    return sndfile_ ? sf_seek(sndfile_.get(), 0, SEEK_CUR) : finishedFramePosition_;
}

bool KMRLibsndfileEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;

    int majorFormat = 0;
    // A setting that names no known major format is logged and leaves majorFormat at 0.
    if (const foundation::Value *value = setting(KMRAudioEncodingSettingsKeyLibsndfileMajorFormat)) {
        if (const auto code = codeOfChoice(majorFormats(), *value))
            majorFormat = *code;
        else
            log().error("Ignoring unknown libsndfile major format: %{public}@", *value);
    } else {
        // Without a URL there is no extension to go by: the setting is required.
        const auto &url = outputTarget_->url();
        NSParameterAssert(url.has_value());
        const std::string pathExtension = url->pathExtension();
        // An extension that matches no format also gives 0; the log shows the guess either way.
        majorFormat = MajorFormatForExtension(pathExtension);
        log().info("KMRAudioEncodingSettingsKeyLibsndfileMajorFormat is not set: guessed 0x%x based on extension "
                   "\"%{public}@\"",
                   majorFormat, pathExtension);
    }

    int subtype = 0;
    if (const foundation::Value *value = setting(KMRAudioEncodingSettingsKeyLibsndfileSubtype)) {
        if (const auto code = codeOfChoice(subtypes(), *value))
            subtype = *code;
        else
            log().error("Ignoring unknown libsndfile subtype: %{public}@", *value);
    } else {
        // With no subtype setting the processing format's own sample type decides: for example,
        // 16-bit signed integers give PCM_16 and 32-bit floats give FLOAT.
        subtype = InferSubtypeFromFormat(processingFormat_.get());
        log().info("KMRAudioEncodingSettingsKeyLibsndfileSubtype is not set: guessed 0x%x based on format %{public}@",
                   subtype, KMRStreamDescriptionDescription(processingFormat_->streamDescription()));
    }

    // 0 keeps the file format's default endian-ness.
    int endian = 0;
    if (const foundation::Value *value = setting(KMRAudioEncodingSettingsKeyLibsndfileFileEndian)) {
        if (const auto code = codeOfChoice(fileEndians(), *value))
            endian = *code;
        else
            log().error("Ignoring unknown libsndfile file endian-ness: %{public}@", *value);
    }

    const AudioStreamBasicDescription &format = *processingFormat_->streamDescription();
    SF_INFO sfinfo{};
    sfinfo.samplerate = static_cast<int>(format.mSampleRate);
    sfinfo.channels = static_cast<int>(format.mChannelsPerFrame);
    // The three codes sit in separate bit fields, so OR-ing them builds one format word.
    sfinfo.format = majorFormat | endian | subtype;
    sfinfo.seekable = 1;

    // Only the PCM, float and double subtypes pass; a subtype of 0, from an unknown setting or
    // from a format with no matching type, ends the open here, before any file is opened.
    if (subtype < SF_FORMAT_PCM_S8 || subtype > SF_FORMAT_DOUBLE) {
        log().error("Unsupported subtype: 0x%x", subtype);
        if (error)
            *error = internalError();
        return false;
    }

    // The call follows the samples as the processing format holds them; libsndfile converts to the
    // subtype, which the settings may make another width.
    WriteMethod writeMethod;
    std::size_t scratchSamples = 0;
    // 64-bit floats go through sf_writef_double and 32-bit floats through sf_writef_float;
    // integers of 1 or 2 bytes go through sf_writef_short and integers of 3 or 4 bytes through
    // sf_writef_int.
    if ((format.mFormatFlags & kAudioFormatFlagIsFloat) != 0) {
        writeMethod = format.mBitsPerChannel == 64 ? doubleSamples : floatSamples;
    } else {
        const UInt32 bytes = format.mBitsPerChannel / 8;
        writeMethod = bytes <= 2 ? shortSamples : intSamples;
        // 8- and 24-bit samples have no matching C type, so they need a scratch array of 1024
        // frames of every channel to be widened into.
        if (bytes == 1 || bytes == 3)
            scratchSamples = std::size_t(kScratchFrames) * format.mChannelsPerFrame;
    }

    // sf_open_virtual reads the member copy and may update it, and encodingIsLossless and the
    // output format then use it; a failed open clears it.
    sfinfo_ = sfinfo;
    kmr::sndfile::SndfilePtr sndfile(sf_open_virtual(&virtualIO, SFM_WRITE, &sfinfo_, this));
    if (!sndfile) {
        log().error("sf_open_virtual failed: %{public}s", sf_error_number(sf_error(nullptr)));
        sfinfo_ = {};
        if (error)
            *error = KMRErrorWithLocalizedDescription(
                KMRAudioEncoderErrorDomain, static_cast<std::int64_t>(KMRAudioEncoderErrorCode::invalidFormat),
                "The requested output format is not supported by Libsndfile.",
                {{foundation::NSLocalizedRecoverySuggestionErrorKey, "The format is not supported."}});
        return false;
    }

    // Passing the channel order to libsndfile is best effort: a layout with no map, or a command
    // that fails, is only logged and the file stays open.
    if (const auto &layout = processingFormat_->channelLayout()) {
        std::vector<int> channelMap(format.mChannelsPerFrame);
        foundation::NSErrorPtr mapError;
        if (SndfileChannelMapFromChannelLayout(channelMap.data(), static_cast<int>(channelMap.size()),
                                               *layout->layout(), &mapError)) {
            // The size argument is in bytes, one int per channel.
            if (sf_command(sndfile.get(), SFC_SET_CHANNEL_MAP_INFO, channelMap.data(),
                           static_cast<int>(channelMap.size() * sizeof(int))) != SF_TRUE)
                log().error("sf_command(SFC_SET_CHANNEL_MAP_INFO) failed: %{public}s", sf_strerror(sndfile.get()));
        } else {
            log().error("Unable to determine libsndfile channel map for %{public}@: %{public}@", layoutName(*layout),
                        mapError);
        }
    }

    AudioStreamBasicDescription output{};
    output.mSampleRate = format.mSampleRate;
    output.mFormatID = FourCC("SNDF");
    output.mChannelsPerFrame = format.mChannelsPerFrame;
    // Completes the output description from the format word libsndfile accepted.
    FillASBDWithSndfileFormat(&output, sfinfo_.format);

    // Only the scratch array the chosen call uses gets a length; both stay empty for 16- and
    // 32-bit integers and for floats.
    shortScratch_.assign(writeMethod == shortSamples ? scratchSamples : 0, 0);
    intScratch_.assign(writeMethod == intSamples ? scratchSamples : 0, 0);
    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&output, processingFormat_->channelLayout());
    writeMethod_ = writeMethod;
    finishedFramePosition_ = 0;
    // Apart from sfinfo_, which the open call itself needs, member state is set only after the
    // file has opened.
    sndfile_ = std::move(sndfile);
    return true;
}

bool KMRLibsndfileEncoder::close(foundation::NSErrorPtr *error) {
    // A handle that finishEncoding has already closed is not closed again; a failing close here is
    // only logged, unlike in finishEncoding.
    if (sndfile_) {
        if (const int result = sf_close(sndfile_.release()); result != 0)
            log().error("sf_close failed: %{public}s", sf_error_number(result));
    }
    // Resets the write method and frees the scratch arrays for the next open.
    writeMethod_ = none;
    shortScratch_ = {};
    intScratch_ = {};
    return KMRAudioEncoder::close(error);
}

bool KMRLibsndfileEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                            avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    // Refuses a write method outside the four write calls.
    if (writeMethod_ < shortSamples || writeMethod_ > doubleSamples) {
        log().error("Unknown libsndfile write method: %d", writeMethod_);
        if (error)
            *error = internalError();
        return false;
    }

    sf_count_t written = 0;
    // A short write is only logged; libsndfile's error state, checked next, decides whether the
    // call fails.
    const bool complete = write(buffer, frames, &written);
    if (!complete)
        log().info(std::string(writeMethodName(writeMethod_)) + " wrote %lld/%u frames",
                   static_cast<long long>(written), frames);
    if (const int result = sf_error(sndfile_.get()); result != 0) {
        log().error(std::string(writeMethodName(writeMethod_)) + " failed: %{public}s", sf_error_number(result));
        if (error)
            *error = internalError();
        return false;
    }
    return true;
}

bool KMRLibsndfileEncoder::write(const avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frames,
                                 sf_count_t *written) {
    // The samples are read as one interleaved array from the first buffer of the list.
    const void *samples = buffer.audioBufferList()->mBuffers[0].mData;
    const UInt32 channels = processingFormat_->channelCount();
    const UInt32 bytes = processingFormat_->streamDescription()->mBitsPerChannel / 8;
    if (writeMethod_ == floatSamples) {
        *written = sf_writef_float(sndfile_.get(), static_cast<const float *>(samples), frames);
        return *written == frames;
    }
    if (writeMethod_ == doubleSamples) {
        *written = sf_writef_double(sndfile_.get(), static_cast<const double *>(samples), frames);
        return *written == frames;
    }
    // 16- and 32-bit integers match short and int, so they go to libsndfile without copying.
    if (bytes == 2) {
        *written = sf_writef_short(sndfile_.get(), static_cast<const short *>(samples), frames);
        return *written == frames;
    }
    if (bytes == 4) {
        *written = sf_writef_int(sndfile_.get(), static_cast<const int *>(samples), frames);
        return *written == frames;
    }

    // 8-bit samples go up into shorts, 24-bit ones into ints, a scratch array at a time.
    const auto *in = static_cast<const std::uint8_t *>(samples);
    *written = 0;
    for (avfaudio::AVAudioFrameCount done = 0; done < frames;) {
        // Works through at most 1024 frames at a time, the scratch arrays' size; for example, 2500
        // frames go out as 1024, 1024 and 452.
        const avfaudio::AVAudioFrameCount count = std::min(kScratchFrames, frames - done);
        const std::size_t n = std::size_t(count) * channels;
        // Each frame takes channels times bytes input bytes, so this skips the frames already
        // written.
        const std::uint8_t *from = in + std::size_t(done) * channels * bytes;
        sf_count_t chunk;
        if (bytes == 1) {
            // Multiplying by 256 moves a signed 8-bit sample into a short's top byte: 0x7F becomes
            // 32512, and 0x80, read as -128, becomes -32768.
            for (std::size_t i = 0; i < n; ++i)
                shortScratch_[i] = static_cast<short>(static_cast<std::int8_t>(from[i]) * 256);
            chunk = sf_writef_short(sndfile_.get(), shortScratch_.data(), count);
        } else {
            // Builds each int from three little-endian bytes placed in its top 24 bits with a zero
            // low byte, so bytes 0x01, 0x02, 0x03 give 0x03020100; the input pointer steps 3 bytes
            // per sample.
            for (std::size_t i = 0; i < n; ++i, from += 3)
                intScratch_[i] = static_cast<int>(std::uint32_t(from[0]) << 8 | std::uint32_t(from[1]) << 16 |
                                                  std::uint32_t(from[2]) << 24);
            chunk = sf_writef_int(sndfile_.get(), intScratch_.data(), count);
        }
        *written += chunk;
        // Stops at the first chunk libsndfile did not take whole; written still holds the frames
        // taken so far.
        if (chunk != count)
            return false;
        done += count;
    }
    return true;
}

bool KMRLibsndfileEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    // Finished already: the file is complete.
    if (!sndfile_)
        return true;
    // Read before the handle is released, since framePosition asks the open handle; afterwards it
    // answers with this value.
    finishedFramePosition_ = framePosition();
    // The handle is released before sf_close, so sndfile_ is null even when the close fails, and
    // close will not close it again.
    if (const int result = sf_close(sndfile_.release()); result != 0) {
        log().error("sf_close failed: %{public}s", sf_error_number(result));
        if (error)
            *error = internalError();
        return false;
    }
    return true;
}
