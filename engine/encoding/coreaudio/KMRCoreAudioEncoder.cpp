/*
 * Encodes through Core Audio. An audio file is created on callbacks that read, write and size the
 * output target, and an extended audio file wrapped around it converts the processing format into
 * the chosen file format. open settles the file type and format ID from the settings, or else from
 * the path extension and the format lists the services report. It then builds the file's stream
 * description and sets the client format, layout and converter properties, keeping both objects
 * only once all of these succeed. encodeFromBuffer hands frames to the extended file.
 * finishEncoding disposes of it, closes the audio file and keeps the frame count reached. The
 * static callbacks find the encoder through the client-data pointer that open passes.
 */
#include "engine/encoding/coreaudio/KMRCoreAudioEncoder.h"

#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/coreaudio/lib/AudioFileTypeStrings.h"
#include "platform/audiotoolbox/AudioConverter.h"
#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/foundation/Assertion.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

const oslog::Logger &log() {
    return kmr::log::audioEncoder();
}

void logStatus(const std::string &call, OSStatus status) {
    kmr::coreaudio::logStatus(log(), call, status);
}

// This always returns false, so a caller can return its result directly; the error, when asked
// for, carries the OSStatus.
bool statusError(foundation::NSErrorPtr *error, OSStatus status) {
    if (error)
        *error = foundation::NSError::make(foundation::NSOSStatusErrorDomain, status);
    return false;
}

std::string fourCharacters(std::uint32_t code) {
    return kmr::coreaudio::statusCharacters(static_cast<OSStatus>(code));
}

// A list of IDs from the audio-file or audio-format services: size, then contents; empty (logged)
// when either query fails.
template <typename SizeQuery, typename ListQuery>
std::vector<UInt32> idList(SizeQuery size, ListQuery list, const std::string &sizeCall, const std::string &listCall) {
    UInt32 bytes = 0;
    if (const OSStatus status = size(&bytes); status != noErr) {
        logStatus(sizeCall, status);
        return {};
    }
    // For example, 12 bytes from the size query make room for three IDs. A size of zero returns an
    // empty list without a second query.
    std::vector<UInt32> ids(bytes / sizeof(UInt32));
    if (ids.empty())
        return ids;
    if (const OSStatus status = list(&bytes, ids.data()); status != noErr) {
        logStatus(listCall, status);
        return {};
    }
    // The list query may report fewer bytes than the size query did, so the list is cut to what it
    // actually wrote.
    ids.resize(bytes / sizeof(UInt32));
    return ids;
}

// These are the file types the audio-file services list for this extension; the result is empty
// when there are none or a query fails.
std::vector<AudioFileTypeID> typesForExtension(const std::string &extension) {
    return idList(
        [&](UInt32 *bytes) {
            return AudioFileGetGlobalInfoSize(kAudioFileGlobalInfo_TypesForExtension, sizeof extension, &extension,
                                              bytes);
        },
        [&](UInt32 *bytes, UInt32 *ids) {
            return AudioFileGetGlobalInfo(kAudioFileGlobalInfo_TypesForExtension, sizeof extension, &extension, bytes,
                                          ids);
        },
        "AudioFileGetGlobalInfoSize (kAudioFileGlobalInfo_TypesForExtension)",
        "AudioFileGetGlobalInfo (kAudioFileGlobalInfo_TypesForExtension)");
}

// These are the format IDs that the given file type can hold.
std::vector<AudioFormatID> availableFormatIDs(AudioFileTypeID fileType) {
    return idList(
        [&](UInt32 *bytes) {
            return AudioFileGetGlobalInfoSize(kAudioFileGlobalInfo_AvailableFormatIDs, sizeof fileType, &fileType,
                                              bytes);
        },
        [&](UInt32 *bytes, UInt32 *ids) {
            return AudioFileGetGlobalInfo(kAudioFileGlobalInfo_AvailableFormatIDs, sizeof fileType, &fileType, bytes,
                                          ids);
        },
        "AudioFileGetGlobalInfoSize (kAudioFileGlobalInfo_AvailableFormatIDs)",
        "AudioFileGetGlobalInfo (kAudioFileGlobalInfo_AvailableFormatIDs)");
}

// These are the format IDs the system can encode to; this property takes no specifier.
std::vector<AudioFormatID> encodeFormatIDs() {
    return idList(
        [](UInt32 *bytes) {
            return AudioFormatGetPropertyInfo(kAudioFormatProperty_EncodeFormatIDs, 0, nullptr, bytes);
        },
        [](UInt32 *bytes, UInt32 *ids) {
            return AudioFormatGetProperty(kAudioFormatProperty_EncodeFormatIDs, 0, nullptr, bytes, ids);
        },
        "AudioFormatGetPropertyInfo (kAudioFormatProperty_EncodeFormatIDs)",
        "AudioFormatGetProperty (kAudioFormatProperty_EncodeFormatIDs)");
}

// The properties of the system's audio converter that the settings may set.
bool isConverterProperty(AudioConverterPropertyID id) {
    switch (id) {
    case kAudioCodecPropertyBitRateControlMode:
    case kAudioConverterEncodeBitRate:
    case kAudioConverterCodecQuality:
    case kAudioConverterPropertyDitherBitDepth:
    case kAudioConverterPropertyDithering:
    case kAudioConverterSampleRateConverterComplexity:
    case kAudioConverterSampleRateConverterQuality:
    case kAudioCodecPropertyBitRateForVBR:
    case kAudioCodecPropertySoundQualityForVBR: return true;
    default: return false;
    }
}

// The property ID a settings key names: its four characters; 0 for any other key.
AudioConverterPropertyID propertyIDOfKey(const std::string &key) {
    // For example, "abcd" gives 0x61626364, with the first character in the highest byte. Any
    // other length gives 0, which equals none of the listed properties, so the key is then
    // skipped.
    if (key.size() != 4)
        return 0;
    return static_cast<AudioConverterPropertyID>(static_cast<unsigned char>(key[0])) << 24 |
           static_cast<AudioConverterPropertyID>(static_cast<unsigned char>(key[1])) << 16 |
           static_cast<AudioConverterPropertyID>(static_cast<unsigned char>(key[2])) << 8 |
           static_cast<AudioConverterPropertyID>(static_cast<unsigned char>(key[3]));
}

// Apple Lossless and FLAC name the depth of their source data in their flags.
AudioFormatFlags sourceDepthFlags(UInt32 bits) {
    // For example, a 24-bit source gives the 24-bit flag. 8 or 16 bits, or any depth not listed,
    // gives the 16-bit flag.
    switch (bits) {
    case 20: return kAppleLosslessFormatFlag_20BitSourceData;
    case 24: return kAppleLosslessFormatFlag_24BitSourceData;
    case 32: return kAppleLosslessFormatFlag_32BitSourceData;
    default: return kAppleLosslessFormatFlag_16BitSourceData;
    }
}

KMRCoreAudioEncoder &encoderOf(void *inClientData) noexcept {
    // The pointer is the encoder that open passed when creating the audio file.
    NSParameterAssert(inClientData != nullptr);
    return *static_cast<KMRCoreAudioEncoder *>(inClientData);
}

} // namespace

std::set<std::string> KMRCoreAudioEncoder::supportedPathExtensions() {
    // The set is computed once, on the first call, from the writable file types; later calls
    // return the same set.
    static const std::set<std::string> extensions = kmr::coreaudio::fileTypeStrings(
        log(), kAudioFileGlobalInfo_WritableTypes, "kAudioFileGlobalInfo_WritableTypes",
        kAudioFileGlobalInfo_ExtensionsForType, "kAudioFileGlobalInfo_ExtensionsForType");
    return extensions;
}

std::set<std::string> KMRCoreAudioEncoder::supportedMIMETypes() {
    // Like the extensions, this set is computed once from the writable file types and then reused.
    static const std::set<std::string> mimeTypes =
        kmr::coreaudio::fileTypeStrings(log(), kAudioFileGlobalInfo_WritableTypes, "kAudioFileGlobalInfo_WritableTypes",
                                        kAudioFileGlobalInfo_MIMETypesForType, "kAudioFileGlobalInfo_MIMETypesForType");
    return mimeTypes;
}

KMRCoreAudioEncoder::~KMRCoreAudioEncoder() {
    // Either object still held is released through this class's close, which disposes of them in
    // order.
    if (af_ || eaf_)
        KMRCoreAudioEncoder::close();
}

std::shared_ptr<avfaudio::AVAudioFormat>
KMRCoreAudioEncoder::processingFormatForSourceFormat(const std::shared_ptr<avfaudio::AVAudioFormat> &sourceFormat) {
    NSParameterAssert(sourceFormat != nullptr);
    // Any linear PCM passes unchanged because the extended file does the conversion; other formats
    // cannot be taken.
    return sourceFormat->streamDescription()->mFormatID == kAudioFormatLinearPCM ? sourceFormat : nullptr;
}

bool KMRCoreAudioEncoder::encodingIsLossless() const {
    // There is no output format until an open succeeds, so nothing counts as lossless before then.
    if (!outputFormat_)
        return false;
    const AudioFormatID formatID = outputFormat_->streamDescription()->mFormatID;
    return formatID == kAudioFormatAppleLossless || formatID == kAudioFormatFLAC || formatID == kAudioFormatLinearPCM;
}

avfaudio::AVAudioFramePosition KMRCoreAudioEncoder::framePosition() const {
    // After finishEncoding the extended file is gone, so the count saved at that point is
    // returned.
    if (!eaf_)
        return finishedFramePosition_;
    SInt64 position = 0;
    if (const OSStatus status = ExtAudioFileTell(eaf_.get(), &position); status != noErr) {
        log().error("ExtAudioFileTell failed: %d '%{public}.4s'", static_cast<int>(status),
                    kmr::coreaudio::statusCharacters(status));
        // -1 marks a position that could not be read.
        return -1;
    }
    return position;
}

bool KMRCoreAudioEncoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioEncoder::open(error))
        return false;
    const auto &url = outputTarget_->url();

    AudioFileTypeID fileType = 0;
    // A file type setting takes precedence over the extension.
    if (const auto setting = uint32Setting(KMRAudioEncodingSettingsKeyCoreAudioFileTypeID)) {
        fileType = *setting;
    } else {
        // Without a URL there is no extension to go by: the setting is required.
        NSParameterAssert(url.has_value());
        const std::string pathExtension = url->pathExtension();
        const auto types = typesForExtension(pathExtension);
        if (types.empty()) {
            log().error("KMRAudioEncodingSettingsKeyCoreAudioFileTypeID is not set and extension \"%{public}@\" has "
                        "no known AudioFileTypeID",
                        pathExtension);
            if (error)
                *error = KMRErrorWithLocalizedDescription(
                    KMRAudioEncoderErrorDomain, static_cast<std::int64_t>(KMRAudioEncoderErrorCode::invalidFormat),
                    "The type of the file \u201C%@\u201D could not be determined.",
                    {{foundation::NSLocalizedRecoverySuggestionErrorKey,
                      "The file's extension does not match any known file type."},
                     {foundation::NSURLErrorKey, *url}},
                    KMRURLDisplayName(url));
            return false;
        }
        // The first type listed for the extension is taken.
        fileType = types.front();
        log().info("KMRAudioEncodingSettingsKeyCoreAudioFileTypeID is not set: guessed '%{public}.4s' based on "
                   "extension \"%{public}@\"",
                   fourCharacters(fileType), pathExtension);
    }

    AudioFormatID formatID = 0;
    if (const auto setting = uint32Setting(KMRAudioEncodingSettingsKeyCoreAudioFormatID)) {
        formatID = *setting;
    } else {
        // Both lists come in ascending order: one pass in step finds what they share.
        const auto available = availableFormatIDs(fileType);
        const auto encodable = encodeFormatIDs();
        std::vector<AudioFormatID> candidates;
        std::set_intersection(available.begin(), available.end(), encodable.begin(), encodable.end(),
                              std::back_inserter(candidates));
        if (candidates.empty()) {
            log().error("KMRAudioEncodingSettingsKeyCoreAudioFormatID is not set and file type '%{public}.4s' has no "
                        "known AudioFormatID",
                        fourCharacters(fileType));
            if (error) {
                foundation::Dictionary userInfo{{foundation::NSLocalizedRecoverySuggestionErrorKey,
                                                 "There are no supported audio formats for encoding files of this "
                                                 "type."}};
                const auto code = static_cast<std::int64_t>(KMRAudioEncoderErrorCode::invalidFormat);
                if (url) {
                    userInfo.emplace(foundation::NSURLErrorKey, *url);
                    *error = KMRErrorWithLocalizedDescription(KMRAudioEncoderErrorDomain, code,
                                                              "The file \u201C%@\u201D is an unsupported audio format.",
                                                              std::move(userInfo), KMRURLDisplayName(url));
                } else {
                    *error = KMRErrorWithLocalizedDescription(KMRAudioEncoderErrorDomain, code,
                                                              "The file is an unsupported audio format.",
                                                              std::move(userInfo));
                }
            }
            return false;
        }
        // Linear PCM is preferred when the file type can hold it. Otherwise the first shared ID is
        // used, which is the lowest in the sorted list; that sorted order is also what lets
        // binary_search work here.
        formatID = std::binary_search(candidates.begin(), candidates.end(), kAudioFormatLinearPCM)
                       ? kAudioFormatLinearPCM
                       : candidates.front();
        log().info("KMRAudioEncodingSettingsKeyCoreAudioFormatID is not set: guessed '%{public}.4s' based on format "
                   "'%{public}.4s'",
                   fourCharacters(formatID), fourCharacters(fileType));
    }

    AudioFormatFlags formatFlags = 0;
    // A missing setting leaves the flags at 0; for Apple Lossless and FLAC they are replaced below
    // regardless.
    if (const auto setting = uint32Setting(KMRAudioEncodingSettingsKeyCoreAudioFormatFlags))
        formatFlags = *setting;
    else
        log().info("KMRAudioEncodingSettingsKeyCoreAudioFormatFlags is not set; mFormatFlags will be zero which is "
                   "probably incorrect");
    UInt32 bitsPerChannel = 0;
    if (const auto setting = uint32Setting(KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel))
        bitsPerChannel = *setting;
    else
        log().info("KMRAudioEncodingSettingsKeyCoreAudioBitsPerChannel is not set; mBitsPerChannel will be zero "
                   "which is probably incorrect");

    const AudioStreamBasicDescription &processing = *processingFormat_->streamDescription();
    AudioStreamBasicDescription format{};
    format.mSampleRate = processing.mSampleRate;
    format.mFormatID = formatID;
    format.mFormatFlags = formatFlags;
    format.mChannelsPerFrame = processing.mChannelsPerFrame;
    format.mBitsPerChannel = bitsPerChannel;
    // For these two formats the flags come from the processing depth, overriding any flags
    // setting. Linear PCM gets its frame size from the chosen depth; for example, 16 bits in 2
    // channels gives (16 + 7) / 8 * 2 = 4 bytes.
    if (formatID == kAudioFormatAppleLossless || formatID == kAudioFormatFLAC) {
        format.mFormatFlags = sourceDepthFlags(processing.mBitsPerChannel);
    } else if (formatID == kAudioFormatLinearPCM) {
        format.mBytesPerPacket = format.mBytesPerFrame = (bitsPerChannel + 7) / 8 * format.mChannelsPerFrame;
        format.mFramesPerPacket = 1;
    }

    AudioFileID audioFile = nullptr;
    // This encoder is the client data, so the four callbacks reach its output target; from here on
    // the audio file does all its I/O through them.
    if (const OSStatus status = AudioFileInitializeWithCallbacks(this, &readProc, &writeProc, &getSizeProc,
                                                                 &setSizeProc, fileType, &format, 0, &audioFile);
        status != noErr) {
        logStatus("AudioFileInitializeWithCallbacks", status);
        return statusError(error, status);
    }
    // The file is held by its wrapper so that each early return below disposes of it.
    AudioFileWrapper af(audioFile);

    ExtAudioFileRef extAudioFile = nullptr;
    // true wraps the audio file for writing.
    if (const OSStatus status = ExtAudioFileWrapAudioFileID(af.get(), true, &extAudioFile); status != noErr) {
        logStatus("ExtAudioFileWrapAudioFileID", status);
        return statusError(error, status);
    }
    // Declared after the audio file, so that it is disposed of first.
    ExtAudioFileWrapper eaf(extAudioFile);

    // The client format is the processing format: ExtAudioFileWrite takes buffers in it and
    // converts them to the file's format.
    if (const OSStatus status =
            ExtAudioFileSetProperty(eaf.get(), kExtAudioFileProperty_ClientDataFormat, sizeof processing, &processing);
        status != noErr) {
        logStatus("ExtAudioFileSetProperty (kExtAudioFileProperty_ClientDataFormat)", status);
        return statusError(error, status);
    }
    if (const auto &layout = processingFormat_->channelLayout()) {
        // The size covers the layout header plus as many channel descriptions as the layout lists.
        const auto size = static_cast<UInt32>(AudioChannelLayoutByteSize(layout->layout()->mNumberChannelDescriptions));
        if (const OSStatus status =
                ExtAudioFileSetProperty(eaf.get(), kExtAudioFileProperty_ClientChannelLayout, size, layout->layout());
            status != noErr) {
            logStatus("ExtAudioFileSetProperty (kExtAudioFileProperty_ClientChannelLayout)", status);
            return statusError(error, status);
        }
    }
    if (const foundation::Value *value = setting(KMRAudioEncodingSettingsKeyCoreAudioAudioConverterPropertySettings)) {
        // A value that is not a dictionary is passed over without error.
        const foundation::Dictionary *properties = value->asDictionary();
        if (properties && !applyConverterSettings(eaf.get(), *properties, error))
            return false;
    }

    outputFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&format, processingFormat_->channelLayout());
    finishedFramePosition_ = 0;
    // The members are set only now, so a failed open stores nothing in them.
    af_ = std::move(af);
    eaf_ = std::move(eaf);
    return true;
}

bool KMRCoreAudioEncoder::applyConverterSettings(ExtAudioFileRef eaf, const foundation::Dictionary &properties,
                                                 foundation::NSErrorPtr *error) {
    AudioConverterRef converter = nullptr;
    UInt32 size = sizeof converter;
    if (const OSStatus status = ExtAudioFileGetProperty(eaf, kExtAudioFileProperty_AudioConverter, &size, &converter);
        status != noErr) {
        logStatus("ExtAudioFileGetProperty (kExtAudioFileProperty_AudioConverter)", status);
        return statusError(error, status);
    }
    // No converter means there is nothing to apply, and that is not an error.
    if (converter == nullptr) {
        log().info("KMRAudioEncodingSettingsKeyCoreAudioAudioConverterPropertySettings is set but "
                   "kExtAudioFileProperty_AudioConverter is null");
        return true;
    }
    for (const auto &[key, value] : properties) {
        const AudioConverterPropertyID property = propertyIDOfKey(key);
        const auto number = uint32Value(value);
        // A key that names no listed property, or whose value is not a UInt32, is logged and
        // skipped.
        if (!isConverterProperty(property) || !number) {
            log().info("Ignoring unknown AudioConverterPropertyID: %d '%{public}.4s'", static_cast<int>(property),
                       fourCharacters(property));
            continue;
        }
        const UInt32 propertyValue = *number;
        // The first property the converter refuses ends the loop with its status; properties set
        // before it remain set.
        if (const OSStatus status =
                AudioConverterSetProperty(converter, property, sizeof propertyValue, &propertyValue);
            status != noErr) {
            log().error("AudioConverterSetProperty ('%{public}.4s') failed: %d '%{public}.4s'",
                        fourCharacters(property), static_cast<int>(status), kmr::coreaudio::statusCharacters(status));
            return statusError(error, status);
        }
    }
    // Setting the converter configuration to null makes the extended file take up the converter's
    // changed properties.
    const void *configuration = nullptr;
    if (const OSStatus status =
            ExtAudioFileSetProperty(eaf, kExtAudioFileProperty_ConverterConfig, sizeof configuration, &configuration);
        status != noErr) {
        logStatus("ExtAudioFileSetProperty (kExtAudioFileProperty_ConverterConfig)", status);
        return statusError(error, status);
    }
    return true;
}

bool KMRCoreAudioEncoder::close(foundation::NSErrorPtr *error) {
    // The extended file goes first, because it still writes through the audio file.
    eaf_.reset();
    af_.reset();
    return KMRAudioEncoder::close(error);
}

bool KMRCoreAudioEncoder::encodeFromBuffer(const avfaudio::AVAudioPCMBuffer &buffer,
                                           avfaudio::AVAudioFrameCount frameLength, foundation::NSErrorPtr *error) {
    // Having nothing to write is still success.
    const avfaudio::AVAudioFrameCount frames = beginEncode(buffer, frameLength);
    if (frames == 0)
        return true;
    // The buffers are in the processing format; the extended file converts them and writes through
    // the callbacks.
    if (const OSStatus status = ExtAudioFileWrite(eaf_.get(), frames, buffer.audioBufferList()); status != noErr) {
        logStatus("ExtAudioFileWrite", status);
        return statusError(error, status);
    }
    return true;
}

bool KMRCoreAudioEncoder::finishEncoding(foundation::NSErrorPtr *error) {
    // The position is read before the extended file is released, because framePosition asks it;
    // afterwards framePosition returns this saved count.
    if (eaf_)
        finishedFramePosition_ = framePosition();
    // The extended audio file writes the rest of the stream and the container's trailer through the
    // audio file, which must still be there.
    OSStatus failure = noErr;
    // Releasing first leaves both members empty whatever the outcome, and a failed dispose does
    // not stop the audio file from being closed.
    if (ExtAudioFileRef eaf = eaf_.release()) {
        if (const OSStatus status = ExtAudioFileDispose(eaf); status != noErr) {
            logStatus("ExtAudioFileDispose", status);
            failure = status;
        }
    }
    if (AudioFileID af = af_.release()) {
        if (const OSStatus status = AudioFileClose(af); status != noErr) {
            logStatus("AudioFileClose", status);
            // The first failure is the one reported.
            if (failure == noErr)
                failure = status;
        }
    }
    // This is true when both steps succeeded; otherwise statusError stores the status and gives
    // false.
    return failure == noErr || statusError(error, failure);
}

OSStatus KMRCoreAudioEncoder::moveTo(SInt64 position) {
    std::int64_t offset = 0;
    // The offset is checked first: a request at the current offset needs no seek, so a target that
    // cannot seek still accepts sequential writes.
    if (!outputTarget_->getOffset(&offset))
        return kAudioFileUnspecifiedError;
    if (offset == position)
        return noErr;
    if (!outputTarget_->supportsSeeking())
        return kAudioFileOperationNotSupportedError;
    return outputTarget_->seekToOffset(position) ? noErr : kAudioFileUnspecifiedError;
}

OSStatus KMRCoreAudioEncoder::readProc(void *inClientData, SInt64 inPosition, UInt32 requestCount, void *buffer,
                                       UInt32 *actualCount) noexcept {
    KMRCoreAudioEncoder &encoder = encoderOf(inClientData);
    try {
        // Each call names an absolute position, so the target is moved there first.
        if (const OSStatus status = encoder.moveTo(inPosition); status != noErr)
            return status;
        std::int64_t bytesRead = 0;
        if (!encoder.outputTarget_->readBytes(buffer, requestCount, &bytesRead))
            return kAudioFileUnspecifiedError;
        *actualCount = static_cast<UInt32>(bytesRead);
        return noErr;
    } catch (...) {
        return kAudioFileUnspecifiedError;
    }
}

OSStatus KMRCoreAudioEncoder::writeProc(void *inClientData, SInt64 inPosition, UInt32 requestCount, const void *buffer,
                                        UInt32 *actualCount) noexcept {
    KMRCoreAudioEncoder &encoder = encoderOf(inClientData);
    try {
        if (const OSStatus status = encoder.moveTo(inPosition); status != noErr)
            return status;
        std::int64_t bytesWritten = 0;
        if (!encoder.outputTarget_->writeBytes(buffer, requestCount, &bytesWritten))
            return kAudioFileUnspecifiedError;
        *actualCount = static_cast<UInt32>(bytesWritten);
        return noErr;
    } catch (...) {
        return kAudioFileUnspecifiedError;
    }
}

SInt64 KMRCoreAudioEncoder::getSizeProc(void *inClientData) noexcept {
    try {
        std::int64_t length = 0;
        // -1 is returned when the target's length cannot be read.
        return encoderOf(inClientData).outputTarget_->getLength(&length) ? length : -1;
    } catch (...) {
        return -1;
    }
}

// The file is never cut short through this path.
OSStatus KMRCoreAudioEncoder::setSizeProc(void *, SInt64) noexcept {
    return kAudioFileOperationNotSupportedError;
}
