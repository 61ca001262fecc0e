/*
 * Builds DSDIFF files byte by byte, writes each to a temporary path and opens it with DSDIFFFile
 * to check the stream properties, which tag supplies each field, where saved tags land, and which
 * broken layouts are refused. Form wraps FVER and the given chunks in an FRM8 chunk. Prop builds
 * the PROP chunk, Text builds a DIIN text chunk, and ID3Chunk renders a TagLib ID3v2 tag. Walk
 * parses saved bytes back into chunk paths and offsets, so a saved layout can be compared chunk by
 * chunk with the original.
 */
#include "engine/files/taglib/DSDIFFFile.h"

#include "tests/engine/files/taglib/TagLibFileSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace taglib_fixture;
using dsd_fixture::Concat;
using dsd_fixture::PutBE;
using dsd_fixture::PutTag;
using kmr::tl::DSDIFFFile;

// A chunk with the pad byte that an odd size needs (the writer's own).
Bytes Padded(const std::string &id, const Bytes &data) {
    return dsd_fixture::Chunk(id, data);
}

// The data is a 4-byte big-endian length and then the text: "Old" gives 7 bytes, an odd size that
// Padded follows with a pad byte.
Bytes Text(const std::string &id, const std::string &text) {
    Bytes data;
    PutBE(data, text.size(), 4);
    PutTag(data, text);
    return Padded(id, data);
}

// PROP holds the "SND " type, a 2,822,400 Hz FS chunk, a CHNL chunk with a channel count and one
// ID per channel, and a CMPR chunk. CMPR holds the compression type, a count byte of 14, the
// 14-character name and a zero byte, 20 bytes in all. Any `extra` goes last inside PROP, which is
// how an ID3 chunk gets nested there. A count of 0 builds the "no channels" case.
Bytes Prop(const Bytes &extra = {}, const std::string &compression = "DSD ", uint16_t channels = 2) {
    Bytes data, fs, chnl, cmpr;
    PutTag(data, "SND ");
    PutBE(fs, 2822400, 4);
    PutBE(chnl, channels, 2);
    for (uint16_t c = 0; c < channels; ++c)
        PutTag(chnl, "C00" + std::to_string(c));
    PutTag(cmpr, compression);
    cmpr.push_back(14);
    PutTag(cmpr, "not compressed");
    cmpr.push_back(0);
    return Padded("PROP", Concat({data, Padded("FS  ", fs), Padded("CHNL", chnl), Padded("CMPR", cmpr), extra}));
}

// 2000 bytes of 1-bit stereo are 16,000 bits, or 8000 samples a channel, which is the sample count
// the Properties test expects.
const Bytes kSound = dsd_fixture::Chunk("DSD ", dsd_fixture::Pattern(2000, 3));

// The FRM8 data starts with the "DSD " form type, then an FVER chunk, then the chunks in the order
// given.
Bytes Form(const std::vector<Bytes> &chunks) {
    Bytes form;
    PutTag(form, "DSD ");
    Bytes version;
    PutBE(version, 0x01050000, 4);
    form = Concat({form, dsd_fixture::Chunk("FVER", version)});
    for (const Bytes &chunk : chunks)
        form = Concat({form, chunk});
    return dsd_fixture::Chunk("FRM8", form);
}

Bytes ID3Chunk(const char *title, const char *artist = "") {
    TagLib::ID3v2::Tag tag;
    tag.setTitle(title);
    tag.setArtist(artist);
    return Padded("ID3 ", ToBytes(tag.render()));
}

// `path` joins the IDs of the enclosing chunks with "/". `offset` is where the 12-byte header
// starts, and `size` is the size stored in that header, so it excludes the header and the pad
// byte.
struct Chunk {
    std::string path;
    uint64_t offset;
    uint64_t size;
};

// Every chunk of a file, reading an odd size's pad byte: those named in `containers` hold chunks
// after a 4-byte type ("FRM8", "PROP") or directly ("DIIN").
std::vector<Chunk> Walk(const Bytes &file, uint64_t begin, uint64_t end, const std::string &parent = "") {
    std::vector<Chunk> chunks;
    // Each header is a 4-byte ID and an 8-byte big-endian size, so fewer than 12 bytes left ends
    // the walk.
    while (begin + 12 <= end) {
        const std::string id(file.begin() + long(begin), file.begin() + long(begin) + 4);
        uint64_t size = 0;
        for (int i = 0; i < 8; ++i)
            size = (size << 8) | file[begin + 4 + size_t(i)];
        chunks.push_back({parent + id, begin, size});
        const uint64_t data = begin + 12;
        // FRM8 and PROP begin with a 4-byte type, so their children start 4 bytes into the data.
        if (id == "FRM8" || id == "PROP")
            for (const Chunk &c : Walk(file, data + 4, data + size, parent + id + "/"))
                chunks.push_back(c);
        if (id == "DIIN")
            for (const Chunk &c : Walk(file, data, data + size, parent + id + "/"))
                chunks.push_back(c);
        // An odd size skips the pad byte too: a 7-byte chunk at 100 puts the next one at 100 + 12
        // + 7 + 1 = 120.
        begin = data + size + (size % 2);
    }
    return chunks;
}

std::vector<std::string> Paths(const std::vector<Chunk> &chunks) {
    std::vector<std::string> paths;
    for (const Chunk &c : chunks)
        paths.push_back(c.path);
    return paths;
}

// The result is the header and the data, without any pad byte.
Bytes DataOf(const Bytes &file, const Chunk &chunk) {
    return Bytes(file.begin() + long(chunk.offset), file.begin() + long(chunk.offset + 12 + chunk.size));
}

class DSDIFFFileTests : public ::testing::Test {
protected:
    const TemporaryDirectory folder_;
    const std::filesystem::path path_ = folder_.pathFor("track.dff");
};

TEST_F(DSDIFFFileTests, Properties) {
    Bytes frte, dst;
    // The FRTE chunk declares 150 frames at 75 a second: 2 seconds, so 150 × 2822400 / 75 =
    // 5,644,800 samples and 2000 ms.
    PutBE(frte, 150, 4);
    PutBE(frte, 75, 2);
    dst = Concat({dsd_fixture::Chunk("FRTE", frte), Padded("DSTF", {1, 2, 3})});
    struct Case {
        const char *name;
        Bytes file;
        uint64_t sampleCount;
        int milliseconds;
    };
    const Case cases[] = {
        {"DSD", Form({Prop(), kSound}), 8000, 2},
        {"DST", Form({Prop({}, "DST "), Padded("DST ", dst)}), 150 * 2822400 / 75, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path_, c.file);
        Opened<DSDIFFFile> file(path_, true);
        ASSERT_TRUE(file->isValid());
        const kmr::tl::StreamProperties *properties = file->audioProperties();
        EXPECT_EQ(properties->sampleRate(), 2822400);
        EXPECT_EQ(properties->channels(), 2);
        EXPECT_EQ(properties->bitsPerSample(), 1);
        EXPECT_EQ(properties->sampleCount(), c.sampleCount);
        EXPECT_EQ(properties->lengthInMilliseconds(), c.milliseconds);
        // 2,822,400 × 2 channels / 1000 is 5644.8, truncated to 5644. DST expects the same value
        // even though its sound data is a few bytes.
        EXPECT_EQ(properties->bitrate(), 5644);
        // With no tag chunk present, the file reports no tags yet still hands out tag objects to
        // fill.
        EXPECT_FALSE(file->hasDIINTag());
        EXPECT_FALSE(file->hasID3v2Tag());
        EXPECT_NE(file->DIINTag(), nullptr);
        EXPECT_NE(file->ID3v2Tag(), nullptr);
    }
}

TEST_F(DSDIFFFileTests, ReadsTheID3v2TagFirstThenTheEditedMasterInformation) {
    // DITI holds UTF-8 and DIAR holds Latin-1 (0xE9). Both must read back as the same UTF-8
    // "Café".
    const Bytes diin = Padded("DIIN", Concat({Text("DITI", "Caf\xC3\xA9"), Text("DIAR", "Caf\xE9 Noir")}));
    struct Case {
        const char *name;
        Bytes file;
        const char *title;
        const char *artist;
    };
    const Case cases[] = {
        {"DIIN alone (UTF-8 and Latin-1)", Form({Prop(), diin, kSound}), "Caf\xC3\xA9", "Caf\xC3\xA9 Noir"},
        {"after an odd chunk's pad byte", Form({Prop(), Padded("COMT", {1, 2, 3}), diin, kSound}), "Caf\xC3\xA9",
         "Caf\xC3\xA9 Noir"},
        {"an ID3 chunk at the root", Form({Prop(), diin, kSound, ID3Chunk("Tagged")}), "Tagged", "Caf\xC3\xA9 Noir"},
        {"an ID3 chunk in PROP", Form({Prop(ID3Chunk("In PROP", "Someone")), kSound}), "In PROP", "Someone"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path_, c.file);
        Opened<DSDIFFFile> file(path_, true);
        ASSERT_TRUE(file->isValid());
        EXPECT_EQ(file->tag()->title().to8Bit(true), c.title);
        EXPECT_EQ(file->tag()->artist().to8Bit(true), c.artist);
    }
}

TEST_F(DSDIFFFileTests, SavesBothTagsWhereTheyStandAndKeepsEveryOtherChunk) {
    // The sound data decoder reads no pad byte after a chunk: the chunks around it are even.
    const Bytes comment = Padded("COMT", {0, 1, 9, 8});
    // EMID has an odd size, so its pad byte must survive the save.
    const Bytes emid = Padded("EMID", {'i', 'd', '!'});
    const Bytes original = Form({Prop(), comment, Padded("DIIN", Concat({emid, Text("DITI", "Old")})), kSound,
                                 dsd_fixture::Chunk("MARK", {1, 2}), ID3Chunk("Old", "Old artist")});
    WriteFile(path_, original);
    {
        Opened<DSDIFFFile> file(path_);
        file->tag()->setTitle("New title");
        file->tag()->setArtist("New artist, odd");
        file->ID3v2Tag()->setAlbum("Album");
        ASSERT_TRUE(file.save());
    }
    const Bytes saved = ReadFile(path_);
    const std::vector<Chunk> chunks = Walk(saved, 0, saved.size());
    // DIIN stays in place and gains DIAR after its existing children. ID3 stays last.
    EXPECT_EQ(Paths(chunks),
              (std::vector<std::string>{"FRM8", "FRM8/FVER", "FRM8/PROP", "FRM8/PROP/FS  ", "FRM8/PROP/CHNL",
                                        "FRM8/PROP/CMPR", "FRM8/COMT", "FRM8/DIIN", "FRM8/DIIN/EMID", "FRM8/DIIN/DITI",
                                        "FRM8/DIIN/DIAR", "FRM8/DSD ", "FRM8/MARK", "FRM8/ID3 "}));
    // The FRM8 size in the header must be updated to cover the rewritten file.
    EXPECT_EQ(chunks[0].size + 12, saved.size());
    for (const Chunk &c : chunks) {
        // Only the chunks the writer produced are required to be even-sized. Kept chunks keep
        // their original sizes.
        const bool written = c.path == "FRM8/DIIN" || c.path == "FRM8/ID3 ";
        EXPECT_TRUE(!written || c.size % 2 == 0) << c.path << ": the decoder skips no pad byte";
    }
    const std::vector<Chunk> before = Walk(original, 0, original.size());
    for (const char *kept : {"FRM8/PROP", "FRM8/COMT", "FRM8/DIIN/EMID", "FRM8/DSD ", "FRM8/MARK"}) {
        auto find = [&](const std::vector<Chunk> &list, const Bytes &file) {
            for (const Chunk &c : list)
                if (c.path == kept)
                    return DataOf(file, c);
            return Bytes();
        };
        EXPECT_EQ(find(chunks, saved), find(before, original)) << kept;
    }
    // Bytes 12 to 15 of the ID3 chunk are the start of its data: the "ID3" magic and major version
    // 4, as written by the save.
    const Bytes id3(saved.begin() + long(chunks.back().offset) + 12, saved.begin() + long(chunks.back().offset) + 16);
    EXPECT_EQ(id3, (Bytes{'I', 'D', '3', 4}));
    EXPECT_EQ(DSDPackets(saved), DSDPackets(original));

    Opened<DSDIFFFile> file(path_, true);
    EXPECT_EQ(file->DIINTag()->title(), "New title");
    EXPECT_EQ(file->DIINTag()->artist(), "New artist, odd");
    EXPECT_EQ(file->ID3v2Tag()->title(), "New title");
    EXPECT_EQ(file->ID3v2Tag()->album(), "Album");
}

TEST_F(DSDIFFFileTests, NewTagsGoToTheEndOfTheFormAndEmptyOnesAreDropped) {
    const Bytes original = Form({Prop(), kSound, Padded("COMT", {1, 2, 3})});
    WriteFile(path_, original);
    {
        Opened<DSDIFFFile> file(path_);
        file->tag()->setTitle("Title");
        ASSERT_TRUE(file.save());
    }
    const Bytes saved = ReadFile(path_);
    // With no tag chunks before, DIIN and ID3 are appended after the last chunk of the form.
    EXPECT_EQ(Paths(Walk(saved, 0, saved.size())),
              (std::vector<std::string>{"FRM8", "FRM8/FVER", "FRM8/PROP", "FRM8/PROP/FS  ", "FRM8/PROP/CHNL",
                                        "FRM8/PROP/CMPR", "FRM8/DSD ", "FRM8/COMT", "FRM8/DIIN", "FRM8/DIIN/DITI",
                                        "FRM8/ID3 "}));
    // Skipping the FRM8 header, whose size changed, the original bytes stay a prefix of the saved
    // file.
    EXPECT_TRUE(std::equal(original.begin() + 12, original.end(), saved.begin() + 12));
    {
        Opened<DSDIFFFile> file(path_);
        // An empty title empties both tags, and the save drops both chunks, restoring the original
        // bytes including the FRM8 size.
        file->tag()->setTitle("");
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(ReadFile(path_), original);
}

TEST_F(DSDIFFFileTests, ATagInsidePropKeepsPropWhole) {
    const Bytes original = Form({Prop(ID3Chunk("Old")), kSound});
    WriteFile(path_, original);
    {
        Opened<DSDIFFFile> file(path_);
        file->tag()->setTitle("A longer title than before");
        ASSERT_TRUE(file.save());
    }
    const Bytes saved = ReadFile(path_);
    // The ID3 chunk is rewritten inside PROP with no second one at the root. The new DIIN still
    // goes to the end.
    EXPECT_EQ(
        Paths(Walk(saved, 0, saved.size())),
        (std::vector<std::string>{"FRM8", "FRM8/FVER", "FRM8/PROP", "FRM8/PROP/FS  ", "FRM8/PROP/CHNL",
                                  "FRM8/PROP/CMPR", "FRM8/PROP/ID3 ", "FRM8/DSD ", "FRM8/DIIN", "FRM8/DIIN/DITI"}));
    EXPECT_EQ(DSDPackets(saved), DSDPackets(original));
    EXPECT_EQ(Opened<DSDIFFFile>(path_, true)->tag()->title(), "A longer title than before");
}

TEST_F(DSDIFFFileTests, ADSTFileWithAnIndexKeepsItsSoundDataWhereItIs) {
    Bytes frte, index;
    PutBE(frte, 1, 4);
    PutBE(frte, 75, 2);
    // One DSTI entry: an 8-byte offset of 0 and a 4-byte length of 4.
    PutBE(index, 0, 8);
    PutBE(index, 4, 4);
    const Bytes original =
        Form({Prop({}, "DST "), Padded("DIIN", Text("DITI", "abc")),
              Padded("DST ", Concat({dsd_fixture::Chunk("FRTE", frte), Padded("DSTF", {9, 9, 9, 9})})),
              Padded("DSTI", index)});
    WriteFile(path_, original);
    {
        Opened<DSDIFFFile> file(path_);
        file->tag()->setTitle("a longer title");
        // A longer title grows DIIN, which stands before the sound data, so the save is refused
        // and the file must stay byte for byte the same.
        EXPECT_FALSE(file.save());
    }
    EXPECT_EQ(ReadFile(path_), original);
    {
        // A title of the same size moves nothing; the new ID3 chunk goes after the sound data.
        Opened<DSDIFFFile> file(path_);
        file->tag()->setTitle("xyz");
        EXPECT_TRUE(file.save());
    }
    const Bytes saved = ReadFile(path_);
    const std::vector<Chunk> before = Walk(original, 0, original.size());
    const std::vector<Chunk> after = Walk(saved, 0, saved.size());
    // Comparing by index works because the save only appends after the chunks it keeps.
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].path == "FRM8/DST " || before[i].path == "FRM8/DSTI") {
            EXPECT_EQ(after[i].offset, before[i].offset);
            EXPECT_EQ(DataOf(saved, after[i]), DataOf(original, before[i]));
        }
    }
    EXPECT_EQ(after.back().path, "FRM8/ID3 ");
    EXPECT_EQ(Opened<DSDIFFFile>(path_, true)->DIINTag()->title(), "xyz");
}

TEST_F(DSDIFFFileTests, RefusesBrokenStructures) {
    Bytes overrun = Form({Prop(), kSound});
    // Byte 11 of a chunk is the low byte of its size. kSound is the last chunk, so one more byte
    // runs past the form.
    overrun[overrun.size() - kSound.size() + 11] += 1; // the sound chunk one byte longer than the form
    Bytes formTooLong = Form({Prop(), kSound});
    // Byte 11 of the file is the low byte of the FRM8 size, which now claims 2 bytes the file does
    // not have.
    formTooLong[11] += 2;
    Bytes noChannels = Form({Prop({}, "DSD ", 0), kSound});
    const std::pair<const char *, Bytes> cases[] = {
        {"a chunk past the form's end", overrun},
        {"a form past the file's end", formTooLong},
        {"no channels", noChannels},
        {"no PROP", Form({kSound})},
        {"no sound data", Form({Prop()})},
        {"a DIIN chunk past its parent",
         Form({Prop(), Padded("DIIN", dsd_fixture::Chunk("DITI", {0, 0, 0, 1, 'a', 0}, 50)), kSound})},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        WriteFile(path_, bytes);
        EXPECT_FALSE(Opened<DSDIFFFile>(path_, true)->isValid());
    }
}

} // namespace
