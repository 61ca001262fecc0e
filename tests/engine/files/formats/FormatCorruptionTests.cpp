// Hostile files for the format classes: mutations anywhere in a file, and mutations confined to its
// tag bytes. Reading and writing end in success or an audio-file error, never a crash, a hang or an
// access out of bounds (the sanitizers watch), and a write that succeeds after a mutation of the tag
// alone keeps the audio bytes whole.

#include "tests/engine/files/formats/FormatFixtures.h"
#include "tests/engine/files/formats/FormatTestSupport.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace format_fixtures;
using foundation::NSErrorPtr;

// A hundred mutations of each of the five formats, in each of the two passes.
const corruption::Options kOptions{.mutations = 100};

struct Fixture {
    std::string fileName;
    Bytes file;
    // The tag bytes that the confined mutations change.
    std::size_t tagBegin = 0, tagEnd = 0;
    // Bytes of audio that every successful write after a confined mutation must keep whole.
    Bytes audio;
};

std::size_t Find(const Bytes &file, const std::string &text, std::size_t from = 0) {
    const Bytes pattern(text.begin(), text.end());
    const auto at = std::search(file.begin() + long(from), file.end(), pattern.begin(), pattern.end());
    return at == file.end() ? file.size() : std::size_t(at - file.begin());
}

// Tags every kind of field the mappings read, and a picture, into the file through TagLib.
void TagRichly(TagLib::Tag &tag) {
    tag.setTitle("Title");
    tag.setArtist("Artist");
    tag.setAlbum("Album");
    tag.setComment("Comment");
    tag.setGenre("Genre");
    tag.setYear(2004);
    tag.setTrack(3);
}

void AddPicture(TagLib::ID3v2::Tag &tag) {
    auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
    const foundation::Data png = tag_fixtures::PNGImage(8, 8);
    frame->setPicture(TagLib::ByteVector(reinterpret_cast<const char *>(png.bytes()), png.size()));
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    tag.addFrame(frame);
}

class FormatCorruptionTests : public tag_fixtures::TagMappingTest {
protected:
    // The file after TagLib's class for it tagged it.
    template <typename File>
    Bytes taggedByTagLib(const std::string &name, const Bytes &bytes, const std::function<void(File &)> &tag) {
        const auto path = directory_.pathFor("source-" + name);
        audio_fixtures::WriteFile(path, bytes);
        {
            File file(path.c_str());
            EXPECT_TRUE(file.isValid()) << name;
            tag(file);
            EXPECT_TRUE(file.save()) << name;
        }
        return audio_fixtures::ReadFile(path);
    }

    // The file after the engine tagged it (for the formats TagLib 1.13 has no class for).
    Bytes taggedByEngine(const std::string &name, const Bytes &bytes) {
        const auto path = directory_.pathFor("source-" + name);
        audio_fixtures::WriteFile(path, bytes);
        const auto file = ReadFile(path);
        EXPECT_NE(file, nullptr);
        KMRAudioMetadata &metadata = *file->metadata();
        metadata.setTitle("Title");
        metadata.setArtist("Artist");
        metadata.setAlbumTitle("Album");
        metadata.setReplayGainTrackGain(-3);
        metadata.attachPicture(tag_fixtures::Picture(tag_fixtures::PNGImage(8, 8), 3));
        EXPECT_TRUE(file->writeMetadata());
        return audio_fixtures::ReadFile(path);
    }

    std::vector<Fixture> fixtures() {
        std::vector<Fixture> list;
        const Bytes frames = MPEGFrames(20, 20);
        const Bytes mp3 = taggedByTagLib<TagLib::MPEG::File>("x.mp3", frames, [](TagLib::MPEG::File &f) {
            TagRichly(*f.ID3v2Tag(true));
            AddPicture(*f.ID3v2Tag());
            TagRichly(*f.APETag(true));
        });
        list.push_back({"x.mp3", mp3, 0, Find(mp3, std::string("\xFF\xFB\x90", 3)), frames});

        const Bytes wave = PlainWAVE();
        const Bytes wav = taggedByTagLib<TagLib::RIFF::WAV::File>("x.wav", wave, [](TagLib::RIFF::WAV::File &f) {
            TagRichly(*f.InfoTag());
            TagRichly(*f.ID3v2Tag());
            AddPicture(*f.ID3v2Tag());
        });
        list.push_back({"x.wav", wav, Find(wav, "LIST"), wav.size(), Bytes(wave.begin() + 44, wave.end())});

        const Bytes monkeys = MonkeysAudio();
        const Bytes ape = taggedByTagLib<TagLib::APE::File>("x.ape", monkeys, [](TagLib::APE::File &f) {
            TagRichly(*f.APETag(true));
            TagRichly(*f.ID3v1Tag(true));
        });
        list.push_back({"x.ape", ape, monkeys.size(), ape.size(), monkeys});

        const Bytes dsfAudio = dsd_fixture::DSF({DSDChannelBytes(0), DSDChannelBytes(1)});
        const Bytes dsf = taggedByEngine("x.dsf", dsfAudio);
        list.push_back({"x.dsf", dsf, dsfAudio.size(), dsf.size(), Bytes(dsfAudio.begin() + 28, dsfAudio.end())});

        const Bytes dffAudio = dsd_fixture::DSDIFF({DSDChannelBytes(0), DSDChannelBytes(1)});
        const Bytes dff = taggedByEngine("x.dff", dffAudio);
        const std::size_t sound = Find(dffAudio, "DSD ", 16);
        list.push_back(
            {"x.dff", dff, dffAudio.size(), dff.size(), Bytes(dffAudio.begin() + long(sound), dffAudio.end())});
        return list;
    }

    // Reads the bytes as a file, then changes its title and writes it: every failure must be an
    // audio-file error. With `audio`, a successful write keeps those bytes whole.
    corruption::Outcome readAndWrite(const std::string &fileName, const Bytes &bytes, const Bytes *audio) {
        const auto path = directory_.pathFor(fileName);
        audio_fixtures::WriteFile(path, bytes);
        NSErrorPtr error;
        const auto file = KMRAudioFile::audioFileWithURL(foundation::URL::fileURL(path.string()), &error);
        if (!file) {
            EXPECT_EQ(error ? error->domain() : "", KMRAudioFileErrorDomain);
            return corruption::Outcome::error;
        }
        file->metadata()->setTitle("A title long enough to need more room than before");
        if (!file->writeMetadata(&error)) {
            EXPECT_EQ(error ? error->domain() : "", KMRAudioFileErrorDomain);
            EXPECT_EQ(audio_fixtures::ReadFile(path), bytes) << "a failed write changed the file";
            return corruption::Outcome::error;
        }
        if (audio) {
            const Bytes written = audio_fixtures::ReadFile(path);
            EXPECT_NE(std::search(written.begin(), written.end(), audio->begin(), audio->end()), written.end())
                << fileName << ": the audio bytes are no longer whole ";
        }
        return corruption::Outcome::decoded;
    }

    TemporaryDirectory directory_;
};

TEST_F(FormatCorruptionTests, MutationsAnywhere) {
    for (const Fixture &fixture : fixtures()) {
        SCOPED_TRACE(fixture.fileName);
        const corruption::Summary summary = corruption::Run(
            fixture.file, [&](const Bytes &bytes) { return readAndWrite(fixture.fileName, bytes, nullptr); }, kOptions);
        EXPECT_GT(summary.decoded, 0u);
    }
}

TEST_F(FormatCorruptionTests, MutationsOfTheTagBytesKeepTheAudio) {
    for (const Fixture &fixture : fixtures()) {
        SCOPED_TRACE(fixture.fileName);
        ASSERT_LT(fixture.tagBegin, fixture.tagEnd);
        const Bytes before(fixture.file.begin(), fixture.file.begin() + long(fixture.tagBegin));
        const Bytes tag(fixture.file.begin() + long(fixture.tagBegin), fixture.file.begin() + long(fixture.tagEnd));
        const Bytes after(fixture.file.begin() + long(fixture.tagEnd), fixture.file.end());
        const corruption::Summary summary = corruption::Run(
            tag,
            [&](const Bytes &mutated) {
                Bytes bytes = before;
                bytes.insert(bytes.end(), mutated.begin(), mutated.end());
                bytes.insert(bytes.end(), after.begin(), after.end());
                return readAndWrite(fixture.fileName, bytes, &fixture.audio);
            },
            kOptions);
        EXPECT_GT(summary.decoded, 0u);
    }
}

} // namespace
