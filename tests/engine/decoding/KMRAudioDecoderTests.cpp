/*
 * Tests decoder selection and the decoder base class against a registry built from fourteen fake
 * classes, one per entry of kList. FakeDecoder<N> answers every static query from behaviours[N], a
 * global that SetUp clears, so each test sets only the claims it needs and the registry reads them
 * through the class functions startUpList hands it. select opens a URL as an input source and asks
 * the registry for a decoder; indexOf maps the decoder that comes back to its place in kList by
 * its dynamic type. The last two tests turn to the process-wide registry and check it against
 * kList.
 */
#include "engine/decoding/KMRAudioDecoder.h"

#include "engine/decoding/KMRFileInputSource.h"
#include "platform/log/Logger.h"
#include "tests/engine/decoding/PipeInputSource.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

using foundation::Data;
using foundation::NSErrorPtr;

namespace {

// The registry's classes in the order of the start-up list, with their priorities.
struct ListEntry {
    KMRAudioDecoderName name;
    std::int32_t priority;
};
// The fakes take their names and priorities from these entries, and
// ProcessRegistryFollowsTheStartUpList checks the real registry's names and priorities against
// them.
constexpr std::array<ListEntry, 14> kList = {{
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.CoreAudio"), -75},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.FLAC"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggFLAC"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Libsndfile"), -50},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.MPEG"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Module"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.MonkeysAudio"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Musepack"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggOpus"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggSpeex"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.OggVorbis"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.Shorten"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.TrueAudio"), 0},
    {KMR_AUDIO_ENGINE_IDENTIFIER("Decoder.WavPack"), 0},
}};

// What a fake class claims and how its content test answers.
struct FakeBehaviour {
    std::set<std::string> extensions = {};
    std::set<std::string> mimeTypes = {};
    // Non-empty: the test answers true when the header starts with these bytes, else false.
    std::string magic = {};
    // Without magic: the test's fixed answer.
    KMRTernaryTruthValue answer = KMRTernaryTruthValueFalse;
    // Makes the content test fail with a POSIX EIO error instead of answering.
    bool testFails = false;
    // Counts calls to the content test, so a test can show that none was made.
    int testCalls = 0;
};

// Global because the registry calls static functions that have no object to hold state; index N
// belongs to FakeDecoder<N>, and tests reset it with behaviours = {}.
std::array<FakeBehaviour, kList.size()> behaviours;

// The decoder classes of the list, with behaviours the tests set.
template <std::size_t N>
class FakeDecoder final : public KMRAudioDecoder {
public:
    // Returns the list's own constant, which matters because selection by name compares the
    // constant itself, as SelectionByNameMatchesTheConstantItself shows.
    static KMRAudioDecoderName decoderName() { return kList[N].name; }
    static std::set<std::string> supportedPathExtensions() { return behaviours[N].extensions; }
    static std::set<std::string> supportedMIMETypes() { return behaviours[N].mimeTypes; }
    static bool testInputSource(KMRInputSource &inputSource, KMRTernaryTruthValue *formatIsSupported,
                                NSErrorPtr *error) {
        FakeBehaviour &behaviour = behaviours[N];
        ++behaviour.testCalls;
        // A failure leaves formatIsSupported unset and returns false with the error, which the
        // registry logs and scores as nothing.
        if (behaviour.testFails) {
            if (error)
                *error = foundation::posixError(EIO);
            return false;
        }
        // Without magic the fixed answer is passed on even if it is none of the three values, as
        // FailingAndOddContentTestsScoreNothing does with 5.
        if (behaviour.magic.empty()) {
            *formatIsSupported = behaviour.answer;
            return true;
        }
        // Reads as many header bytes as the magic has; a failed read returns false with the
        // source's error.
        auto header = inputSource.readHeaderOfLength(behaviour.magic.size(), false, error);
        if (!header)
            return false;
        *formatIsSupported =
            header->stringView() == behaviour.magic ? KMRTernaryTruthValueTrue : KMRTernaryTruthValueFalse;
        return true;
    }

    bool isOpen() const override { return open_; }
    bool open(NSErrorPtr *error = nullptr) override {
        // open_ records whether the base open succeeded, since the fake has no decoding state of
        // its own to report through isOpen.
        open_ = KMRAudioDecoder::open(error);
        return open_;
    }
    bool close(NSErrorPtr *error = nullptr) override {
        // The flag is cleared first, so the decoder counts as closed even if closing the source
        // fails.
        open_ = false;
        return KMRAudioDecoder::close(error);
    }
    avfaudio::AVAudioFramePosition framePosition() const override { return 0; }
    avfaudio::AVAudioFramePosition frameLength() const override { return 0; }
    bool decodingIsLossless() const override { return true; }
    using KMRAudioDecoder::decodeIntoBuffer;
    // Records the frame count it was asked for, so BaseOperations can see what the base class's
    // AVAudioBuffer overload passes on; the buffer is left untouched, and the using declaration
    // above keeps that overload visible beside this override.
    bool decodeIntoBuffer(avfaudio::AVAudioPCMBuffer &, avfaudio::AVAudioFrameCount frameLength,
                          NSErrorPtr * = nullptr) override {
        requestedFrames = frameLength;
        return true;
    }
    bool seekToFrame(avfaudio::AVAudioFramePosition, NSErrorPtr * = nullptr) override { return true; }

    using KMRAudioDecoder::genericSeekError;
    using KMRAudioDecoder::invalidFormatError;
    using KMRAudioDecoder::unsupportedFormatError;

    avfaudio::AVAudioFrameCount requestedFrames = 0;

private:
    bool open_ = false;
};

template <std::size_t... N>
std::vector<KMRAudioDecoderSubclassInfo> startUpList(std::index_sequence<N...>) {
    // Expands to one entry per index, pairing FakeDecoder<N> with kList[N]'s priority and keeping
    // list order, which the registry uses to break priority ties.
    return {
        KMRAudioDecoderSubclassInfo{kmr::DecoderClass<KMRAudioDecoder>::of<FakeDecoder<N>>(), kList[N].priority}...};
}

// The %{public}@ in the message is filled with the requested name, as the log check in
// SelectionByNameMatchesTheConstantItself shows.
const kmr::DecoderFamily kFamily{
    .errorDomain = KMRAudioDecoderErrorDomain,
    .log = &kmr::log::audioDecoder,
    .unknownDecoderMessage = "KMRAudioDecoder unknown decoder: \"%{public}@\"",
};

// Indexes into kList.
constexpr std::size_t kCoreAudio = 0, kFLAC = 1, kOggFLAC = 2, kLibsndfile = 3, kMPEG = 4, kWavPack = 13;

class KMRAudioDecoderTests : public ::testing::Test {
protected:
    // Every test starts with all fakes claiming nothing and answering False.
    void SetUp() override { behaviours = {}; }

    // The place in kList of the decoder's class; nothing for no decoder.
    std::optional<std::size_t> indexOf(const std::shared_ptr<KMRAudioDecoder> &decoder) const {
        // Returns nullopt for a null decoder, so an expected nullopt can stand for no selection.
        if (!decoder)
            return std::nullopt;
        for (const auto &entry : registry.entries()) {
            // Each FakeDecoder<N> is a separate type, so at most one registry entry matches the
            // decoder's dynamic type; its name then gives the position in kList.
            if (*entry.klass.type == typeid(*decoder)) {
                for (std::size_t index = 0; index < kList.size(); ++index) {
                    if (kList[index].name == entry.klass.decoderName())
                        return index;
                }
            }
        }
        return std::nullopt;
    }

    std::shared_ptr<KMRAudioDecoder> select(const foundation::URL &url, bool detect = true,
                                            std::optional<std::string> mimeType = std::nullopt,
                                            NSErrorPtr *error = nullptr) {
        return registry.decoderForInputSource(KMRInputSource::inputSourceForURL(url), detect, mimeType, error);
    }

    TemporaryDirectory directory;
    // Built fresh for each test from the fakes, apart from the process-wide registry used at the
    // end of the file.
    kmr::DecoderRegistry<KMRAudioDecoder> registry{kFamily, startUpList(std::make_index_sequence<kList.size()>())};
};

} // namespace

TEST_F(KMRAudioDecoderTests, RegistryOrdersByPriorityKeepingListOrderWithin) {
    std::vector<KMRAudioDecoderName> order;
    for (const auto &entry : registry.entries())
        order.push_back(entry.klass.decoderName());
    // Expected order: the priority-0 entries in list order, then libsndfile at -50 before Core
    // Audio at -75.
    std::vector<KMRAudioDecoderName> expected;
    for (std::size_t index = 0; index < kList.size(); ++index) {
        if (kList[index].priority == 0)
            expected.push_back(kList[index].name);
    }
    expected.push_back(kList[kLibsndfile].name);
    expected.push_back(kList[kCoreAudio].name);
    EXPECT_EQ(order, expected);
}

TEST_F(KMRAudioDecoderTests, ExtensionAndContentTogetherWin) {
    // FLAC and libsndfile make the same claims, so the tie is settled by registry order, where
    // priority 0 puts FLAC ahead of libsndfile.
    behaviours[kFLAC] = {.extensions = {"flac"}, .magic = "fLaC"};
    behaviours[kCoreAudio] = {.extensions = {"flac", "m4a"}, .answer = KMRTernaryTruthValueUnknown};
    behaviours[kLibsndfile] = {.extensions = {"flac"}, .magic = "fLaC"};
    const auto url = directory.write("song.flac", Data::fromString("fLaC and more"));

    auto decoder = select(url);
    EXPECT_EQ(indexOf(decoder), kFLAC); // 95 against libsndfile's 95 (later) and Core Audio's 30
    // Selection opens the source to read its header but leaves the decoder itself unopened.
    EXPECT_FALSE(decoder->isOpen());
    EXPECT_TRUE(decoder->inputSource()->isOpen());
    std::int64_t offset = -1;
    // The content tests read the header, yet the source is left at offset 0, so decoding can start
    // from the beginning.
    EXPECT_TRUE(decoder->inputSource()->getOffset(&offset));
    EXPECT_EQ(offset, 0);
}

TEST_F(KMRAudioDecoderTests, RecognisedContentOutweighsExtensionAndMIMEType) {
    // MPEG claims both the name and the MIME type but answers Unknown, while WavPack claims
    // neither and recognises the bytes; the MIME type is passed in capitals, so case-insensitive
    // matching is relied on too.
    behaviours[kMPEG] = {.extensions = {"mp3"}, .mimeTypes = {"audio/mpeg"}, .answer = KMRTernaryTruthValueUnknown};
    behaviours[kWavPack] = {.extensions = {"wv"}, .magic = "wvpk"};
    const auto url = directory.write("misnamed.mp3", Data::fromString("wvpk...."));
    EXPECT_EQ(indexOf(select(url, true, "AUDIO/MPEG")), kWavPack); // 75 against 70
}

TEST_F(KMRAudioDecoderTests, ScoresAboveTenWinAndTiesGoToTheEarlierClass) {
    struct Case {
        const char *what;
        std::function<void()> arrange;
        std::string fileName;
        bool detect;
        std::optional<std::string> mimeType;
        std::optional<std::size_t> expected;
    };
    // Each case starts from cleared behaviours and arranges one claim; an expected nullopt means
    // no class scored above ten, which an Unknown answer alone does not.
    const Case cases[] = {
        {"MIME type alone", [] { behaviours[kMPEG].mimeTypes = {"audio/mpeg"}; }, "a.bin", true, "audio/mpeg", kMPEG},
        {"extension alone", [] { behaviours[kWavPack].extensions = {"wv"}; }, "a.wv", true, {}, kWavPack},
        {"unknown content alone",
         [] { behaviours[kMPEG].answer = KMRTernaryTruthValueUnknown; },
         "a.bin",
         true,
         {},
         std::nullopt},
        {"recognised content alone",
         [] { behaviours[kLibsndfile].answer = KMRTernaryTruthValueTrue; },
         "a.bin",
         true,
         {},
         kLibsndfile},
        {"content ignored without detection",
         [] { behaviours[kFLAC].answer = KMRTernaryTruthValueTrue; },
         "a.bin",
         false,
         {},
         std::nullopt},
        {"equal scores without detection",
         [] {
             // OggFLAC and WavPack both have priority 0 and OggFLAC comes earlier in the list, so
             // it wins the tie.
             behaviours[kOggFLAC].extensions = {"ogg"};
             behaviours[kWavPack].extensions = {"ogg"};
         },
         "a.ogg",
         false,
         {},
         kOggFLAC},
        {"higher priority wins a tie",
         [] {
             // Both claim .wav and answer False; libsndfile's -50 ranks above Core Audio's -75, so
             // it comes first.
             behaviours[kCoreAudio].extensions = {"wav"};
             behaviours[kLibsndfile].extensions = {"wav"};
         },
         "a.wav",
         true,
         {},
         kLibsndfile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per case, since behaviours outlives the loop and SetUp ran only once for the
        // test.
        behaviours = {};
        c.arrange();
        // Every case writes the same bytes, which no magic matches, so only the arranged claims
        // count.
        auto decoder = select(directory.write(c.fileName, Data::fromString("contents")), c.detect, c.mimeType);
        EXPECT_EQ(indexOf(decoder), c.expected);
    }
}

TEST_F(KMRAudioDecoderTests, UnknownFileFailsWithItsNameAndASuggestion) {
    // FLAC claims neither the .txt extension nor the text bytes, so no class scores.
    behaviours[kFLAC] = {.extensions = {"flac"}, .magic = "fLaC"};
    oslog::CaptureSink log;
    NSErrorPtr error;
    EXPECT_EQ(select(directory.write("notes.txt", Data::fromString("plain text")), true, std::nullopt, &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The type of the file \u201Cnotes.txt\u201D could not be determined.");
    EXPECT_EQ(error->localizedRecoverySuggestion(),
              "The file's extension may be missing or may not match the file's type.");
    EXPECT_EQ(error->url(), directory.url("notes.txt"));
    EXPECT_TRUE(log.contains(oslog::Level::debug, "Unable to determine content type for <KMRFileInputSource"));

    error = nullptr;
    // A memory source has no URL, so the message drops the file name and the error carries no URL.
    EXPECT_EQ(registry.decoderForInputSource(KMRInputSource::inputSourceWithData(Data::fromString("text")), true,
                                             std::nullopt, &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "The type of the file could not be determined.");
    EXPECT_FALSE(error->url());
}

TEST_F(KMRAudioDecoderTests, NonSeekableSourceIsJudgedByNameAlone) {
    // FLAC's magic matches the pipe's bytes and MPEG always answers True, so either would score if
    // content were tested; the call counts show neither is asked.
    behaviours[kFLAC] = {.extensions = {"flac"}, .magic = "fLaC"};
    behaviours[kMPEG] = {.answer = KMRTernaryTruthValueTrue};
    // The path has no extension, so only a MIME type can select a class here.
    const auto url = foundation::URL::fileURL("/proc/self/fd/3");
    const auto pipe = [&] { return std::make_shared<PipeInputSource>(Data::fromString("fLaC"), url); };
    oslog::CaptureSink log;

    NSErrorPtr error;
    // Detection is asked for but a pipe cannot be tested, so selection falls back to name and MIME
    // type, finds nothing, logs why and fails with code 1.
    EXPECT_EQ(registry.decoderForInputSource(pipe(), true, std::nullopt, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(behaviours[kFLAC].testCalls + behaviours[kMPEG].testCalls, 0);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Unable to detect content type for non-seekable input source"));

    // A MIME type no class claims still selects nothing; once FLAC claims it, the same pipe
    // selects FLAC.
    EXPECT_EQ(registry.decoderForInputSource(pipe(), true, "audio/flac", nullptr), nullptr);
    behaviours[kFLAC].mimeTypes = {"audio/flac"};
    EXPECT_EQ(indexOf(registry.decoderForInputSource(pipe(), true, "audio/flac", nullptr)), kFLAC);
}

TEST_F(KMRAudioDecoderTests, FailingAndOddContentTestsScoreNothing) {
    // FLAC's content test fails and MPEG answers 5, which is no truth value; both are logged and
    // neither adds to a score, so FLAC wins on its extension alone.
    behaviours[kFLAC] = {.extensions = {"flac"}, .testFails = true};
    behaviours[kMPEG] = {.answer = 5};
    oslog::CaptureSink log;
    EXPECT_EQ(indexOf(select(directory.write("a.flac", Data::fromString("x")))), kFLAC); // 20 from the name
    // FakeDecoder<1ul> is kFLAC's instantiation, printed by its type name in the message.
    EXPECT_TRUE(
        log.contains(oslog::Level::error,
                     "Error testing (anonymous namespace)::FakeDecoder<1ul> format support for <KMRFileInputSource"));
    EXPECT_TRUE(log.contains(oslog::Level::fault, "Unknown KMRTernaryTruthValue 5"));
}

TEST_F(KMRAudioDecoderTests, FailureToOpenTheSourceIsReturned) {
    NSErrorPtr error;
    // The source is opened before any content test, and its POSIX error is passed on unchanged
    // instead of a decoder error.
    EXPECT_EQ(select(directory.url("missing.flac"), true, std::nullopt, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
}

TEST_F(KMRAudioDecoderTests, ExtensionsAndMIMETypesAreAnsweredCaseInsensitively) {
    behaviours[kFLAC] = {.extensions = {"flac"}, .mimeTypes = {"audio/flac"}};
    behaviours[kWavPack] = {.extensions = {"wv", "wvc"}};
    // The stored claims are lower case; queries in other cases still match.
    EXPECT_TRUE(registry.handlesPathsWithExtension("FLAC"));
    EXPECT_TRUE(registry.handlesMIMEType("Audio/FLAC"));
    EXPECT_FALSE(registry.handlesPathsWithExtension("mp3"));
    // The registry's sets are the union of every class's claims, duplicates merged.
    EXPECT_EQ(registry.supportedPathExtensions(), (std::set<std::string>{"flac", "wv", "wvc"}));
    EXPECT_EQ(registry.supportedMIMETypes(), (std::set<std::string>{"audio/flac"}));
}

TEST_F(KMRAudioDecoderTests, SelectionByNameMatchesTheConstantItself) {
    auto source = KMRInputSource::inputSourceWithData(Data::fromString("x"));
    auto decoder = registry.decoderNamed(source, kList[kWavPack].name, nullptr);
    EXPECT_EQ(indexOf(decoder), kWavPack);
    EXPECT_EQ(decoder->inputSource(), source);

    // A std::string copy has the same text at another address, and decoderNamed rejects it, so
    // names match by the constant's address, not its characters.
    const std::string sameText = kList[kWavPack].name;
    oslog::CaptureSink log;
    NSErrorPtr error;
    EXPECT_EQ(registry.decoderNamed(source, sameText.c_str(), &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    // Code 0 with an empty userInfo: the description comes from the domain's table of codes.
    EXPECT_EQ(error->code(), 0);
    EXPECT_TRUE(error->userInfo().empty());
    EXPECT_EQ(error->localizedDescription(), "The requested PCM decoder is unavailable.");
    EXPECT_TRUE(log.contains(oslog::Level::error,
                             "KMRAudioDecoder unknown decoder: \"org.lyrafon.AudioEngine.Decoder.WavPack\""));
}

TEST_F(KMRAudioDecoderTests, BaseOperations) {
    const auto url = directory.write("a.wv", Data::fromString("wvpk"));
    behaviours[kWavPack] = {.extensions = {"wv"}};
    // With detection off the bytes are never read; the .wv extension alone selects WavPack.
    auto decoder = std::dynamic_pointer_cast<FakeDecoder<kWavPack>>(select(url, false));
    ASSERT_NE(decoder, nullptr);

    // Closing a decoder that was never opened leaves its closed source alone.
    EXPECT_TRUE(decoder->close());
    EXPECT_FALSE(decoder->inputSource()->isOpen());
    EXPECT_TRUE(decoder->open());
    EXPECT_TRUE(decoder->inputSource()->isOpen());
    // The fake leaves supportsSeeking to the base class, which answers true with an open file
    // source.
    EXPECT_TRUE(decoder->supportsSeeking());

    auto format = avfaudio::AVAudioFormat::initStandardFormatWithSampleRate(44100, 2);
    auto buffer = avfaudio::AVAudioPCMBuffer::initWithPCMFormat(format, 4096);
    ASSERT_NE(buffer, nullptr);
    // Calling through the AVAudioBuffer reference reaches the base overload, which passes the PCM
    // buffer's 4096-frame capacity to the fake's override.
    avfaudio::AVAudioBuffer &plain = *buffer;
    EXPECT_TRUE(decoder->decodeIntoBuffer(plain));
    EXPECT_EQ(decoder->requestedFrames, 4096U);

    // Closing after an open closes the source as well.
    EXPECT_TRUE(decoder->close());
    EXPECT_FALSE(decoder->inputSource()->isOpen());
}

TEST_F(KMRAudioDecoderTests, AttachmentsAreKeptPerKeyAndDecoder) {
    // Two keys on two decoders show that values are kept per key and per decoder.
    static const KMRAttachmentKey item("item"), marker("marker");
    behaviours[kWavPack] = {.extensions = {"wv"}};
    const auto decoder = select(directory.write("b.wv", Data::fromString("wvpk")), false);
    const auto other = select(directory.write("c.wv", Data::fromString("wvpk")), false);
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(other, nullptr);
    // A key never set reads as a null Value.
    EXPECT_TRUE(decoder->attachment(item).isNull());

    const auto object = std::make_shared<std::string>("a playable item");
    // Stores a shared_ptr inside a Value; reading it back gives the same pointer.
    decoder->setAttachment(item, foundation::Value::object(object));
    decoder->setAttachment(marker, true);
    EXPECT_EQ(decoder->attachment(item).asObject<std::string>(), object);
    EXPECT_EQ(decoder->attachment(marker).asBool(), true);
    EXPECT_TRUE(other->attachment(item).isNull());

    // Setting a key again replaces its value.
    decoder->setAttachment(marker, false);
    EXPECT_EQ(decoder->attachment(marker).asBool(), false);
    // Setting an empty Value clears this key and leaves the other one alone.
    decoder->setAttachment(item, foundation::Value());
    EXPECT_TRUE(decoder->attachment(item).isNull());
    EXPECT_EQ(decoder->attachment(marker).asBool(), false);
}

TEST_F(KMRAudioDecoderTests, FormatErrorsNameTheFileAndTheFormat) {
    behaviours[kWavPack] = {.extensions = {"wv"}};
    // The file is empty; with detection off nothing is read, so selection still succeeds by
    // extension.
    auto decoder = std::dynamic_pointer_cast<FakeDecoder<kWavPack>>(select(directory.write("a.wv", Data()), false));
    ASSERT_NE(decoder, nullptr);

    NSErrorPtr invalid = decoder->invalidFormatError("WavPack");
    // Code 1 for an invalid file and 2 for an unsupported one follow the order of the domain's
    // descriptions below.
    EXPECT_EQ(invalid->code(), 1);
    EXPECT_EQ(invalid->localizedDescription(), "The file \u201Ca.wv\u201D is not a valid WavPack file.");
    EXPECT_EQ(invalid->localizedRecoverySuggestion(), "The file's extension may not match the file's type.");
    EXPECT_EQ(invalid->url(), directory.url("a.wv"));

    // The second argument becomes the recovery suggestion in place of the default one about
    // extensions.
    NSErrorPtr unsupported = decoder->unsupportedFormatError("WavPack", "Only 2 channels are supported.");
    EXPECT_EQ(unsupported->code(), 2);
    EXPECT_EQ(unsupported->localizedDescription(), "The file \u201Ca.wv\u201D is not a supported WavPack file.");
    EXPECT_EQ(unsupported->localizedRecoverySuggestion(), "Only 2 channels are supported.");

    EXPECT_EQ(decoder->genericSeekError()->localizedDescription(),
              "An error occurred seeking to the requested PCM frame position.");

    // A source made from memory has no name, so the message leaves out the file part and the seek
    // error carries no URL.
    auto memoryDecoder = std::dynamic_pointer_cast<FakeDecoder<kWavPack>>(
        registry.decoderNamed(KMRInputSource::inputSourceWithData(Data()), kList[kWavPack].name, nullptr));
    EXPECT_EQ(memoryDecoder->invalidFormatError("WavPack")->localizedDescription(),
              "The file is not a valid WavPack file.");
    EXPECT_FALSE(memoryDecoder->genericSeekError()->url());
}

TEST_F(KMRAudioDecoderTests, ErrorDomainDescribesItsCodes) {
    EXPECT_EQ(KMRAudioDecoderErrorDomain, std::string("org.lyrafon.AudioEngine.AudioDecoder"));
    const char *expected[] = {"The requested PCM decoder is unavailable.",
                              "The format is invalid or unknown.",
                              "The PCM audio format is unsupported.",
                              "An internal decoder error occurred.",
                              "An error occurred during PCM audio decoding.",
                              "An error occurred seeking to the requested PCM frame position."};
    // Codes 0 to 5 each have a description; code 6 has none, so its description key is absent.
    for (std::int64_t code = 0; code < 6; ++code)
        EXPECT_EQ(foundation::NSError(KMRAudioDecoderErrorDomain, code).localizedDescription(), expected[code]);
    EXPECT_FALSE(
        foundation::NSError(KMRAudioDecoderErrorDomain, 6).userInfoValue(foundation::NSLocalizedDescriptionKey));
}

// Uses the process-wide registry built from the real start-up list, not the fake one.
TEST(KMRAudioDecoderRegistryTests, ProcessRegistryRejectsAFileNoDecoderTakes) {
    TemporaryDirectory directory;
    NSErrorPtr error;
    EXPECT_EQ(KMRAudioDecoder::initWithURL(directory.write("notes.txt", Data::fromString("plain text")), &error),
              nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioDecoderErrorDomain);
    EXPECT_EQ(error->code(), 1);
    EXPECT_EQ(error->localizedDescription(), "The type of the file \u201Cnotes.txt\u201D could not be determined.");
    // No real decoder claims the txt extension.
    EXPECT_FALSE(KMRAudioDecoder::handlesPathsWithExtension("txt"));
}

TEST(KMRAudioDecoderRegistryTests, ProcessRegistryFollowsTheStartUpList) {
    // The decoders that are built, in the list's order with the list's priorities; the registry
    // holds them sorted by priority, equal priorities in list order.
    const auto &entries = KMRAudioDecoder::registry().entries();
    // Collects each list entry the build registered, checking its priority, so decoders left out
    // of a build are skipped rather than reported.
    std::vector<ListEntry> present;
    for (const ListEntry &listed : kList) {
        for (const auto &entry : entries) {
            if (std::string_view(entry.klass.decoderName()) == listed.name) {
                EXPECT_EQ(entry.priority, listed.priority) << listed.name;
                present.push_back(listed);
            }
        }
    }
    // Each registry entry matches at most one list entry, so a count below the registry's means
    // some registered decoder is missing from kList.
    EXPECT_EQ(present.size(), entries.size()) << "a registered decoder is not in the list";
    // A stable sort by descending priority reproduces the registry's rule that equal priorities
    // keep list order.
    std::stable_sort(present.begin(), present.end(),
                     [](const auto &a, const auto &b) { return a.priority > b.priority; });
    std::vector<std::string> expected, actual;
    for (const ListEntry &listed : present)
        expected.emplace_back(listed.name);
    for (const auto &entry : entries)
        actual.emplace_back(entry.klass.decoderName());
    EXPECT_EQ(actual, expected);
}
