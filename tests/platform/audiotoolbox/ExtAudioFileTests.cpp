/*
 * Reads a WAVE file built in memory through ExtAudioFile, converting it to several client formats
 * and checking every converted sample against the value computed from its frame index. MemoryFile
 * supplies both the bytes and the read and size callbacks. Opened owns the file and the wrapper
 * over it, and ClientFormat builds stereo 8000 Hz PCM descriptions. For each case the test sets
 * the client format, seeks, reads, then checks the position and the samples. A second test checks
 * the readable type list and that bytes of no readable type fail to open.
 */
#include "platform/audiotoolbox/ExtAudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// A 16-bit stereo WAVE file in memory whose left channel counts up from -1000 and whose right
// channel counts down, read through the audio-file callbacks.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;

    explicit MemoryFile(std::uint32_t frames) {
        auto put = [&](std::uint32_t value, int size) {
            for (int i = 0; i < size; ++i)
                bytes.push_back(std::uint8_t(value >> (8 * i)));
        };
        // Each frame is two 16-bit samples, 4 bytes, so 2000 frames give 8000 data bytes and a
        // RIFF size of 8036.
        const std::uint32_t dataSize = frames * 4;
        bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
        put(36 + dataSize, 4);
        bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        // The fmt chunk: a 16-byte body, PCM format 1, 2 channels, 8000 Hz, 32000 bytes per second
        // (8000 x 4), 4-byte blocks and 16 bits.
        put(16, 4), put(1, 2), put(2, 2), put(8000, 4), put(32000, 4), put(4, 2), put(16, 2);
        bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
        put(dataSize, 4);
        for (std::uint32_t i = 0; i < frames; ++i) {
            put(std::uint16_t(Left(i)), 2);
            put(std::uint16_t(Right(i)), 2);
        }
    }

    // At frame 1500, Left gives 500 and Right gives -500.
    static std::int16_t Left(std::uint32_t i) { return std::int16_t(-1000 + std::int32_t(i)); }
    static std::int16_t Right(std::uint32_t i) { return std::int16_t(1000 - std::int32_t(i)); }

    static OSStatus Read(void *client, SInt64 position, UInt32 count, void *buffer, UInt32 *actual) noexcept {
        const auto &self = *static_cast<MemoryFile *>(client);
        // Positions past the end are clamped, so a read there copies nothing.
        const auto at = std::min<std::size_t>(std::size_t(position), self.bytes.size());
        *actual = UInt32(std::min<std::size_t>(count, self.bytes.size() - at));
        std::memcpy(buffer, self.bytes.data() + at, *actual);
        // A read that reaches the last byte returns its bytes together with end-of-file.
        return at + *actual == self.bytes.size() ? kAudioFileEndOfFileError : noErr;
    }

    static SInt64 Size(void *client) noexcept { return SInt64(static_cast<MemoryFile *>(client)->bytes.size()); }
};

struct Opened {
    AudioFileID file = nullptr;
    ExtAudioFileRef ext = nullptr;
    // The wrapper is disposed before the file it wraps is closed.
    ~Opened() {
        if (ext)
            ExtAudioFileDispose(ext);
        if (file)
            AudioFileClose(file);
    }
};

AudioStreamBasicDescription ClientFormat(AudioFormatFlags flags, UInt32 bits, UInt32 bytesPerSample) {
    AudioStreamBasicDescription asbd{};
    asbd.mSampleRate = 8000;
    asbd.mFormatID = kAudioFormatLinearPCM;
    asbd.mFormatFlags = flags;
    asbd.mChannelsPerFrame = 2;
    asbd.mBitsPerChannel = bits;
    asbd.mFramesPerPacket = 1;
    // A non-interleaved buffer holds one channel, so its frame is one sample; an interleaved frame
    // holds both, so 3-byte samples make 6-byte frames.
    asbd.mBytesPerFrame = flags & kAudioFormatFlagIsNonInterleaved ? bytesPerSample : bytesPerSample * 2;
    asbd.mBytesPerPacket = asbd.mBytesPerFrame;
    return asbd;
}

} // namespace

TEST(ExtAudioFileTests, ConvertsToEveryClientFormat) {
    MemoryFile source(2000);
    Opened opened;
    ASSERT_EQ(
        AudioFileOpenWithCallbacks(&source, &MemoryFile::Read, nullptr, &MemoryFile::Size, nullptr, 0, &opened.file),
        noErr);
    // The wrapper is opened for reading, not writing.
    ASSERT_EQ(ExtAudioFileWrapAudioFileID(opened.file, false, &opened.ext), noErr);

    AudioStreamBasicDescription fileFormat{};
    UInt32 size = sizeof fileFormat;
    ASSERT_EQ(ExtAudioFileGetProperty(opened.ext, kExtAudioFileProperty_FileDataFormat, &size, &fileFormat), noErr);
    EXPECT_EQ(fileFormat.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(fileFormat.mBitsPerChannel, 16u);
    SInt64 length = 0;
    size = sizeof length;
    ASSERT_EQ(ExtAudioFileGetProperty(opened.ext, kExtAudioFileProperty_FileLengthFrames, &size, &length), noErr);
    EXPECT_EQ(length, 2000);

    constexpr AudioFormatFlags S = kAudioFormatFlagIsSignedInteger;
    constexpr AudioFormatFlags P = kAudioFormatFlagIsPacked;
    constexpr AudioFormatFlags N = kAudioFormatFlagIsNonInterleaved;
    struct Case {
        const char *name;
        AudioStreamBasicDescription format;
        // The container expected for a 16-bit sample v, as a little-endian pattern.
        std::uint64_t (*expected)(std::int16_t v);
    };
    const Case cases[] = {
        {"16-bit big-endian", ClientFormat(S | P | kAudioFormatFlagIsBigEndian, 16, 2),
         [](std::int16_t v) { return std::uint64_t(std::uint16_t(v) >> 8 | std::uint16_t(v) << 8) & 0xFFFF; }},
        {"20 bits aligned high in 3 bytes", ClientFormat(S | kAudioFormatFlagIsAlignedHigh, 20, 3),
         [](std::int16_t v) { return std::uint64_t(std::uint32_t(v) << 8) & 0xFFFFFF; }},
        {"unsigned 8-bit", ClientFormat(P, 8, 1), [](std::int16_t v) { return std::uint64_t((v >> 8) + 128); }},
        {"32-bit non-interleaved", ClientFormat(S | P | N, 32, 4),
         [](std::int16_t v) { return std::uint64_t(std::uint32_t(v) << 16); }},
        {"float non-interleaved", ClientFormat(kAudioFormatFlagIsFloat | P | N, 32, 4),
         [](std::int16_t v) {
             // Scales by 1/32768, so -500 becomes about -0.0153; the result is compared bit for
             // bit.
             const float f = float(v) / 32768.0f;
             std::uint32_t raw;
             std::memcpy(&raw, &f, 4);
             return std::uint64_t(raw);
         }},
        {"double", ClientFormat(kAudioFormatFlagIsFloat | P, 64, 8),
         [](std::int16_t v) {
             const double d = double(v) / 32768.0;
             std::uint64_t raw;
             std::memcpy(&raw, &d, 8);
             return raw;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(
            ExtAudioFileSetProperty(opened.ext, kExtAudioFileProperty_ClientDataFormat, sizeof c.format, &c.format),
            noErr);
        // Seeking back to 1500 undoes the end-of-stream position the previous case left.
        ASSERT_EQ(ExtAudioFileSeek(opened.ext, 1500), noErr);
        const bool interleaved = !(c.format.mFormatFlags & N);
        // bytes is the container width of one sample, taken from the frame size.
        const UInt32 bytes = interleaved ? c.format.mBytesPerFrame / 2 : c.format.mBytesPerFrame;
        // Each buffer has room for 600 full frames; interleaved reads use only left, which then
        // holds both channels.
        std::vector<std::uint8_t> left(600 * c.format.mBytesPerFrame), right(600 * c.format.mBytesPerFrame);
        std::vector<std::uint8_t> list(AudioBufferListByteSize(2));
        auto *buffers = reinterpret_cast<AudioBufferList *>(list.data());
        // Both buffer slots are filled, but the second is counted only when the format is
        // non-interleaved.
        buffers->mNumberBuffers = interleaved ? 1 : 2;
        buffers->mBuffers[0] = {interleaved ? 2u : 1u, UInt32(left.size()), left.data()};
        buffers->mBuffers[1] = {1, UInt32(right.size()), right.data()};
        UInt32 frames = 600;
        ASSERT_EQ(ExtAudioFileRead(opened.ext, &frames, buffers), noErr);
        // The stream ends at frame 2000.
        ASSERT_EQ(frames, 500u);
        SInt64 position = 0;
        ASSERT_EQ(ExtAudioFileTell(opened.ext, &position), noErr);
        EXPECT_EQ(position, 2000);

        // Containers read as little-endian patterns; the big-endian case expects the bytes swapped.
        auto load = [&](const std::uint8_t *p) {
            std::uint64_t value = 0;
            for (UInt32 i = 0; i < bytes; ++i)
                value |= std::uint64_t(p[i]) << (8 * i);
            return value;
        };
        for (UInt32 i = 0; i < frames; ++i) {
            // Interleaved samples are two containers apart per frame, with the right sample right
            // after the left.
            const std::uint8_t *l = interleaved ? left.data() + i * 2 * bytes : left.data() + i * bytes;
            const std::uint8_t *r = interleaved ? l + bytes : right.data() + i * bytes;
            ASSERT_EQ(load(l), c.expected(MemoryFile::Left(1500 + i))) << "frame " << i;
            ASSERT_EQ(load(r), c.expected(MemoryFile::Right(1500 + i))) << "frame " << i;
        }
        frames = 10;
        // A read at the end of the stream returns noErr with zero frames.
        ASSERT_EQ(ExtAudioFileRead(opened.ext, &frames, buffers), noErr);
        EXPECT_EQ(frames, 0u);
    }

    // AAC is not PCM, so it is refused as a client format.
    AudioStreamBasicDescription aac = ClientFormat(0, 0, 0);
    aac.mFormatID = kAudioFormatMPEG4AAC;
    EXPECT_EQ(ExtAudioFileSetProperty(opened.ext, kExtAudioFileProperty_ClientDataFormat, sizeof aac, &aac),
              kExtAudioFileError_NonPCMClientFormat);
    // 2001 is past the 2000-frame length, so the seek is refused.
    EXPECT_EQ(ExtAudioFileSeek(opened.ext, 2001), kExtAudioFileError_InvalidSeek);
}

TEST(ExtAudioFileTests, ReadableTypesAndForeignData) {
    UInt32 size = 0;
    // The size is asked for first, then the list is fetched into a vector of that many type IDs.
    ASSERT_EQ(AudioFileGetGlobalInfoSize(kAudioFileGlobalInfo_ReadableTypes, 0, nullptr, &size), noErr);
    std::vector<AudioFileTypeID> types(size / sizeof(AudioFileTypeID));
    ASSERT_EQ(AudioFileGetGlobalInfo(kAudioFileGlobalInfo_ReadableTypes, 0, nullptr, &size, types.data()), noErr);
    ASSERT_NE(std::find(types.begin(), types.end(), kAudioFileM4AType), types.end());
    std::vector<std::string> extensions;
    // Extensions come back in a std::vector<std::string>, with that object's size passed as the
    // data size.
    size = sizeof extensions;
    const AudioFileTypeID m4a = kAudioFileM4AType;
    ASSERT_EQ(AudioFileGetGlobalInfo(kAudioFileGlobalInfo_ExtensionsForType, sizeof m4a, &m4a, &size, &extensions),
              noErr);
    EXPECT_NE(std::find(extensions.begin(), extensions.end(), "m4a"), extensions.end());

    // Bytes of no readable type, among them an Ogg page, which FFmpeg could read but is not listed.
    for (std::vector<std::uint8_t> bytes :
         {std::vector<std::uint8_t>(4000, 0x11),
          std::vector<std::uint8_t>{'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}}) {
        // The WAVE bytes MemoryFile builds for zero frames are replaced by the foreign bytes.
        MemoryFile file(0);
        file.bytes = bytes;
        AudioFileID id = nullptr;
        EXPECT_NE(AudioFileOpenWithCallbacks(&file, &MemoryFile::Read, nullptr, &MemoryFile::Size, nullptr, 0, &id),
                  noErr);
        // A failed open leaves the out ID null.
        EXPECT_EQ(id, nullptr);
    }
}
