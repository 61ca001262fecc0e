// Every writable format, made by its own tool and tagged richly by python3-mutagen, then edited and
// written by the engine: the audio stays exactly as it was, mutagen sees only the edited keys change
// (and what the formats' writers always do), and a write that fails leaves the file byte for byte
// as it was.

#include "tests/engine/files/formats/FormatFixtures.h"
#include "tests/engine/files/formats/FormatTestSupport.h"
#include "tests/engine/files/taglib/FailingSystemCalls.h"
#include "tests/engine/files/taglib/TagLibFileSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <set>

namespace {

using namespace format_fixtures;
using foundation::Data;
using foundation::NSErrorPtr;

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A line of mutagen's dump with the ReplayGain keys in lower case: the ID3v2 writer names them in
// upper case when it writes them.
std::string Normalised(const std::string &line) {
    const std::size_t equals = line.find('=');
    const std::string key = Lowercase(line.substr(0, equals));
    return key.rfind("txxx:replaygain_", 0) == 0 ? key + line.substr(equals) : line;
}

// Lines of mutagen's dump that a write may change: the keys the test edits, the pictures, and what
// the formats' writers always do: ID3v2.4, an MP3 file's ID3v1 tag (which mutagen also shows as an
// "ID3v1 Comment" frame) and the RVA2 frames that go with ReplayGain values in ID3v2.
bool MayChange(const std::string &line) {
    const std::string lower = Lowercase(line);
    for (const char *prefix :
         {"tit2=", "txxx:replaygain_track_gain=", "apic ", "id3v2.", "id3v1 title=", "rva2:", "comm:id3v1 comment:",
          "comment title=", "comment replaygain_track_gain=", "comment picture", "block picture",
          "\xc2\xa9nam=", "----:com.apple.itunes:replaygain_track_gain=", "covr ",
          "ape title=", "ape replaygain_track_gain=", "ape cover art (front)"}) {
        if (lower.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

std::string Describe(const std::set<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += "\n  " + line;
    return text;
}

class ReliabilityTests : public tag_fixtures::TagMappingTest, public ::testing::WithParamInterface<Format> {
protected:
    void SetUp() override {
        const Format &format = GetParam();
        if (format.tool)
            SKIP_WITHOUT_TOOL(format.tool);
        SKIP_WITHOUT_MUTAGEN();
        path_ = directory_.pathFor(format.fileName);
        const auto wave = directory_.pathFor("source.wav");
        audio_fixtures::WriteFile(wave, ToneWAVE());
        ASSERT_TRUE(format.make(wave, path_));
        audioBytes_ = audio_fixtures::ReadFile(path_);
        audio_fixtures::WriteFile(directory_.pathFor("cover.png"), cover_.vector());
        ASSERT_TRUE(mutagen("tag", {path_.string(), directory_.pathFor("cover.png").string()}));
        tagged_ = audio_fixtures::ReadFile(path_);
        audio_ = audio();
        ASSERT_FALSE(audio_.empty());
    }

    std::optional<std::string> mutagen(const char *command, std::vector<std::string> arguments) {
        std::string line = *tag_fixtures::MutagenPython() + " " +
                           test_support::ShellQuote(LYRAFON_SOURCE_DIR "/tests/engine/files/formats/MutagenTags.py") +
                           " " + command;
        for (const std::string &argument : arguments)
            line += " " + test_support::ShellQuote(argument);
        const auto output = test_support::CommandOutput(line);
        return output ? std::optional<std::string>(std::string(output->begin(), output->end())) : std::nullopt;
    }

    std::set<std::string> dump() {
        const std::optional<std::string> text = mutagen("dump", {path_.string()});
        EXPECT_TRUE(text) << "mutagen cannot read the file";
        std::set<std::string> lines;
        for (const std::string &line : tag_fixtures::SortedLines(text.value_or("")))
            lines.insert(Normalised(line));
        return lines;
    }

    // What must not change: the decoded samples, the DSD packets, or the bytes before the tags.
    std::vector<double> audio() {
        switch (GetParam().check) {
        case AudioCheck::samples: {
            const auto decoder = audio_fixtures::OpenDecoder(path_);
            return decoder ? audio_fixtures::DecodeAll(*dynamic_cast<KMRPCMDecoding *>(decoder.get()))
                           : std::vector<double>();
        }
        case AudioCheck::dsdPackets: {
            const Bytes packets = taglib_fixture::DSDPackets(audio_fixtures::ReadFile(path_));
            return {packets.begin(), packets.end()};
        }
        case AudioCheck::bytes: {
            const Bytes file = audio_fixtures::ReadFile(path_);
            const std::size_t size = std::min(file.size(), audioBytes_.size());
            return {file.begin(), file.begin() + long(size)};
        }
        }
        return {};
    }

    // Reads the tagged file, changes the title and the track gain and adds a cover, and writes.
    NSErrorPtr edit(const Data &cover) {
        const auto file = ReadFile(path_);
        if (!file)
            return std::make_shared<foundation::NSError>("unread", 0);
        EXPECT_EQ(file->metadata()->title(), "Original Title");
        EXPECT_NEAR(file->metadata()->replayGainTrackGain().value_or(0), -3.1, 1e-5);
        file->metadata()->setTitle("Changed Title");
        file->metadata()->setReplayGainTrackGain(-6.5);
        file->metadata()->attachPicture(tag_fixtures::Picture(cover, 3));
        NSErrorPtr error;
        const bool written = file->writeMetadata(&error);
        EXPECT_EQ(written, error == nullptr);
        return error;
    }

    // The new front cover joins the old one, except in an APE tag, which holds one front cover.
    void expectEdited() {
        const std::string name = GetParam().name;
        const std::size_t pictures = name == "Monkey's Audio" || name == "Musepack" || name == "WavPack" ? 1 : 2;
        EXPECT_EQ(audio(), audio_) << "the audio changed";
        const auto file = ReadFile(path_);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->metadata()->title(), "Changed Title");
        EXPECT_NEAR(file->metadata()->replayGainTrackGain().value_or(0), -6.5, 1e-5);
        EXPECT_EQ(file->metadata()->artist(), "Artist");
        EXPECT_EQ(file->metadata()->attachedPictures().size(), pictures);
    }

    TemporaryDirectory directory_;
    std::filesystem::path path_;
    const Data cover_ = tag_fixtures::PNGImage(1, 1);
    Bytes audioBytes_;
    Bytes tagged_;
    std::vector<double> audio_;
};

TEST_P(ReliabilityTests, AWriteChangesTheEditedKeysAlone) {
    const std::set<std::string> before = dump();
    ASSERT_EQ(edit(tag_fixtures::PNGImage(64, 64)), nullptr);
    expectEdited();
    const std::set<std::string> after = dump();
    std::set<std::string> removed, added;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                        std::inserter(removed, removed.end()));
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    std::set<std::string> unexpected;
    for (const std::set<std::string> *lines : {&removed, &added})
        for (const std::string &line : *lines)
            if (!MayChange(line))
                unexpected.insert(line);
    EXPECT_TRUE(unexpected.empty()) << "lines that should not have changed:" << Describe(unexpected)
                                    << "\nremoved:" << Describe(removed) << "\nadded:" << Describe(added);
    EXPECT_TRUE(std::any_of(added.begin(), added.end(), [](const std::string &l) { return l.find("-6.50") != l.npos; }))
        << Describe(added);
}

TEST_P(ReliabilityTests, ALargeCoverMovesTheAudioAndKeepsItExact) {
    // 300 KB: more than any padding holds, so the rest of the file shifts.
    Bytes large(300 * 1024);
    const Data header = tag_fixtures::PNGImage(600, 500);
    std::copy(header.bytes(), header.bytes() + header.size(), large.begin());
    for (std::size_t i = header.size(); i < large.size(); ++i)
        large[i] = std::uint8_t(i * 7);
    ASSERT_EQ(edit(Data(large)), nullptr);
    expectEdited();
}

TEST_P(ReliabilityTests, AWriteThatFailsLeavesTheFileAsItWas) {
    Bytes large(300 * 1024, 0x5A);
    const Data header = tag_fixtures::PNGImage(600, 500);
    std::copy(header.bytes(), header.bytes() + header.size(), large.begin());
    for (const Data &cover : {tag_fixtures::PNGImage(64, 64), Data(large)}) {
        for (int n = 1;; ++n) {
            SCOPED_TRACE("failing write " + std::to_string(n) + " of a cover of " + std::to_string(cover.size()));
            audio_fixtures::WriteFile(path_, tagged_);
            NSErrorPtr error;
            int writes;
            {
                failing_calls::Armed failing(failing_calls::Call::pwrite, n, n % 2 ? ENOSPC : EIO);
                error = edit(cover);
                writes = failing_calls::Count(failing_calls::Call::pwrite);
            }
            if (writes < n) {
                EXPECT_EQ(error, nullptr);
                break;
            }
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->code(), 2);
            EXPECT_EQ(error->localizedDescription(),
                      "The file \u201C" + path_.filename().string() + "\u201D could not be saved.");
            ASSERT_EQ(audio_fixtures::ReadFile(path_), tagged_);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ReliabilityTests, ::testing::ValuesIn(WritableFormats()),
                         [](const ::testing::TestParamInfo<Format> &info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c)))
                                     name += c;
                             return name;
                         });

} // namespace
