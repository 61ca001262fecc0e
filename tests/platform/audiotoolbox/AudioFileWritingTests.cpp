/*
 * Exercises the audio-file writing layer against an in-memory file. MemoryFile supplies the read,
 * write and size callbacks for AudioFileInitializeWithCallbacks, and its writes can be made to
 * fail. The tests query global info for writable types, extensions and formats. They check that
 * unsupported type and format pairs are refused without creating a file or writing bytes, and they
 * inspect the converter that an ExtAudioFile for writing exposes for compressed and for PCM data.
 * The last test confirms that a write failure is reported when the ExtAudioFile is disposed. PCM
 * builds packed descriptions, and GlobalList reads a variable-size property into a vector.
 */
#include "platform/audiotoolbox/AudioConverter.h"
#include "platform/audiotoolbox/AudioFile.h"
#include "platform/audiotoolbox/AudioFormat.h"
#include "platform/audiotoolbox/ExtAudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A file in memory behind the audio-file callbacks, whose writes can be made to fail.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    bool failWrites = false;

    static OSStatus read(void *client, SInt64 position, UInt32 count, void *buffer, UInt32 *actual) noexcept {
        auto &file = *static_cast<MemoryFile *>(client);
        // The position is clamped to the end, so a read past the end returns zero bytes, and a
        // read spanning the end returns only the bytes that exist.
        const auto at = std::min<std::size_t>(std::size_t(position), file.bytes.size());
        *actual = static_cast<UInt32>(std::min<std::size_t>(count, file.bytes.size() - at));
        std::memcpy(buffer, file.bytes.data() + at, *actual);
        return noErr;
    }
    static OSStatus write(void *client, SInt64 position, UInt32 count, const void *buffer, UInt32 *actual) noexcept {
        auto &file = *static_cast<MemoryFile *>(client);
        // Once failWrites is set, each write returns an error before it touches the bytes or the
        // actual count.
        if (file.failWrites)
            return kAudioFileUnspecifiedError;
        // A write beyond the current end grows the vector, zero-filling any gap between the old
        // end and position.
        if (file.bytes.size() < std::size_t(position) + count)
            file.bytes.resize(std::size_t(position) + count);
        std::memcpy(file.bytes.data() + position, buffer, count);
        *actual = count;
        return noErr;
    }
    static SInt64 size(void *client) noexcept { return SInt64(static_cast<MemoryFile *>(client)->bytes.size()); }

    OSStatus create(AudioFileTypeID type, const AudioStreamBasicDescription &format, AudioFileID *file) {
        // this is the client pointer handed to every callback, so the MemoryFile must outlive the
        // AudioFileID. No set-size callback is supplied.
        return AudioFileInitializeWithCallbacks(this, &read, &write, &size, nullptr, type, &format, 0, file);
    }
};

AudioStreamBasicDescription PCM(UInt32 bits, AudioFormatFlags flags, UInt32 channels = 2) {
    // Rounds bits up to whole bytes for each channel. 16-bit stereo gives 4 bytes per frame,
    // 24-bit gives 6, and 0 bits gives 0.
    const UInt32 bytes = (bits + 7) / 8 * channels;
    // Fields in description order: rate, format, flags, bytes per packet, one frame per packet,
    // bytes per frame, channels, bits per channel, and reserved.
    return {44100, kAudioFormatLinearPCM, flags, bytes, 1, bytes, channels, bits, 0};
}

template <typename ID>
std::vector<ID> GlobalList(AudioFilePropertyID property, UInt32 specifierSize = 0, const void *specifier = nullptr) {
    UInt32 size = 0;
    // The size comes first and is divided by the element size. When the answer is empty, the
    // second call is skipped and no zero-length buffer is passed.
    EXPECT_EQ(AudioFileGetGlobalInfoSize(property, specifierSize, specifier, &size), noErr);
    std::vector<ID> ids(size / sizeof(ID));
    if (!ids.empty()) {
        EXPECT_EQ(AudioFileGetGlobalInfo(property, specifierSize, specifier, &size, ids.data()), noErr);
    }
    return ids;
}

TEST(AudioFileWriting, GlobalInfoNamesTheWrittenTypesAndTheirFormats) {
    EXPECT_EQ(GlobalList<AudioFileTypeID>(kAudioFileGlobalInfo_WritableTypes),
              (std::vector<AudioFileTypeID>{kAudioFileAIFFType, kAudioFileAIFCType, kAudioFileWAVEType,
                                            kAudioFileNextType, kAudioFileAAC_ADTSType, kAudioFileMPEG4Type,
                                            kAudioFileM4AType, kAudioFileCAFType, kAudioFileFLACType}));
    const std::string aif = "AIF";
    // The specifier is the std::string object itself, passed with its object size. The upper-case
    // "AIF" is expected to match both AIFF and AIFC.
    EXPECT_EQ(GlobalList<AudioFileTypeID>(kAudioFileGlobalInfo_TypesForExtension, sizeof aif, &aif),
              (std::vector<AudioFileTypeID>{kAudioFileAIFFType, kAudioFileAIFCType}));
    const std::string none = "xyz";
    EXPECT_TRUE(GlobalList<AudioFileTypeID>(kAudioFileGlobalInfo_TypesForExtension, sizeof none, &none).empty());

    const AudioFileTypeID caf = kAudioFileCAFType;
    EXPECT_EQ(GlobalList<AudioFormatID>(kAudioFileGlobalInfo_AvailableFormatIDs, sizeof caf, &caf),
              (std::vector<AudioFormatID>{kAudioFormatMPEG4AAC, kAudioFormatAppleLossless, kAudioFormatALaw,
                                          kAudioFormatLinearPCM, kAudioFormatULaw}));
    const AudioFileTypeID mp3 = kAudioFileMP3Type;
    UInt32 size = 0;
    // MP3 cannot be written, so asking for its formats fails already at the size query.
    EXPECT_EQ(AudioFileGetGlobalInfoSize(kAudioFileGlobalInfo_AvailableFormatIDs, sizeof mp3, &mp3, &size),
              kAudioFileUnsupportedFileTypeError);

    // The encoder list also includes FLAC, which CAF's list lacks, so the formats that can be
    // encoded differ from the formats a given type can hold.
    ASSERT_EQ(AudioFormatGetPropertyInfo(kAudioFormatProperty_EncodeFormatIDs, 0, nullptr, &size), noErr);
    std::vector<AudioFormatID> encodable(size / sizeof(AudioFormatID));
    ASSERT_EQ(AudioFormatGetProperty(kAudioFormatProperty_EncodeFormatIDs, 0, nullptr, &size, encodable.data()), noErr);
    EXPECT_EQ(encodable, (std::vector<AudioFormatID>{kAudioFormatMPEG4AAC, kAudioFormatAppleLossless, kAudioFormatALaw,
                                                     kAudioFormatFLAC, kAudioFormatLinearPCM, kAudioFormatULaw}));
}

TEST(AudioFileWriting, RefusesWhatTheTypeOrItsCodecCannotTake) {
    constexpr AudioFormatFlags S = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    constexpr AudioFormatFlags BE = kAudioFormatFlagIsBigEndian;
    struct Case {
        const char *name;
        AudioFileTypeID type;
        AudioStreamBasicDescription format;
        OSStatus status;
    };
    // Each pair should fail at creation with the listed status: either the type is read-only, or
    // the type or its codec rejects the bits, byte order, sample type or rate.
    const Case cases[] = {
        {"MP3 is only read", kAudioFileMP3Type, PCM(16, S), kAudioFileUnsupportedFileTypeError},
        {"no bits", kAudioFileWAVEType, PCM(0, S), kAudioFileUnsupportedDataFormatError},
        {"little-endian AIFF", kAudioFileAIFFType, PCM(16, S), kAudioFileUnsupportedDataFormatError},
        {"big-endian WAVE", kAudioFileWAVEType, PCM(16, S | BE), kAudioFileUnsupportedDataFormatError},
        {"signed 8-bit WAVE", kAudioFileWAVEType, PCM(8, S), kAudioFileUnsupportedDataFormatError},
        {"float AIFF", kAudioFileAIFFType, PCM(32, kAudioFormatFlagIsFloat | BE), kAudioFileUnsupportedDataFormatError},
        {"FLAC in WAVE",
         kAudioFileWAVEType,
         {44100, kAudioFormatFLAC, 1, 0, 0, 0, 2, 16, 0},
         kAudioFileUnsupportedDataFormatError},
        {"32-bit ALAC",
         kAudioFileM4AType,
         {44100, kAudioFormatAppleLossless, 4, 0, 0, 0, 2, 0, 0},
         kAudioFileUnsupportedDataFormatError},
        {"AAC at an odd rate",
         kAudioFileM4AType,
         {44101, kAudioFormatMPEG4AAC, 0, 0, 0, 0, 2, 0, 0},
         kAudioFileUnsupportedDataFormatError},
    };
    for (const Case &c : cases) {
        MemoryFile memory;
        AudioFileID file = nullptr;
        // A refused creation must leave the file null and write nothing to memory.
        EXPECT_EQ(memory.create(c.type, c.format, &file), c.status) << c.name;
        EXPECT_EQ(file, nullptr) << c.name;
        EXPECT_TRUE(memory.bytes.empty()) << c.name;
    }
}

TEST(AudioFileWriting, TheConverterTakesOnlyWhatItsCodecUses) {
    MemoryFile memory;
    AudioFileID file = nullptr;
    const AudioStreamBasicDescription alac{44100, kAudioFormatAppleLossless, 1, 0, 0, 0, 2, 0, 0};
    ASSERT_EQ(memory.create(kAudioFileCAFType, alac, &file), noErr);
    ExtAudioFileRef ext = nullptr;
    // true opens the wrapper for writing, which gives it a converter from the client format to the
    // file's ALAC format.
    ASSERT_EQ(ExtAudioFileWrapAudioFileID(file, true, &ext), noErr);
    AudioConverterRef converter = nullptr;
    UInt32 size = sizeof converter;
    ASSERT_EQ(ExtAudioFileGetProperty(ext, kExtAudioFileProperty_AudioConverter, &size, &converter), noErr);
    ASSERT_NE(converter, nullptr);
    const UInt32 value = 127;
    // The converter refuses a bit rate, which this codec does not use, and rejects a two-byte
    // value. It accepts quality and dithering when given four bytes.
    EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterEncodeBitRate, 4, &value),
              kAudioConverterErr_PropertyNotSupported);
    EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterCodecQuality, 2, &value),
              kAudioConverterErr_BadPropertySizeError);
    EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterCodecQuality, 4, &value), noErr);
    EXPECT_EQ(AudioConverterSetProperty(converter, kAudioConverterPropertyDithering, 4, &value), noErr);
    EXPECT_EQ(ExtAudioFileDispose(ext), noErr);
    EXPECT_EQ(AudioFileClose(file), noErr);
    ASSERT_GT(memory.bytes.size(), 4U);
    // After dispose and close, the bytes in memory begin with the "caff" magic of a CAF file.
    EXPECT_EQ(std::string(memory.bytes.begin(), memory.bytes.begin() + 4), "caff");

    // Linear PCM has none.
    MemoryFile pcmMemory;
    ASSERT_EQ(pcmMemory.create(kAudioFileWAVEType, PCM(16, kAudioFormatFlagIsSignedInteger), &file), noErr);
    ASSERT_EQ(ExtAudioFileWrapAudioFileID(file, true, &ext), noErr);
    // A non-null marker shows that the get call really wrote null, rather than leaving the
    // variable unchanged.
    converter = reinterpret_cast<AudioConverterRef>(1);
    ASSERT_EQ(ExtAudioFileGetProperty(ext, kExtAudioFileProperty_AudioConverter, &size, &converter), noErr);
    EXPECT_EQ(converter, nullptr);
    ExtAudioFileDispose(ext);
    AudioFileClose(file);
}

TEST(AudioFileWriting, DisposeAnswersTheFirstFailingWrite) {
    MemoryFile memory;
    AudioFileID file = nullptr;
    ASSERT_EQ(memory.create(kAudioFileWAVEType, PCM(16, kAudioFormatFlagIsSignedInteger), &file), noErr);
    ExtAudioFileRef ext = nullptr;
    ASSERT_EQ(ExtAudioFileWrapAudioFileID(file, true, &ext), noErr);
    // Reading and writing do not mix.
    ExtAudioFileRef reader = nullptr;
    // The file is already wrapped for writing, so a second wrapper that reads from it is refused.
    EXPECT_EQ(ExtAudioFileWrapAudioFileID(file, false, &reader), kAudioFileOperationNotSupportedError);

    // 1000 stereo frames of 16-bit samples: 2000 values, or 4000 bytes, in a single interleaved
    // buffer.
    std::vector<SInt16> samples(2 * 1000, 1234);
    AudioBufferList list{1, {{2, UInt32(samples.size() * sizeof(SInt16)), samples.data()}}};
    ASSERT_EQ(ExtAudioFileWrite(ext, 1000, &list), noErr);
    SInt64 written = 0;
    EXPECT_EQ(ExtAudioFileTell(ext, &written), noErr);
    // Tell counts frames, so after 1000 frames it reads 1000, not 4000.
    EXPECT_EQ(written, 1000);
    memory.failWrites = true;
    // The writes succeed until failWrites is set. Dispose must then return the status of the first
    // write that fails, while the later close still succeeds.
    EXPECT_EQ(ExtAudioFileDispose(ext), kAudioFileUnspecifiedError);
    EXPECT_EQ(AudioFileClose(file), noErr);
}

} // namespace
