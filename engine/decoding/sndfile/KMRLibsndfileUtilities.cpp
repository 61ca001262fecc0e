/*
 * Translates libsndfile format codes into the AudioStreamBasicDescription fields that describe the
 * source data, and lists libsndfile's major formats and their file extensions.
 * FillASBDWithSndfileFormat writes only the fields its subtype case sets, leaving the caller's
 * sample rate, channel count and any other fields as they were.
 */
#include "engine/decoding/sndfile/KMRLibsndfileUtilities.h"

#include "platform/foundation/Assertion.h"

namespace {

// FLAC's and Apple Lossless's format flags name the bit depth of the source data.
constexpr AudioFormatFlags losslessSourceDepthFlags(int subtype) noexcept {
    // Any other subtype gets no flag; 8-bit FLAC, for example, yields 0.
    switch (subtype) {
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16: return kAppleLosslessFormatFlag_16BitSourceData;
    case SF_FORMAT_ALAC_20: return kAppleLosslessFormatFlag_20BitSourceData;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24: return kAppleLosslessFormatFlag_24BitSourceData;
    case SF_FORMAT_ALAC_32: return kAppleLosslessFormatFlag_32BitSourceData;
    default: return 0;
    }
}

void setLinearPCM(AudioStreamBasicDescription *asbd, AudioFormatFlags flags, UInt32 bits) noexcept {
    asbd->mFormatID = kAudioFormatLinearPCM;
    asbd->mFormatFlags = flags;
    asbd->mBitsPerChannel = bits;
}

} // namespace

void FillASBDWithSndfileFormat(AudioStreamBasicDescription *asbd, int format) {
    NSParameterAssert(asbd != nullptr);
    const int subtype = format & SF_FORMAT_SUBMASK;
    const bool isFLAC = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;

    // In a FLAC container the PCM subtypes give the FLAC format ID; elsewhere they give linear
    // PCM. PCM_32 and PCM_U8 have no FLAC branch.
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
        if (isFLAC)
            asbd->mFormatID = kAudioFormatFLAC;
        else
            setLinearPCM(asbd, kAudioFormatFlagIsSignedInteger, 8);
        break;
    case SF_FORMAT_PCM_16:
        if (isFLAC) {
            asbd->mFormatID = kAudioFormatFLAC;
            asbd->mFormatFlags = losslessSourceDepthFlags(subtype);
        } else {
            setLinearPCM(asbd, kAudioFormatFlagIsSignedInteger, 16);
        }
        break;
    case SF_FORMAT_PCM_24:
        if (isFLAC) {
            asbd->mFormatID = kAudioFormatFLAC;
            asbd->mFormatFlags = losslessSourceDepthFlags(subtype);
        } else {
            setLinearPCM(asbd, kAudioFormatFlagIsSignedInteger, 24);
        }
        break;
    case SF_FORMAT_PCM_32: setLinearPCM(asbd, kAudioFormatFlagIsSignedInteger, 32); break;
    case SF_FORMAT_PCM_U8:
        // No signed-integer flag is set here, unlike the signed subtypes.
        asbd->mFormatID = kAudioFormatLinearPCM;
        asbd->mBitsPerChannel = 8;
        break;
    case SF_FORMAT_FLOAT:
        asbd->mFormatFlags = kAudioFormatFlagIsFloat;
        asbd->mBitsPerChannel = 32;
        break;
    case SF_FORMAT_DOUBLE:
        asbd->mFormatFlags = kAudioFormatFlagIsFloat;
        asbd->mBitsPerChannel = 64;
        break;
    case SF_FORMAT_ULAW:
        asbd->mFormatID = kAudioFormatULaw;
        asbd->mBitsPerChannel = 8;
        break;
    case SF_FORMAT_ALAW:
        asbd->mFormatID = kAudioFormatALaw;
        asbd->mBitsPerChannel = 8;
        break;
    case SF_FORMAT_VORBIS: asbd->mFormatID = FourCC("VORB"); break;
    case SF_FORMAT_OPUS: asbd->mFormatID = kAudioFormatOpus; break;
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        asbd->mFormatID = kAudioFormatAppleLossless;
        asbd->mFormatFlags = losslessSourceDepthFlags(subtype);
        break;
    // Any other subtype leaves the description as the caller filled it.
    default: break;
    }
}

std::vector<SF_FORMAT_INFO> SndfileMajorFormats(const oslog::Logger &log) {
    std::vector<SF_FORMAT_INFO> formats;
    int count = 0;
    // A failed count query yields an empty list.
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count) != 0)
        return formats;
    for (int index = 0; index < count; ++index) {
        SF_FORMAT_INFO info{};
        // On input, format holds the index of the major format to describe.
        info.format = index;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) {
            // One failed index is logged and skipped, so the other formats are still listed.
            log.debug("sf_command (SFC_GET_FORMAT_MAJOR) %d failed", index);
            continue;
        }
        formats.push_back(info);
    }
    return formats;
}

std::set<std::string> SndfileMajorFormatExtensions(const oslog::Logger &log) {
    // The set removes extensions that several major formats share.
    std::set<std::string> extensions;
    for (const SF_FORMAT_INFO &info : SndfileMajorFormats(log)) {
        // Formats without an extension are skipped.
        if (info.extension)
            extensions.insert(info.extension);
    }
    return extensions;
}
