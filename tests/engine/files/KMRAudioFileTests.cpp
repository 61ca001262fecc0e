/*
 * Checks the audio file registry: how it picks a format class for a file by MIME hint, extension
 * and content, finds one by format name, unions the classes' claims, copies metadata and words its
 * errors. The registry is built from five FakeFile classes. Their claims and content tests come
 * from the global behaviours table, which SetUp resets before each test. Their tags are kept in
 * the tagsOnDisk map by path rather than in the files. Tests change behaviours or tagsOnDisk first
 * and then call the registry.
 */
#include "engine/files/KMRAudioFile.h"

#include "engine/decoding/KMRHeaderReading.h"
#include "tests/engine/files/TagFixtures.h"

#include <taglib/id3v2framefactory.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <functional>
#include <map>

using foundation::Data;
using foundation::NSErrorPtr;
using tag_fixtures::Picture;

namespace {

// The registry holds the classes in this order, and each name's index is the N of its FakeFile
// class.
constexpr std::array<KMRAudioFileFormatName, 5> kNames = {
    KMR_AUDIO_ENGINE_IDENTIFIER("File.FLAC"), KMR_AUDIO_ENGINE_IDENTIFIER("File.OggFLAC"),
    KMR_AUDIO_ENGINE_IDENTIFIER("File.OggVorbis"), KMR_AUDIO_ENGINE_IDENTIFIER("File.ExtendedModule"),
    KMR_AUDIO_ENGINE_IDENTIFIER("File.MP3")};
constexpr std::size_t kFLAC = 0, kOggFLAC = 1, kOggVorbis = 2, kModule = 3, kMP3 = 4;

// What a fake class claims and how its content test answers.
struct FakeBehaviour {
    std::set<std::string> extensions = {};
    std::set<std::string> mimeTypes = {};
    // Non-empty: the test answers true when the file starts with these bytes, else false.
    std::string magic = {};
    // Without magic: the test's fixed answer.
    KMRTernaryTruthValue answer = KMRTernaryTruthValueFalse;
    // When set, the content test fails with an EIO error instead of answering.
    bool testFails = false;
};

// It is global so the static members of the fake classes can reach it, with one entry per name, by
// index.
std::array<FakeBehaviour, kNames.size()> behaviours;

// The files' tags, by path: what a fake class reads and writes.
std::map<std::string, KMRAudioMetadata> tagsOnDisk;

// Each N makes a distinct class whose format name is kNames[N] and whose claims are behaviours[N].
template <std::size_t N>
class FakeFile final : public KMRAudioFile {
public:
    explicit FakeFile(foundation::URL url) : KMRAudioFile(std::move(url)) {}

    static KMRAudioFileFormatName formatName() { return kNames[N]; }
    static std::set<std::string> supportedPathExtensions() { return behaviours[N].extensions; }
    static std::set<std::string> supportedMIMETypes() { return behaviours[N].mimeTypes; }
    // Fails with EIO when testFails is set, and gives the fixed answer when there is no magic.
    // Otherwise it reads as many bytes as the magic holds and answers true only on an exact match.
    // A failing header read returns false.
    static bool testFileHandle(foundation::FileHandle &fileHandle, KMRTernaryTruthValue *formatIsSupported,
                               NSErrorPtr *error) {
        const FakeBehaviour &behaviour = behaviours[N];
        if (behaviour.testFails) {
            if (error)
                *error = foundation::posixError(EIO);
            return false;
        }
        if (behaviour.magic.empty()) {
            *formatIsSupported = behaviour.answer;
            return true;
        }
        const auto header = readHeaderOfLength(fileHandle, behaviour.magic.size(), false, error);
        if (!header)
            return false;
        *formatIsSupported =
            header->stringView() == behaviour.magic ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueFalse;
        return true;
    }

    // Gives the tags stored for the path, or the open-for-reading error when none are stored.
    bool readPropertiesAndMetadata(NSErrorPtr *error = nullptr) override {
        const auto found = tagsOnDisk.find(url().path());
        if (found == tagsOnDisk.end()) {
            if (error)
                *error = genericOpenForReadingError();
            return false;
        }
        setMetadata(std::make_shared<KMRAudioMetadata>(found->second));
        return true;
    }
    // Stores a copy of the current metadata under the path, which is how the tests see what was
    // written.
    bool writeMetadata(NSErrorPtr * = nullptr) override {
        tagsOnDisk[url().path()] = *metadata();
        return true;
    }

    using KMRAudioFile::genericInvalidFormatError;
    using KMRAudioFile::genericOpenForWritingError;
    using KMRAudioFile::genericSaveError;
    using KMRAudioFile::saveErrorWithRecoverySuggestion;
};

// Expands to one registry entry per index. The MP3 class alone gets -1 in the second field, and
// the rest get 0.
template <std::size_t... N>
std::vector<KMRAudioFileSubclassInfo> startUpList(std::index_sequence<N...>) {
    return {KMRAudioFileSubclassInfo{kmr::AudioFileClass::of<FakeFile<N>>(), N == kMP3 ? -1 : 0}...};
}

class KMRAudioFileTests : public ::testing::Test {
protected:
    // Resets every class's claims so changes made by one test do not leak into the next. Two
    // classes share "oga", the module's content test answers unknown, and only FLAC and MP3 list
    // MIME types.
    void SetUp() override {
        behaviours = {};
        behaviours[kFLAC] = {.extensions = {"flac"}, .mimeTypes = {"audio/flac"}, .magic = "fLaC"};
        behaviours[kOggFLAC] = {.extensions = {"oga"}, .magic = "OggS\x7F"};
        behaviours[kOggVorbis] = {.extensions = {"ogg", "oga"}, .magic = "OggS\x01"};
        behaviours[kModule] = {.extensions = {"xm"}, .answer = KMRTernaryTruthValueUnknown};
        behaviours[kMP3] = {.extensions = {"mp3"}, .mimeTypes = {"audio/mpeg"}, .magic = "ID3"};
        tagsOnDisk.clear();
    }

    // The place in kNames of the file's class; nothing for no file.
    static std::optional<std::size_t> indexOf(const std::shared_ptr<KMRAudioFile> &file) {
        if (!file)
            return std::nullopt;
        for (std::size_t index = 0; index < kNames.size(); ++index) {
            // The file's description names its template class, for example "FakeFile<2ul>" for Ogg
            // Vorbis, and that name gives the index.
            if (file->description().find("FakeFile<" + std::to_string(index) + "ul>") != std::string::npos)
                return index;
        }
        return std::nullopt;
    }

    TemporaryDirectory directory;
    // The registry is built fresh for each test from the five fake classes, in kNames order.
    kmr::AudioFileRegistry registry{startUpList(std::make_index_sequence<kNames.size()>())};
};

} // namespace

TEST_F(KMRAudioFileTests, ChoosesByHintExtensionAndContent) {
    struct Case {
        const char *what;
        std::string fileName;
        std::string contents;
        bool detect;
        std::optional<std::string> hint;
        std::optional<std::size_t> expected;
    };
    // Extensions and MIME hints match in any case. An extension tie without detection goes to the
    // class listed first, and a content match beats a matching extension. An unknown content
    // answer counts only together with a matching extension. When no class is chosen, the error is
    // code 3 of the engine's domain, naming the file and holding its URL.
    const Case cases[] = {
        {"extension in capitals, no detection", "Song.FLAC", "", false, std::nullopt, kFLAC},
        {"a tie of extensions goes to the earlier class", "x.oga", "", false, std::nullopt, kOggFLAC},
        {"content decides the tie", "x.oga", std::string("OggS\x01vorbis", 11), true, std::nullopt, kOggVorbis},
        {"content alone", "noextension", "fLaC....", true, std::nullopt, kFLAC},
        {"the hint alone", "noextension", "nothing", true, "AUDIO/MPEG", kMP3},
        {"content outweighs extension", "misnamed.flac", "ID3.....", true, std::nullopt, kMP3},
        {"an unknown answer alone is not enough", "noextension", "nothing", true, std::nullopt, std::nullopt},
        {"module by extension", "song.xm", "nothing", true, std::nullopt, kModule},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto url = directory.write(c.fileName, Data::fromString(c.contents));
        NSErrorPtr error;
        EXPECT_EQ(indexOf(registry.fileForURL(url, c.detect, c.hint, &error)), c.expected);
        if (!c.expected) {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->domain(), KMRAudioFileErrorDomain);
            EXPECT_EQ(error->code(), 3);
            EXPECT_EQ(error->localizedDescription(),
                      "The type of the file \u201C" + c.fileName + "\u201D could not be determined.");
            EXPECT_EQ(error->localizedRecoverySuggestion(),
                      "The file's extension may be missing or may not match the file's type.");
            EXPECT_EQ(error->url(), url);
        }
    }
}

TEST_F(KMRAudioFileTests, AFailingContentTestCostsOnlyItsOwnPoints) {
    // The Ogg FLAC content test fails, yet its extension still counts. The Ogg Vorbis test answers
    // false on these bytes, so the tie goes to the earlier class.
    behaviours[kOggFLAC].testFails = true;
    const auto url = directory.write("x.oga", Data::fromString("OggS\x7F"));
    EXPECT_EQ(indexOf(registry.fileForURL(url, true, std::nullopt, nullptr)), kOggFLAC); // 20, ahead of Vorbis's 20

    NSErrorPtr error;
    // A missing file gives the POSIX ENOENT error rather than code 3.
    EXPECT_EQ(registry.fileForURL(directory.url("missing.flac"), true, std::nullopt, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
}

TEST_F(KMRAudioFileTests, NamesMatchByIdentityOnly) {
    const auto url = directory.url("any");
    EXPECT_EQ(indexOf(registry.fileNamed(url, kNames[kOggVorbis], nullptr)), kOggVorbis);
    // This copy has the same characters at a different address. Since fileNamed goes by identity,
    // it finds no class and gives error code 1.
    const std::string sameText = kNames[kFLAC];
    NSErrorPtr error;
    EXPECT_EQ(registry.fileNamed(url, sameText.c_str(), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The requested format is unavailable.");
    EXPECT_EQ(error->url(), url);
}

TEST_F(KMRAudioFileTests, RegistryOrderUnionsAndMembership) {
    std::vector<KMRAudioFileFormatName> order;
    for (const auto &entry : registry.entries())
        order.push_back(entry.klass.formatName());
    EXPECT_EQ(order, (std::vector<KMRAudioFileFormatName>{kNames[kFLAC], kNames[kOggFLAC], kNames[kOggVorbis],
                                                          kNames[kModule], kNames[kMP3]}));
    // The extensions and MIME types are the unions over all classes, and the membership checks
    // ignore case.
    EXPECT_EQ(registry.supportedPathExtensions(), (std::set<std::string>{"flac", "mp3", "oga", "ogg", "xm"}));
    EXPECT_EQ(registry.supportedMIMETypes(), (std::set<std::string>{"audio/flac", "audio/mpeg"}));
    EXPECT_TRUE(registry.handlesMIMEType("AUDIO/FLAC"));
    EXPECT_TRUE(registry.handlesPathsWithExtension("Oga"));
    EXPECT_FALSE(registry.handlesPathsWithExtension("wav"));
}

TEST_F(KMRAudioFileTests, ReadingAFileOfNoKnownTypeGivesTheTypeError) {
    NSErrorPtr error;
    const auto url = directory.write("noise", Data::fromString("noise"));
    EXPECT_EQ(registry.audioFileWithURL(url, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 3);

    // The engine's own registry, whose classes recognise none of these bytes, says the same.
    error.reset();
    EXPECT_EQ(KMRAudioFile::audioFileWithURL(url, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 3);
    // The test also checks that TagLib's ID3v2 frame factory defaults to UTF-8 text after the
    // engine's registry was used.
    EXPECT_EQ(TagLib::ID3v2::FrameFactory::instance()->defaultTextEncoding(), TagLib::String::UTF8);
}

TEST_F(KMRAudioFileTests, CopyingMetadataReplacesEveryKeyAndAddsPictures) {
    // Copying replaces every key of the destination with the source's, so the destination's title
    // and track gain go. The pictures of both are kept, two in all.
    const auto source = directory.write("source.flac", Data::fromString("fLaC"));
    const auto destination = directory.write("destination.flac", Data::fromString("fLaC"));
    KMRAudioMetadata sourceTags;
    sourceTags.setArtist("Source");
    sourceTags.attachPicture(Picture(Data{1}, 3));
    KMRAudioMetadata destinationTags;
    destinationTags.setTitle("Destination");
    destinationTags.setReplayGainTrackGain(-3);
    destinationTags.attachPicture(Picture(Data{2}, 4));
    tagsOnDisk[source.path()] = sourceTags;
    tagsOnDisk[destination.path()] = destinationTags;

    ASSERT_TRUE(registry.copyMetadata(source, destination, nullptr));
    const KMRAudioMetadata &copied = tagsOnDisk[destination.path()];
    EXPECT_EQ(copied.title(), std::nullopt);
    EXPECT_EQ(copied.replayGainTrackGain(), std::nullopt);
    EXPECT_EQ(copied.artist(), "Source");
    EXPECT_EQ(copied.attachedPictures().size(), 2u);

    NSErrorPtr error;
    tagsOnDisk.erase(source.path());
    // With no stored tags for the source, reading it fails, and the error names the source file.
    EXPECT_FALSE(registry.copyMetadata(source, destination, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Csource.flac\u201D could not be opened for reading.");
}

TEST_F(KMRAudioFileTests, ErrorsNameTheFileAndSuggestARecovery) {
    const auto url = directory.url("Song.flac");
    // fileNamed makes a file object without reading it, so its metadata dictionary holds one entry
    // and its properties hold none.
    const auto file = std::static_pointer_cast<FakeFile<kFLAC>>(registry.fileNamed(url, kNames[kFLAC], nullptr));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->metadata()->dictionaryRepresentation().size(), 1u);
    EXPECT_TRUE(file->properties()->dictionaryRepresentation().empty());

    struct Case {
        NSErrorPtr error;
        std::int64_t code;
        std::string description, suggestion;
    };
    const std::string moved =
        "The file may have been renamed, moved, deleted, or you may not have appropriate permissions.";
    // Invalid format is code 3, and the writing and saving errors are code 2. Every error names
    // the file and holds its URL.
    const Case cases[] = {
        {file->genericInvalidFormatError("FLAC"), 3, "The file \u201CSong.flac\u201D is not a valid FLAC file.",
         "The file's extension may not match the file's type."},
        {file->genericOpenForWritingError(), 2, "The file \u201CSong.flac\u201D could not be opened for writing.",
         moved},
        {file->saveErrorWithRecoverySuggestion("Try again."), 2, "The file \u201CSong.flac\u201D could not be saved.",
         "Try again."},
        {file->genericSaveError(), 2, "The file \u201CSong.flac\u201D could not be saved.",
         "The file's extension may not match the file's type."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.error->domain(), KMRAudioFileErrorDomain);
        EXPECT_EQ(c.error->code(), c.code);
        EXPECT_EQ(c.error->localizedDescription(), c.description);
        EXPECT_EQ(c.error->localizedRecoverySuggestion(), c.suggestion);
        EXPECT_EQ(c.error->url(), url);
    }
    // A bare error of the domain gets a default description for each code from 0 to 3.
    for (const auto &[code, description] :
         {std::pair{0, "An internal error occurred."}, std::pair{1, "The requested format is unavailable."},
          std::pair{2, "An input/output error occurred."},
          std::pair{3, "The file's format is invalid, unknown, or unsupported."}})
        EXPECT_EQ(foundation::NSError(KMRAudioFileErrorDomain, code).localizedDescription(), description);
    // The file's description ends with the quoted file name.
    EXPECT_NE(file->description().find(": \"Song.flac\">"), std::string::npos);
}
