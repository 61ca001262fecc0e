/*
 * Decodes the file types Core Audio's AudioFile can read, through AudioFileOpenWithCallbacks and
 * an ExtAudioFile wrapped around the result. The decoder itself is the callbacks' client data:
 * readProc and getSizeProc serve AudioFile from inputSource_ inside the callback guard. After each
 * Core Audio call that may run them, the guard is asked whether a callback failed. open derives
 * the source and processing formats from the file's data format and channel layout. It then sets
 * the processing format as the client format, so ExtAudioFileRead converts into it.
 */
#include "engine/decoding/coreaudio/KMRCoreAudioDecoder.h"

#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/decoding/PCMDecoderSupport.h"
#include "engine/decoding/coreaudio/lib/AudioFileTypeStrings.h"

#include <vector>

namespace {

const oslog::Logger &Log() {
    return kmr::log::audioDecoder();
}

void LogStatus(const char *call, OSStatus status) {
    kmr::coreaudio::logStatus(Log(), call, status);
}

foundation::NSErrorPtr StatusError(OSStatus status, foundation::Dictionary userInfo = {}) {
    return foundation::NSError::make(foundation::NSOSStatusErrorDomain, status, std::move(userInfo));
}

} // namespace

std::set<std::string> KMRCoreAudioDecoder::supportedPathExtensions() {
    // The readable types' extensions are gathered on the first call and then reused; MIME types
    // below work the same way.
    static const std::set<std::string> extensions = kmr::coreaudio::fileTypeStrings(
        Log(), kAudioFileGlobalInfo_ReadableTypes, "kAudioFileGlobalInfo_ReadableTypes",
        kAudioFileGlobalInfo_ExtensionsForType, "kAudioFileGlobalInfo_ExtensionsForType");
    return extensions;
}

std::set<std::string> KMRCoreAudioDecoder::supportedMIMETypes() {
    static const std::set<std::string> mimeTypes =
        kmr::coreaudio::fileTypeStrings(Log(), kAudioFileGlobalInfo_ReadableTypes, "kAudioFileGlobalInfo_ReadableTypes",
                                        kAudioFileGlobalInfo_MIMETypesForType, "kAudioFileGlobalInfo_MIMETypesForType");
    return mimeTypes;
}

bool KMRCoreAudioDecoder::testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                          foundation::NSErrorPtr *error) {
    NSParameterAssert(formatIsSupported != nullptr);
    const auto header = inputSource.readHeaderOfLength(KMRWAVEDetectionSize, false, error);
    if (!header)
        return false;
    // Only these four headers give a definite yes. Anything else is Unknown rather than False,
    // leaving room for the other types AudioFile reads.
    const bool known = isMPEG4Header(*header) || isCAFHeader(*header) || isAIFFHeader(*header) || isWAVEHeader(*header);
    *formatIsSupported = known ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueUnknown;
    return true;
}

KMRCoreAudioDecoder::~KMRCoreAudioDecoder() {
    eaf_.reset();
    af_.reset();
}

OSStatus KMRCoreAudioDecoder::readProc(void *inClientData, SInt64 inPosition, UInt32 requestCount, void *buffer,
                                       UInt32 *actualCount) noexcept {
    // Failures are answered as OSStatus values, and a throw inside the body becomes
    // kAudioFileUnspecifiedError.
    return kmr::guardedCallback<KMRCoreAudioDecoder>(
        inClientData, kAudioFileUnspecifiedError, [&](KMRCoreAudioDecoder &decoder) {
            KMRInputSource &source = *decoder.inputSource_;
            std::int64_t offset = 0;
            if (!source.getOffset(&offset, nullptr))
                return kAudioFileUnspecifiedError;
            // AudioFile passes an absolute position with every read. The source is moved only when
            // it is elsewhere, so sequential reads work on a source that cannot seek, while a jump
            // on such a source answers not-supported.
            if (offset != inPosition) {
                if (!source.supportsSeeking())
                    return kAudioFileOperationNotSupportedError;
                if (!source.seekToOffset(inPosition, nullptr))
                    return kAudioFileUnspecifiedError;
            }
            std::int64_t bytesRead = 0;
            if (!decoder.callbackGuard_.readBytes(source, buffer, requestCount, &bytesRead))
                return kAudioFileUnspecifiedError;
            *actualCount = static_cast<UInt32>(bytesRead);
            // When the source reports its end after this read, the bytes read come back together
            // with kAudioFileEndOfFileError.
            return source.atEOF() ? kAudioFileEndOfFileError : noErr;
        });
}

SInt64 KMRCoreAudioDecoder::getSizeProc(void *inClientData) noexcept {
    return kmr::guardedCallback<KMRCoreAudioDecoder>(inClientData, -1, [](KMRCoreAudioDecoder &decoder) -> SInt64 {
        std::int64_t length = 0;
        return decoder.inputSource_->getLength(&length, nullptr) ? length : -1;
    });
}

foundation::NSErrorPtr KMRCoreAudioDecoder::formatError(OSStatus status) const {
    // The Core Audio status becomes the underlying error. The URL and its display name are added
    // only when the source has a URL.
    foundation::Dictionary userInfo{
        {foundation::NSLocalizedRecoverySuggestionErrorKey, "The file's extension may not match the file's type."},
        {foundation::NSUnderlyingErrorKey, StatusError(status)},
    };
    const auto code = static_cast<std::int64_t>(KMRAudioDecoderErrorCode::invalidFormat);
    if (const auto &url = inputSource_->url()) {
        userInfo.emplace(foundation::NSURLErrorKey, *url);
        return KMRErrorWithLocalizedDescription(KMRAudioDecoderErrorDomain, code,
                                                "The format of the file \u201C%@\u201D was not recognized.",
                                                std::move(userInfo), KMRURLDisplayName(url));
    }
    return KMRErrorWithLocalizedDescription(KMRAudioDecoderErrorDomain, code,
                                            "The format of the file was not recognized.", std::move(userInfo));
}

foundation::NSErrorPtr KMRCoreAudioDecoder::withUnderlyingStatus(const foundation::NSErrorPtr &error, OSStatus status) {
    // The domain and code are kept; only the underlying error in userInfo is set or replaced.
    foundation::Dictionary userInfo = error->userInfo();
    userInfo.insert_or_assign(foundation::NSUnderlyingErrorKey, StatusError(status));
    return foundation::NSError::make(error->domain(), error->code(), std::move(userInfo));
}

bool KMRCoreAudioDecoder::open(foundation::NSErrorPtr *error) {
    if (!KMRAudioDecoder::open(error))
        return false;

    AudioFileID audioFile = nullptr;
    callbackGuard_.reset();
    OSStatus status = AudioFileOpenWithCallbacks(this, &readProc, nullptr, &getSizeProc, nullptr, 0, &audioFile);
    AudioFileWrapper af(audioFile);
    // A callback that failed while AudioFile still answered noErr becomes an error status, so the
    // open is not taken as good.
    if (callbackGuard_.failed("AudioFileOpenWithCallbacks") && status == noErr)
        status = kAudioFileUnspecifiedError;
    if (status != noErr) {
        LogStatus("AudioFileOpenWithCallbacks", status);
        if (error)
            *error = formatError(status);
        return false;
    }

    ExtAudioFileRef extAudioFile = nullptr;
    status = ExtAudioFileWrapAudioFileID(af.get(), false, &extAudioFile);
    if (status != noErr) {
        LogStatus("ExtAudioFileWrapAudioFileID", status);
        if (error)
            *error = formatError(status);
        return false;
    }
    ExtAudioFileWrapper eaf(extAudioFile);
    // On every failure below the extended handle goes before the audio file it wraps.
    auto fail = [&](foundation::NSErrorPtr failure) {
        eaf.reset();
        if (error)
            *error = std::move(failure);
        return false;
    };

    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    status = ExtAudioFileGetProperty(eaf.get(), kExtAudioFileProperty_FileDataFormat, &size, &format);
    if (status != noErr) {
        LogStatus("ExtAudioFileGetProperty (kExtAudioFileProperty_FileDataFormat)", status);
        foundation::Dictionary userInfo;
        // This failure reports the raw status with the URL instead of a format error.
        if (const auto &url = inputSource_->url())
            userInfo.emplace(foundation::NSURLErrorKey, *url);
        return fail(StatusError(status, std::move(userInfo)));
    }

    std::shared_ptr<avfaudio::AVAudioChannelLayout> layout;
    const OSStatus layoutSizeStatus =
        ExtAudioFileGetPropertyInfo(eaf.get(), kExtAudioFileProperty_FileChannelLayout, &size, nullptr);
    // When the layout's size cannot be had, this is only logged and the formats are built without
    // a layout.
    if (layoutSizeStatus != noErr) {
        LogStatus("ExtAudioFileGetPropertyInfo (kExtAudioFileProperty_FileChannelLayout)", layoutSizeStatus);
    } else {
        // The block is at least as large as a layout without channel descriptions, so the cast
        // below covers the fixed fields even when a smaller size is reported.
        std::vector<std::uint8_t> block(std::max<std::size_t>(size, AudioChannelLayoutByteSize(0)));
        status = ExtAudioFileGetProperty(eaf.get(), kExtAudioFileProperty_FileChannelLayout, &size, block.data());
        if (status != noErr) {
            LogStatus("ExtAudioFileGetProperty (kExtAudioFileProperty_FileChannelLayout)", status);
            return fail(formatError(status));
        }
        layout = avfaudio::AVAudioChannelLayout::layoutWithLayout(
            reinterpret_cast<const AudioChannelLayout *>(block.data()));
        // A layout whose channel count disagrees with the data format is dropped; for example, a
        // 6-channel layout on a 2-channel stream.
        if (layout && layout->channelCount() != format.mChannelsPerFrame) {
            Log().error("Channel count mismatch between AudioStreamBasicDescription (%u) and AVAudioChannelLayout (%u)",
                        format.mChannelsPerFrame, layout->channelCount());
            layout.reset();
        }
    }

    sourceFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&format, layout);

    // For ALAC and FLAC the format flags hold a bit-depth code, with 1 to 4 giving 16, 20, 24 and
    // 32 bits. Any other value leaves bits at 0.
    if (format.mFormatID == FourCC("alac") || format.mFormatID == FourCC("flac")) {
        UInt32 bits = 0;
        switch (format.mFormatFlags) {
        case 1: bits = 16; break;
        case 2: bits = 20; break;
        case 3: bits = 24; break;
        case 4: bits = 32; break;
        default: break;
        }
        AudioStreamBasicDescription asbd{};
        asbd.mFormatID = kAudioFormatLinearPCM;
        // 20-bit samples sit high-aligned in whole bytes: (20 + 7) / 8 = 3 bytes per channel, so
        // stereo takes 6 bytes per frame.
        asbd.mFormatFlags = bits == 20 ? kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh
                                       : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        asbd.mSampleRate = format.mSampleRate;
        asbd.mChannelsPerFrame = format.mChannelsPerFrame;
        asbd.mBitsPerChannel = bits;
        asbd.mBytesPerFrame = (bits + 7) / 8 * format.mChannelsPerFrame;
        asbd.mBytesPerPacket = asbd.mBytesPerFrame;
        asbd.mFramesPerPacket = 1;
        processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&asbd, layout);
    } else if (format.mFormatID == kAudioFormatLinearPCM) {
        // Linear PCM is read in its own format.
        processingFormat_ = avfaudio::AVAudioFormat::initWithStreamDescription(&format, layout);
    } else if (layout) {
        // Any other format is decoded to the standard format, with the layout when there is one
        // and otherwise with the bare channel count.
        processingFormat_ = avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(format.mSampleRate, layout);
    } else {
        processingFormat_ =
            avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(format.mSampleRate, format.mChannelsPerFrame);
    }

    if (!processingFormat_ || !sourceFormat_) {
        processingFormat_.reset();
        sourceFormat_.reset();
        return fail(formatError(layoutSizeStatus == noErr ? noErr : layoutSizeStatus));
    }

    status = ExtAudioFileSetProperty(eaf.get(), kExtAudioFileProperty_ClientDataFormat,
                                     sizeof(AudioStreamBasicDescription), processingFormat_->streamDescription());
    if (status != noErr) {
        LogStatus("ExtAudioFileSetProperty (kExtAudioFileProperty_ClientDataFormat)", status);
        processingFormat_.reset();
        sourceFormat_.reset();
        return fail(formatError(status));
    }

    // The handles are kept only once every step has succeeded; a failed open does not touch af_ or
    // eaf_.
    af_ = std::move(af);
    eaf_ = std::move(eaf);
    return true;
}

bool KMRCoreAudioDecoder::close(foundation::NSErrorPtr *error) {
    eaf_.reset();
    af_.reset();
    return KMRAudioDecoder::close(error);
}

bool KMRCoreAudioDecoder::decodingIsLossless() const {
    if (!sourceFormat_)
        return false;
    const AudioFormatID id = sourceFormat_->streamDescription()->mFormatID;
    // Only ALAC, FLAC and linear PCM sources count as lossless, and the answer is false while no
    // source format is set.
    return id == FourCC("alac") || id == FourCC("flac") || id == kAudioFormatLinearPCM;
}

avfaudio::AVAudioFramePosition KMRCoreAudioDecoder::framePosition() const {
    SInt64 position = 0;
    // -1 reports a failure whose status is only logged; frameLength below does the same.
    if (const OSStatus status = ExtAudioFileTell(eaf_.get(), &position); status != noErr) {
        LogStatus("ExtAudioFileTell", status);
        return -1;
    }
    return position;
}

avfaudio::AVAudioFramePosition KMRCoreAudioDecoder::frameLength() const {
    SInt64 length = 0;
    UInt32 size = sizeof length;
    if (const OSStatus status =
            ExtAudioFileGetProperty(eaf_.get(), kExtAudioFileProperty_FileLengthFrames, &size, &length);
        status != noErr) {
        LogStatus("ExtAudioFileGetProperty (kExtAudioFileProperty_FileLengthFrames)", status);
        return -1;
    }
    return length;
}

bool KMRCoreAudioDecoder::decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &buffer, avfaudio::AVAudioFrameCount frameLength,
                                           foundation::NSErrorPtr *error) {
    const avfaudio::AVAudioFrameCount wanted = kmr::beginDecode(processingFormat_, buffer, frameLength);
    if (wanted == 0)
        return true;
    // Setting the frame length to the capacity gives the buffer list its full byte sizes for
    // ExtAudioFileRead, while frames limits the read to wanted.
    buffer.setFrameLength(buffer.frameCapacity());
    UInt32 frames = wanted;
    OSStatus status = ExtAudioFileRead(eaf_.get(), &frames, buffer.mutableAudioBufferList());
    // FFmpeg may take a failed read for the end of the data.
    foundation::NSErrorPtr readError;
    if (callbackGuard_.failed("ExtAudioFileRead", &readError) && status == noErr)
        status = kAudioFileUnspecifiedError;
    if (status != noErr) {
        LogStatus("ExtAudioFileRead", status);
        // The buffer is emptied again so that no partly converted frames are kept.
        buffer.setFrameLength(0);
        if (error)
            *error = readError ? readError : withUnderlyingStatus(genericDecodingError(), status);
        return false;
    }
    // frames now holds the number of frames delivered, which may be fewer than wanted.
    buffer.setFrameLength(frames);
    return true;
}

bool KMRCoreAudioDecoder::seekToFrame(avfaudio::AVAudioFramePosition frame, foundation::NSErrorPtr *error) {
    NSParameterAssert(frame >= 0);
    OSStatus status = ExtAudioFileSeek(eaf_.get(), frame);
    // A callback failure with a noErr answer is turned into an error status, as in
    // decodeIntoBuffer.
    if (callbackGuard_.failed("ExtAudioFileSeek") && status == noErr)
        status = kAudioFileUnspecifiedError;
    if (status != noErr) {
        LogStatus("ExtAudioFileSeek", status);
        if (error)
            *error = withUnderlyingStatus(genericSeekError(), status);
        return false;
    }
    return true;
}
