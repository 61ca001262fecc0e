/*
 * Checks how the engine picks an audio file class: the order and priorities of the registered
 * classes, each format's content test against hand-built headers, and the class
 * KMRAudioFile::initWithURL chooses from a file's extension and, when detection is asked for, its
 * content. Every header is built by the helpers below and listed once in kContentCases. answerFor
 * writes bytes to a temporary file and runs a single content test on it. The content test case
 * reuses each entry's header as a negative sample for every other format.
 */
#include "engine/files/KMRAIFFFile.h"
#include "engine/files/KMRDSDIFFFile.h"
#include "engine/files/KMRDSFFile.h"
#include "engine/files/KMRExtendedModuleFile.h"
#include "engine/files/KMRFLACFile.h"
#include "engine/files/KMRImpulseTrackerModuleFile.h"
#include "engine/files/KMRMP3File.h"
#include "engine/files/KMRMP4File.h"
#include "engine/files/KMRMonkeysAudioFile.h"
#include "engine/files/KMRMusepackFile.h"
#include "engine/files/KMROggFLACFile.h"
#include "engine/files/KMROggOpusFile.h"
#include "engine/files/KMROggSpeexFile.h"
#include "engine/files/KMROggVorbisFile.h"
#include "engine/files/KMRProTrackerModuleFile.h"
#include "engine/files/KMRScreamTracker3ModuleFile.h"
#include "engine/files/KMRShortenFile.h"
#include "engine/files/KMRTrueAudioFile.h"
#include "engine/files/KMRWAVEFile.h"
#include "engine/files/KMRWavPackFile.h"
#include "tests/engine/files/formats/FormatTestSupport.h"
#include "tests/engine/modules/ModuleWriters.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using foundation::Data;
using foundation::NSErrorPtr;

using namespace format_fixtures;

// Pads with zero bytes up to size but never shortens: Padded({1,2,3}, 2) stays three bytes, while
// Padded({1,2,3}, 5) gives 1,2,3,0,0.
Bytes Padded(Bytes bytes, std::size_t size) {
    bytes.resize(std::max(size, bytes.size()), 0);
    return bytes;
}

// The first bytes of a file of each format, as far as its content test reads: the text (zero bytes
// included) and zero bytes up to the size.
template <std::size_t N>
Bytes Header(const char (&text)[N], std::size_t size) {
    // N - 1 drops only the literal's terminating zero, so zero bytes written inside the text
    // survive: "FORM\0\0\0\0AIFC" has N = 13 and gives 12 bytes.
    return Padded(Bytes(text, text + N - 1), size);
}

// Builds the start of an Ogg page: "OggS" padded to 28 bytes, the packet's first bytes from offset
// 28, and zeros up to 64 bytes in all; for "OpusHead" the text fills offsets 28 to 35.
template <std::size_t N>
Bytes OggHeader(const char (&packet)[N]) {
    Bytes bytes = Header("OggS", 28);
    bytes.insert(bytes.end(), packet, packet + N - 1);
    return Padded(bytes, 64);
}

// A leading ID3v2 tag of 20 bytes.
Bytes WithID3v2(const Bytes &header) {
    // The ten-byte ID3v2 header: version 4, revision 0, no flags, and a sync-safe size of 10 that
    // counts the body after the header, so the tag ends at byte 20 and the format's own header
    // begins there.
    Bytes bytes = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10};
    bytes.resize(20, 0);
    bytes.insert(bytes.end(), header.begin(), header.end());
    return bytes;
}

using ContentTest = bool (*)(foundation::FileHandle &, KMRTernaryTruthValue *, NSErrorPtr *);

// One row of the content-test table; recognisedAfterID3v2 says whether the format's test is
// expected to look past a leading ID3v2 tag and answer true, rather than answer false.
struct ContentCase {
    const char *name;
    ContentTest test;
    Bytes header;
    bool recognisedAfterID3v2;
};

// The two Musepack rows share one test function, and the cross-check below relies on that to skip
// comparing them with each other.
const ContentCase kContentCases[] = {
    {"AIFF", &KMRAIFFFile::testFileHandle, Header("FORM\0\0\0\0AIFC", 12), false},
    {"DSDIFF", &KMRDSDIFFFile::testFileHandle, Header("FRM8\0\0\0\0\0\0\0\0DSD ", 16), false},
    {"DSF", &KMRDSFFile::testFileHandle,
     [] {
         // 32 bytes with "DSD " at offset 0 and "fmt " at offset 28; copy_n takes just the four
         // characters, not the string's terminating zero.
         Bytes b = Header("DSD ", 32);
         std::copy_n("fmt ", 4, b.begin() + 28);
         return b;
     }(),
     false},
    {"FLAC", &KMRFLACFile::testFileHandle, Header("fLaC", 4), true},
    {"MP3", &KMRMP3File::testFileHandle, Bytes{0xFF, 0xFB, 0x90}, true},
    {"MP4", &KMRMP4File::testFileHandle, Header("\0\0\0 ftypM4A ", 12), false},
    {"Monkey's Audio", &KMRMonkeysAudioFile::testFileHandle, Header("MAC ", 4), true},
    {"Musepack 8", &KMRMusepackFile::testFileHandle, Header("MPCK", 4), true},
    {"Musepack 7", &KMRMusepackFile::testFileHandle, Header("MP+\x07", 4), true},
    {"Ogg FLAC", &KMROggFLACFile::testFileHandle,
     OggHeader("\x7F"
               "FLAC"),
     false},
    {"Ogg Opus", &KMROggOpusFile::testFileHandle, OggHeader("OpusHead"), false},
    {"Ogg Speex", &KMROggSpeexFile::testFileHandle, OggHeader("Speex   "), false},
    {"Ogg Vorbis", &KMROggVorbisFile::testFileHandle, OggHeader("\x01vorbis"), false},
    {"Shorten", &KMRShortenFile::testFileHandle, Header("ajkg", 4), false},
    {"True Audio", &KMRTrueAudioFile::testFileHandle, Header("TTA1", 4), true},
    {"WAVE", &KMRWAVEFile::testFileHandle, Header("RIFF\0\0\0\0WAVE", 12), false},
    {"WavPack", &KMRWavPackFile::testFileHandle, Header("wvpk", 4), false},
};

class FormatSelectionTests : public ::testing::Test {
protected:
    // Writes the bytes to the probe file, opens it for reading and runs one content test. answer
    // starts at 42, and the function also returns 42 when the test reports failure, so a failed
    // call can be told apart from the three answers; error is passed through for the caller to
    // inspect.
    KMRTernaryTruthValue answerFor(ContentTest test, const Bytes &bytes, NSErrorPtr *error = nullptr) {
        const auto url = directory_.write("probe", Data(bytes));
        const auto handle = foundation::FileHandle::fileHandleForReadingFromURL(url);
        KMRTernaryTruthValue answer = 42;
        if (!test(*handle, &answer, error))
            return 42;
        return answer;
    }

    TemporaryDirectory directory_;
};

// Compares the whole list, so both the count and the order of registered classes are checked,
// along with each entry's priority of 0.
TEST_F(FormatSelectionTests, TheRegistryListsTheTwentyClassesInOrder) {
    std::vector<KMRAudioFileFormatName> names;
    for (const KMRAudioFileSubclassInfo &entry : KMRAudioFile::registry().entries()) {
        names.push_back(entry.klass.formatName());
        EXPECT_EQ(entry.priority, 0);
    }
    EXPECT_EQ(names, (std::vector<KMRAudioFileFormatName>{KMRAudioFileFormatNameAIFF,
                                                          KMRAudioFileFormatNameDSDIFF,
                                                          KMRAudioFileFormatNameDSF,
                                                          KMRAudioFileFormatNameExtendedModule,
                                                          KMRAudioFileFormatNameFLAC,
                                                          KMRAudioFileFormatNameImpulseTrackerModule,
                                                          KMRAudioFileFormatNameMP3,
                                                          KMRAudioFileFormatNameMP4,
                                                          KMRAudioFileFormatNameMonkeysAudio,
                                                          KMRAudioFileFormatNameMusepack,
                                                          KMRAudioFileFormatNameOggFLAC,
                                                          KMRAudioFileFormatNameOggOpus,
                                                          KMRAudioFileFormatNameOggSpeex,
                                                          KMRAudioFileFormatNameOggVorbis,
                                                          KMRAudioFileFormatNameProTrackerModule,
                                                          KMRAudioFileFormatNameScreamTracker3Module,
                                                          KMRAudioFileFormatNameShorten,
                                                          KMRAudioFileFormatNameTrueAudio,
                                                          KMRAudioFileFormatNameWAVE,
                                                          KMRAudioFileFormatNameWavPack}));
    // Matching is checked with an uppercase extension and with a MIME type that carries a codecs
    // parameter.
    EXPECT_TRUE(KMRAudioFile::handlesPathsWithExtension("AIF"));
    EXPECT_TRUE(KMRAudioFile::handlesMIMEType("audio/ogg; codecs=opus"));
}

TEST_F(FormatSelectionTests, ContentTestsReadTheFormatsHeaders) {
    for (const ContentCase &c : kContentCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answerFor(c.test, c.header), KMRTernaryTruthValueTrue);
        EXPECT_EQ(answerFor(c.test, WithID3v2(c.header)),
                  c.recognisedAfterID3v2 ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueFalse);
        // Every other format's header is not this one.
        for (const ContentCase &other : kContentCases) {
            // Rows that share a test function are skipped, since each of their headers is meant to
            // pass that test.
            const bool same = other.test == c.test;
            // Other headers are padded to 64 bytes so the probe holds as many bytes as any test
            // reads; a shorter file would end in the short-read error checked below and yield 42,
            // not false.
            EXPECT_TRUE(same || answerFor(c.test, Padded(other.header, 64)) == KMRTernaryTruthValueFalse) << other.name;
        }
    }
    // A file shorter than the header gives the short-read error, not an answer.
    NSErrorPtr error;
    // Only two bytes of "fLaC": the read comes up short, so the call fails, answerFor returns 42,
    // and the error carries the POSIX domain with EINVAL.
    EXPECT_EQ(answerFor(&KMRFLACFile::testFileHandle, Bytes{'f', 'L'}, &error), 42);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), EINVAL);
    // Modules answer unknown without reading.
    for (ContentTest test : {&KMRExtendedModuleFile::testFileHandle, &KMRImpulseTrackerModuleFile::testFileHandle,
                             &KMRProTrackerModuleFile::testFileHandle, &KMRScreamTracker3ModuleFile::testFileHandle})
        EXPECT_EQ(answerFor(test, {}), KMRTernaryTruthValueUnknown);
}

// Each row gives a file name, its contents, whether initWithURL should look at the content, and
// the class expected, or null when no class should be found.
TEST_F(FormatSelectionTests, ChoosesTheRealClasses) {
    struct Case {
        const char *fileName;
        Bytes contents;
        bool detect;
        const std::type_info *expected;
    };
    // With detection off, the extension decides whatever its case, even for an empty file, so
    // "x.oga" gives Ogg FLAC. With detection on, Vorbis content turns the same extension into Ogg
    // Vorbis, a Shorten header is found with no extension, and content that no test accepts leaves
    // misnamed.m4a to its extension. Module content, whose tests answer unknown, is found through
    // .xm but not in a file named song.
    const Case cases[] = {
        {"Song.FLAC", {}, false, &typeid(KMRFLACFile)},
        {"x.oga", {}, false, &typeid(KMROggFLACFile)},
        {"x.oga", OggHeader("\x01vorbis"), true, &typeid(KMROggVorbisFile)},
        {"song.xm", module_writers::TestXM(), true, &typeid(KMRExtendedModuleFile)},
        {"noextension", Header("ajkg", 8), true, &typeid(KMRShortenFile)},
        {"misnamed.m4a", Header("junk", 8), true, &typeid(KMRMP4File)},
        {"song", module_writers::TestXM(), true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto url = directory_.write(c.fileName, Data(c.contents));
        NSErrorPtr error;
        const auto file = KMRAudioFile::initWithURL(url, c.detect, std::nullopt, &error);
        if (c.expected) {
            ASSERT_NE(file, nullptr);
            // typeid on the dereferenced pointer gives the dynamic class, so a base class or a
            // different subclass fails this check.
            EXPECT_EQ(typeid(*file), *c.expected);
            continue;
        }
        EXPECT_EQ(file, nullptr);
        ASSERT_NE(error, nullptr);
        // The expected code is 3, and the message names the file as written, without its
        // directory.
        EXPECT_EQ(error->code(), 3);
        EXPECT_EQ(error->localizedDescription(), "The type of the file \u201Csong\u201D could not be determined.");
        EXPECT_EQ(error->localizedRecoverySuggestion(),
                  "The file's extension may be missing or may not match the file's type.");
    }
}

} // namespace
