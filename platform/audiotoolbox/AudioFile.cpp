/*
 * Implements opening, creating, closing and the global-info queries for audio files on top of
 * FFmpeg. Reading wraps the caller's callbacks in an AVIOContext whose opaque pointer is the
 * OpaqueAudioFileID, so ReadPacket and Seek move that object's position. The demuxers are limited
 * to a fixed list, and an audio stream is probed before the handle is returned. Writing picks a
 * writable type and encoded format and leaves the output to OutputFile::create. The global-info
 * queries answer from a static table of readable types and from the writable types.
 */
#include "platform/audiotoolbox/AudioFile.h"

#include "platform/audiotoolbox/ffmpeg/AudioFileObject.h"
#include "platform/audiotoolbox/ffmpeg/AudioStreamProbe.h"
#include "platform/audiotoolbox/ffmpeg/IOPosition.h"
#include "platform/audiotoolbox/ffmpeg/WritableTypes.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

// One readable container: its type ID, its lowercase extensions and its MIME types. An extension
// may appear under several types.
struct FileType {
    AudioFileTypeID type;
    std::vector<std::string> extensions;
    std::vector<std::string> mimeTypes;
};

// Built once on first use as a function-local static. Its order is the order TypesForExtension
// reports, so "aif" yields the AIFF type and then AIFC.
const std::array<FileType, 11> &FileTypes() {
    static const std::array<FileType, 11> types = {{
        {kAudioFileAIFFType, {"aif", "aiff"}, {"audio/aiff", "audio/x-aiff"}},
        {kAudioFileAIFCType, {"aifc", "aif", "aiff"}, {"audio/aiff", "audio/x-aiff"}},
        {kAudioFileWAVEType, {"wav", "wave"}, {"audio/wav", "audio/x-wav", "audio/vnd.wave"}},
        {kAudioFileNextType, {"snd", "au"}, {"audio/basic"}},
        {kAudioFileMP3Type, {"mp3"}, {"audio/mpeg", "audio/mpeg3", "audio/x-mpeg-3"}},
        {kAudioFileAC3Type, {"ac3"}, {"audio/ac3"}},
        {kAudioFileAAC_ADTSType, {"aac", "adts"}, {"audio/aac", "audio/x-aac"}},
        {kAudioFileMPEG4Type, {"mp4"}, {"audio/mp4"}},
        {kAudioFileM4AType, {"m4a", "m4b", "m4r"}, {"audio/m4a", "audio/x-m4a", "audio/mp4"}},
        {kAudioFileCAFType, {"caf"}, {"audio/x-caf"}},
        {kAudioFileFLACType, {"flac"}, {"audio/flac"}},
    }};
    return types;
}

// The FFmpeg demultiplexers of the readable types; no other is ever tried on the data.
constexpr char kDemuxers[] = "mov,mp4,m4a,3gp,3g2,mj2,caf,aiff,wav,au,aac,mp3,flac,ac3";

// Size in bytes (65536) of the read buffer allocated for each opened file's AVIOContext.
constexpr int kIOBufferSize = 64 * 1024;

// FFmpeg's I/O callbacks. They call nothing that throws: the caller's callbacks are noexcept.

int ReadPacket(void *opaque, std::uint8_t *buffer, int size) noexcept {
    // opaque is the OpaqueAudioFileID passed to avio_alloc_context. Reads go through the caller's
    // callback at that file's position, which advances by the bytes actually read.
    auto &file = *static_cast<OpaqueAudioFileID *>(opaque);
    UInt32 actual = 0;
    const OSStatus status = file.read(file.clientData, file.position, static_cast<UInt32>(size), buffer, &actual);
    // End of file with bytes still returned counts as data; any other failing status becomes an
    // I/O error.
    if (status != noErr && status != kAudioFileEndOfFileError)
        return AVERROR(EIO);
    // A count larger than requested cannot fit in FFmpeg's buffer, so it is treated as an I/O
    // error.
    if (actual > static_cast<UInt32>(size))
        return AVERROR(EIO);
    // Zero bytes is reported as AVERROR_EOF, which FFmpeg reads as the end of input.
    if (actual == 0)
        return AVERROR_EOF;
    file.position += actual;
    return static_cast<int>(actual);
}

std::int64_t Seek(void *opaque, std::int64_t offset, int whence) noexcept {
    auto &file = *static_cast<OpaqueAudioFileID *>(opaque);
    // Hands the file's position, size callback and client data to SeekPosition, so seeking and
    // reading share one position.
    return audiotoolbox::ffmpeg::SeekPosition(file.position, file.getSize, file.clientData, offset, whence);
}

// Reads an AudioFileTypeID from the specifier and finds its row in the readable table. It returns
// null for a null or short specifier, or for an unknown type.
const FileType *FindType(UInt32 specifierSize, const void *specifier) {
    if (specifier == nullptr || specifierSize < sizeof(AudioFileTypeID))
        return nullptr;
    AudioFileTypeID type;
    std::memcpy(&type, specifier, sizeof type);
    const auto &types = FileTypes();
    const auto found = std::find_if(types.begin(), types.end(), [&](const FileType &t) { return t.type == type; });
    return found == types.end() ? nullptr : &*found;
}

// Damaged files and refused formats are reported through the status codes; FFmpeg's own messages
// would only clutter the process's standard error.
void QuietFFmpeg() {
    // call_once makes the log-level change happen a single time, even when files are opened from
    // several threads.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Writes the IDs into the caller's room, as many as fit, and their size.
template <typename ID>
OSStatus AnswerIDs(const std::vector<ID> &ids, UInt32 *ioDataSize, void *outPropertyData) {
    // count is the smaller of what fits and what exists. With ioDataSize 10 and 4-byte IDs, 2 IDs
    // are copied and ioDataSize becomes 8; truncation is not reported as an error.
    const UInt32 count = std::min<UInt32>(*ioDataSize / sizeof(ID), static_cast<UInt32>(ids.size()));
    std::copy_n(ids.begin(), count, static_cast<ID *>(outPropertyData));
    *ioDataSize = count * sizeof(ID);
    return noErr;
}

std::vector<AudioFileTypeID> ReadableTypeIDs() {
    std::vector<AudioFileTypeID> ids;
    for (const FileType &type : FileTypes())
        ids.push_back(type.type);
    return ids;
}

std::vector<AudioFileTypeID> WritableTypeIDs() {
    std::vector<AudioFileTypeID> ids;
    for (const auto &type : audiotoolbox::ffmpeg::WritableTypes())
        ids.push_back(type.type);
    return ids;
}

// The types that list the extension, in table order; nothing when the specifier is no extension.
std::optional<std::vector<AudioFileTypeID>> TypesForExtension(UInt32 specifierSize, const void *specifier) {
    // The specifier is a std::string object passed by address and recognised only by its size; any
    // other size is refused.
    if (specifier == nullptr || specifierSize != sizeof(std::string))
        return std::nullopt;
    // The string is copied before lowercasing, so the caller's string is left unchanged. Matching
    // is case-insensitive: "WAV" finds the WAVE type.
    std::string extension = *static_cast<const std::string *>(specifier);
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<AudioFileTypeID> ids;
    for (const FileType &type : FileTypes()) {
        if (std::find(type.extensions.begin(), type.extensions.end(), extension) != type.extensions.end())
            ids.push_back(type.type);
    }
    return ids;
}

const audiotoolbox::ffmpeg::WritableType *FindWritableType(UInt32 specifierSize, const void *specifier) {
    if (specifier == nullptr || specifierSize < sizeof(AudioFileTypeID))
        return nullptr;
    AudioFileTypeID type;
    std::memcpy(&type, specifier, sizeof type);
    return audiotoolbox::ffmpeg::FindWritableType(type);
}

} // namespace

OSStatus AudioFileOpenWithCallbacks(void *inClientData, AudioFile_ReadProc inReadFunc, AudioFile_WriteProc inWriteFunc,
                                    AudioFile_GetSizeProc inGetSizeFunc, AudioFile_SetSizeProc inSetSizeFunc,
                                    AudioFileTypeID, AudioFileID *outAudioFile) {
    // Only read access is supported, so passing a write or set-size callback makes the open fail
    // instead of being ignored.
    if (inReadFunc == nullptr || outAudioFile == nullptr)
        return kAudio_ParamError;
    if (inWriteFunc != nullptr || inSetSizeFunc != nullptr)
        return kAudioFileOperationNotSupportedError;
    *outAudioFile = nullptr;
    QuietFFmpeg();

    auto file = std::make_unique<OpaqueAudioFileID>();
    file->clientData = inClientData;
    file->read = inReadFunc;
    file->getSize = inGetSizeFunc;

    // The buffer comes from av_malloc because avio_alloc_context takes it into the context. It is
    // freed here by hand only when the context could not be made.
    auto *buffer = static_cast<std::uint8_t *>(av_malloc(kIOBufferSize));
    if (buffer == nullptr)
        return kAudio_MemFullError;
    AVIOContext *io = avio_alloc_context(buffer, kIOBufferSize, 0, file.get(), &ReadPacket, nullptr, &Seek);
    if (io == nullptr) {
        av_free(buffer);
        return kAudio_MemFullError;
    }
    // From here the context belongs to file's io member, so it is released with file on every
    // early return below.
    file->io.reset(io);

    AVFormatContext *format = avformat_alloc_context();
    if (format == nullptr)
        return kAudio_MemFullError;
    format->pb = io;
    // The whitelist limits format detection to kDemuxers, and av_strdup gives the context its own
    // copy of the list.
    format->format_whitelist = av_strdup(kDemuxers);
    // No URL is given, so input comes only through pb. On failure avformat_open_input frees the
    // context, which is why format is handed to file only after it succeeds.
    if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0)
        return kAudioFileUnsupportedFileTypeError;
    file->format.reset(format);
    int index = -1;
    // Maps the probe's outcome to a status: no audio stream is an unsupported data format, and a
    // failed probe is an invalid file.
    switch (audiotoolbox::ffmpeg::ProbeAudioStream(format, &index)) {
    case audiotoolbox::ffmpeg::AudioStreamProbeResult::probed: break;
    case audiotoolbox::ffmpeg::AudioStreamProbeResult::noAudio: return kAudioFileUnsupportedDataFormatError;
    case audiotoolbox::ffmpeg::AudioStreamProbeResult::probeFailed: return kAudioFileInvalidFileError;
    case audiotoolbox::ffmpeg::AudioStreamProbeResult::outOfMemory: return kAudio_MemFullError;
    }
    // When the probe reports probed, index holds the chosen audio stream.
    file->stream = format->streams[index];

    *outAudioFile = file.release();
    return noErr;
}

OSStatus AudioFileInitializeWithCallbacks(void *inClientData, AudioFile_ReadProc inReadFunc,
                                          AudioFile_WriteProc inWriteFunc, AudioFile_GetSizeProc inGetSizeFunc,
                                          AudioFile_SetSizeProc, AudioFileTypeID inFileType,
                                          const AudioStreamBasicDescription *inFormat, AudioFileFlags inFlags,
                                          AudioFileID *outAudioFile) {
    // Flags must be zero. The set-size callback is accepted but not used.
    if (inWriteFunc == nullptr || inFormat == nullptr || outAudioFile == nullptr || inFlags != 0)
        return kAudio_ParamError;
    *outAudioFile = nullptr;
    QuietFFmpeg();
    const auto *type = audiotoolbox::ffmpeg::FindWritableType(inFileType);
    if (type == nullptr)
        return kAudioFileUnsupportedFileTypeError;
    // Derives the encoded format from the type and the given description; no result means that
    // pairing is not supported.
    const auto encoded = audiotoolbox::ffmpeg::EncodedFormatFor(*type, *inFormat);
    if (!encoded)
        return kAudioFileUnsupportedDataFormatError;

    auto file = std::make_unique<OpaqueAudioFileID>();
    file->clientData = inClientData;
    file->read = inReadFunc;
    file->getSize = inGetSizeFunc;
    // The read and size callbacks are kept on the handle as well. create builds the output into
    // file->output, and any failing status is returned as it is.
    if (const OSStatus status = audiotoolbox::ffmpeg::OutputFile::create(inClientData, inWriteFunc, inGetSizeFunc,
                                                                         *type, *inFormat, *encoded, &file->output);
        status != noErr)
        return status;
    *outAudioFile = file.release();
    return noErr;
}

OSStatus AudioFileClose(AudioFileID inAudioFile) {
    if (inAudioFile == nullptr)
        return kAudio_ParamError;
    // Deleting the handle releases what it holds. A null handle is reported as an error rather
    // than ignored.
    delete inAudioFile;
    return noErr;
}

OSStatus AudioFileGetGlobalInfoSize(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                    UInt32 *outDataSize) {
    if (outDataSize == nullptr)
        return kAudio_ParamError;
    switch (inPropertyID) {
    // Each size is the count times the ID size, so a caller can allocate room before calling
    // AudioFileGetGlobalInfo.
    case kAudioFileGlobalInfo_ReadableTypes:
        *outDataSize = static_cast<UInt32>(FileTypes().size() * sizeof(AudioFileTypeID));
        return noErr;
    case kAudioFileGlobalInfo_WritableTypes:
        *outDataSize = static_cast<UInt32>(audiotoolbox::ffmpeg::WritableTypes().size() * sizeof(AudioFileTypeID));
        return noErr;
    // These two report the size of one std::vector<std::string>, because the answer is a vector
    // object, not an array of strings.
    case kAudioFileGlobalInfo_ExtensionsForType:
    case kAudioFileGlobalInfo_MIMETypesForType:
        if (FindType(inSpecifierSize, inSpecifier) == nullptr)
            return kAudioFileUnsupportedFileTypeError;
        *outDataSize = sizeof(std::vector<std::string>);
        return noErr;
    // A malformed specifier is a size error here, while a well-formed extension that matches
    // nothing gives size 0.
    case kAudioFileGlobalInfo_TypesForExtension: {
        const auto types = TypesForExtension(inSpecifierSize, inSpecifier);
        if (!types)
            return kAudioFileBadPropertySizeError;
        *outDataSize = static_cast<UInt32>(types->size() * sizeof(AudioFileTypeID));
        return noErr;
    }
    case kAudioFileGlobalInfo_AvailableFormatIDs: {
        const auto *type = FindWritableType(inSpecifierSize, inSpecifier);
        if (type == nullptr)
            return kAudioFileUnsupportedFileTypeError;
        *outDataSize = static_cast<UInt32>(type->formatIDs.size() * sizeof(AudioFormatID));
        return noErr;
    }
    default: return kAudioFileUnsupportedPropertyError;
    }
}

OSStatus AudioFileGetGlobalInfo(AudioFilePropertyID inPropertyID, UInt32 inSpecifierSize, const void *inSpecifier,
                                UInt32 *ioDataSize, void *outPropertyData) {
    if (ioDataSize == nullptr || outPropertyData == nullptr)
        return kAudio_ParamError;
    switch (inPropertyID) {
    case kAudioFileGlobalInfo_ReadableTypes: return AnswerIDs(ReadableTypeIDs(), ioDataSize, outPropertyData);
    case kAudioFileGlobalInfo_WritableTypes: return AnswerIDs(WritableTypeIDs(), ioDataSize, outPropertyData);
    case kAudioFileGlobalInfo_TypesForExtension: {
        const auto types = TypesForExtension(inSpecifierSize, inSpecifier);
        if (!types)
            return kAudioFileBadPropertySizeError;
        return AnswerIDs(*types, ioDataSize, outPropertyData);
    }
    case kAudioFileGlobalInfo_AvailableFormatIDs: {
        const auto *type = FindWritableType(inSpecifierSize, inSpecifier);
        if (type == nullptr)
            return kAudioFileUnsupportedFileTypeError;
        return AnswerIDs(type->formatIDs, ioDataSize, outPropertyData);
    }
    case kAudioFileGlobalInfo_ExtensionsForType:
    case kAudioFileGlobalInfo_MIMETypesForType: {
        const FileType *type = FindType(inSpecifierSize, inSpecifier);
        if (type == nullptr)
            return kAudioFileUnsupportedFileTypeError;
        // outPropertyData must point to an already constructed std::vector<std::string>, which is
        // assigned to.
        if (*ioDataSize < sizeof(std::vector<std::string>))
            return kAudioFileBadPropertySizeError;
        *static_cast<std::vector<std::string> *>(outPropertyData) =
            inPropertyID == kAudioFileGlobalInfo_ExtensionsForType ? type->extensions : type->mimeTypes;
        *ioDataSize = sizeof(std::vector<std::string>);
        return noErr;
    }
    default: return kAudioFileUnsupportedPropertyError;
    }
}
