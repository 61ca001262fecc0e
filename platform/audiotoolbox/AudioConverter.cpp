#include "platform/audiotoolbox/AudioConverter.h"

#include "platform/audiotoolbox/ffmpeg/AudioConverterObject.h"

#include <cstring>

namespace {

// Whether the encoder of the format uses the property; the settings of rate control, dithering and
// rate conversion are kept for every encoder, though none of them changes anything here.
bool Uses(AudioFormatID formatID, AudioConverterPropertyID property) {
    switch (property) {
    case kAudioConverterEncodeBitRate:
    case kAudioCodecPropertySoundQualityForVBR: return formatID == kAudioFormatMPEG4AAC;
    case kAudioConverterCodecQuality: return formatID == kAudioFormatAppleLossless || formatID == kAudioFormatFLAC;
    case kAudioCodecPropertyBitRateControlMode:
    case kAudioConverterPropertyDithering:
    case kAudioConverterPropertyDitherBitDepth:
    case kAudioConverterSampleRateConverterComplexity:
    case kAudioConverterSampleRateConverterQuality: return true;
    default: return false;
    }
}

} // namespace

OSStatus AudioConverterSetProperty(AudioConverterRef inAudioConverter, AudioConverterPropertyID inPropertyID,
                                   UInt32 inPropertyDataSize, const void *inPropertyData) {
    if (inAudioConverter == nullptr || inPropertyData == nullptr)
        return kAudio_ParamError;
    if (!Uses(inAudioConverter->formatID, inPropertyID))
        return kAudioConverterErr_PropertyNotSupported;
    if (inPropertyDataSize != sizeof(UInt32))
        return kAudioConverterErr_BadPropertySizeError;
    if (inAudioConverter->started)
        return kAudioConverterErr_OperationNotSupported;
    UInt32 value;
    std::memcpy(&value, inPropertyData, sizeof value);
    inAudioConverter->properties[inPropertyID] = value;
    return noErr;
}
