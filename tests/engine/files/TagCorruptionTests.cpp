// A few hundred mutations of a rich tag of each format (tests/support/corruption): TagLib parses the
// damaged bytes, our readers map what it gives, our writers write a changed model back and the tag
// is rendered again. Nothing may crash, hang or read out of bounds.

#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v1Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibMP4Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"
#include "tests/engine/files/TagFixtures.h"
#include "tests/support/corruption/CorruptionPass.h"

#include <taglib/mp4file.h>

#include <gtest/gtest.h>

#include <cstring>

using foundation::Data;
using foundation::Dictionary;
using tag_fixtures::bytesOf;
using tag_fixtures::Picture;
using tag_fixtures::vectorOf;

namespace {

// A model with a value under every key and pictures of three kinds.
KMRAudioMetadata RichModel() {
    // Every key of the shared set first gets a text made from its own name, so each text field a
    // writer maps is filled and has bytes to be mutated.
    KMRAudioMetadata model;
    for (std::string_view key : KMRAudioMetadata::sharedKeySet())
        model.setObject(std::string(key) + " text", key);
    // Any text the loop put under the pictures key goes, so that key holds only the three pictures
    // attached below.
    model.removeObjectForKey(KMRAudioMetadataKeyAttachedPictures);
    model.setTrackNumber(3);
    model.setTrackTotal(12);
    model.setDiscNumber(1);
    model.setDiscTotal(2);
    model.setBpm(120);
    model.setRating(196);
    model.setCompilation(true);
    model.setReplayGainReferenceLoudness(89);
    model.setReplayGainTrackGain(-6.47);
    model.setReplayGainTrackPeak(0.98765);
    model.setReplayGainAlbumGain(-7.5);
    model.setReplayGainAlbumPeak(1);
    model.setAdditionalMetadata(Dictionary{{"ENCODER", "lyrafon"}, {"MOOD", "calm"}});
    // A JPEG and a PNG the image sniffer reads, with and without a description, and bytes no
    // sniffer knows, each under a different picture type.
    model.attachPicture(Picture(tag_fixtures::JPEGImage(16, 16), 3, "front"));
    model.attachPicture(Picture(tag_fixtures::PNGImage(8, 8), 4));
    model.attachPicture(Picture(tag_fixtures::UnknownImage(), 0, "other"));
    return model;
}

// What a pass over a damaged tag ends in: an error when the reading found nothing in it.
corruption::Outcome outcome(const KMRAudioMetadata &read) {
    // Exactly one entry and no pictures counts as nothing read; a second entry or any picture
    // makes the pass decoded. The test takes this count before change() adds a title and a picture
    // of its own.
    const bool empty = read.dictionaryRepresentation().size() == 1 && read.attachedPictures().empty();
    return empty ? corruption::Outcome::error : corruption::Outcome::decoded;
}

// Alters a text, a decimal and the picture list, so the write back into the parsed tag has to
// replace parsed fields and add a picture instead of leaving the damaged tag as it was.
void change(KMRAudioMetadata &metadata) {
    metadata.setTitle("changed");
    metadata.setReplayGainTrackGain(1.5);
    metadata.attachPicture(Picture(tag_fixtures::WebPImage(2, 2), 5));
}

class TagCorruptionTests : public tag_fixtures::TagMappingTest {};

} // namespace

// Run mutates the rendered tag and calls the lambda on each damaged copy. The lambda reads,
// changes, writes back and renders, and reports whether the read found anything. Requiring some
// decoded passes shows the mutations did not all leave the tag unreadable.
TEST_F(TagCorruptionTests, ID3v2) {
    const KMRAudioMetadata model = RichModel();
    TagLib::ID3v2::Tag tag;
    kmr::setID3v2TagFromMetadata(&model, &tag, true);
    const corruption::Summary summary = corruption::Run(vectorOf(tag.render()), [](const std::vector<uint8_t> &bytes) {
        // parseID3v2 keeps the MemoryFile alive beside the tag, because rendering the tag asks the
        // file for its length.
        const auto parsed = tag_fixtures::parseID3v2(bytesOf(bytes));
        KMRAudioMetadata read;
        addMetadataFromTagLibID3v2Tag(read, parsed.get());
        const corruption::Outcome result = outcome(read);
        change(read);
        // Writing into the parsed tag rather than a fresh one sends the frames TagLib kept from
        // the damaged bytes through the writer. The render result is discarded; the pass only has
        // to get through it.
        kmr::setID3v2TagFromMetadata(&read, parsed.get(), true);
        parsed->render();
        return result;
    });
    EXPECT_GT(summary.decoded, 0u);
}

TEST_F(TagCorruptionTests, ID3v1) {
    const KMRAudioMetadata model = RichModel();
    TagLib::ID3v1::Tag tag;
    kmr::setID3v1TagFromMetadata(&model, &tag);
    corruption::Run(vectorOf(tag.render()), [](const std::vector<uint8_t> &bytes) {
        // The file is declared before the tag, so the tag that reads from it is destroyed first.
        tag_fixtures::MemoryFile file(bytesOf(bytes));
        TagLib::ID3v1::Tag parsed(&file, 0);
        KMRAudioMetadata read;
        addMetadataFromTagLibID3v1Tag(read, &parsed);
        const corruption::Outcome result = outcome(read);
        change(read);
        kmr::setID3v1TagFromMetadata(&read, &parsed);
        parsed.render();
        return result;
    });
}

TEST_F(TagCorruptionTests, APE) {
    const KMRAudioMetadata model = RichModel();
    TagLib::APE::Tag tag;
    kmr::setAPETagFromMetadata(&model, &tag, true);
    const corruption::Summary summary = corruption::Run(vectorOf(tag.render()), [](const std::vector<uint8_t> &bytes) {
        // parseAPE places the footer 32 bytes before the end. With 20 bytes that offset would be
        // -12, so shorter inputs count as errors without parsing.
        if (bytes.size() < 32)
            return corruption::Outcome::error; // no room for a footer
        const auto parsed = tag_fixtures::parseAPE(bytesOf(bytes));
        KMRAudioMetadata read;
        addMetadataFromTagLibAPETag(read, parsed.get());
        const corruption::Outcome result = outcome(read);
        change(read);
        kmr::setAPETagFromMetadata(&read, parsed.get(), true);
        parsed->render();
        return result;
    });
    EXPECT_GT(summary.decoded, 0u);
}

TEST_F(TagCorruptionTests, XiphCommentWithPictures) {
    const KMRAudioMetadata model = RichModel();
    TagLib::Ogg::XiphComment comment;
    kmr::setXiphCommentFromMetadata(&model, &comment, true);
    const corruption::Summary summary =
        corruption::Run(vectorOf(comment.render()), [](const std::vector<uint8_t> &bytes) {
            TagLib::Ogg::XiphComment parsed(bytesOf(bytes));
            KMRAudioMetadata read;
            addMetadataFromTagLibXiphComment(read, &parsed);
            const corruption::Outcome result = outcome(read);
            change(read);
            kmr::setXiphCommentFromMetadata(&read, &parsed, true);
            parsed.render();
            return result;
        });
    EXPECT_GT(summary.decoded, 0u);
}

// A single FLAC picture block is mutated on its own. A block TagLib's parse refuses counts as an
// error, and any block it accepts is converted to the model and back.
TEST_F(TagCorruptionTests, FLACPicture) {
    const auto picture = kmr::ConvertAttachedPictureToFLACPicture(Picture(tag_fixtures::PNGImage(8, 8), 3, "d").get());
    corruption::Run(vectorOf(picture->render()), [](const std::vector<uint8_t> &bytes) {
        TagLib::FLAC::Picture parsed;
        if (!parsed.parse(bytesOf(bytes)))
            return corruption::Outcome::error;
        KMRAudioMetadata read;
        read.attachPicture(kmr::AttachedPictureFromFLACPicture(parsed));
        kmr::ConvertAttachedPictureToFLACPicture(read.attachedPictures()[0].get());
        return corruption::Outcome::decoded;
    });
}

namespace {

// Reads four bytes most significant first: 00 00 01 0A gives 266. offset + 4 must lie within the
// vector.
std::uint32_t bigEndian32(const std::vector<std::uint8_t> &bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) << 24 | std::uint32_t(bytes[offset + 1]) << 16 |
           std::uint32_t(bytes[offset + 2]) << 8 | bytes[offset + 3];
}

void setBigEndian32(std::vector<std::uint8_t> &bytes, std::size_t offset, std::uint32_t value) {
    for (int index = 0; index < 4; ++index)
        bytes[offset + static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(value >> (24 - 8 * index));
}

// The offset of the atom of the type among the atoms in [begin, end), or nothing.
std::optional<std::size_t> findAtom(const std::vector<std::uint8_t> &bytes, std::size_t begin, std::size_t end,
                                    const char *type) {
    // Walks sibling atoms. Each starts with a four-byte big-endian size that counts its own
    // eight-byte header, followed by a four-byte type. The walk stops when no full header fits
    // before end.
    for (std::size_t position = begin; position + 8 <= end;) {
        const std::uint32_t size = bigEndian32(bytes, position);
        // A size under 8 cannot cover its own header and would stall the walk or step it back. A
        // size past end runs out of the parent. In both cases the search gives up instead of
        // reading on.
        if (size < 8 || position + size > end)
            return std::nullopt;
        if (std::memcmp(&bytes[position + 4], type, 4) == 0)
            return position;
        position += size;
    }
    return std::nullopt;
}

} // namespace

// The m4a's "ilst" atom alone is mutated; it goes back into the file with the sizes of the atoms
// around it ("moov", "udta", "meta") following its length, so that TagLib finds it.
TEST_F(TagCorruptionTests, MP4Items) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    const TemporaryDirectory directory;
    const std::string path = directory.pathFor("short.m4a").string();
    // Encodes 0.05 s of mono silence as AAC, giving a real m4a that TagLib can open and save.
    ASSERT_TRUE(test_support::CommandOutput("ffmpeg -v error -f lavfi -i anullsrc=r=44100:cl=mono -t 0.05 -c:a aac " +
                                            test_support::ShellQuote(path)));
    {
        const KMRAudioMetadata model = RichModel();
        // The false skips reading audio properties. The file closes at the end of the block, after
        // save has written the rich tag.
        TagLib::MP4::File file(path.c_str(), false);
        kmr::setMP4TagFromMetadata(&model, file.tag(), true);
        ASSERT_TRUE(file.save());
    }
    const std::vector<std::uint8_t> original = directory.read("short.m4a").vector();
    // parents collects the offsets of moov, udta and meta, whose size fields later have to follow
    // the length of the mutated ilst.
    std::vector<std::size_t> parents;
    std::size_t begin = 0, end = original.size();
    for (const char *type : {"moov", "udta", "meta"}) {
        const auto atom = findAtom(original, begin, end, type);
        ASSERT_TRUE(atom) << type;
        parents.push_back(*atom);
        // The search narrows to the atom's children. A meta at 1000 with size 500 gives begin 1012
        // and end 1500, because its header is followed by four bytes of version and flags.
        end = *atom + bigEndian32(original, *atom);
        begin = *atom + (std::strcmp(type, "meta") == 0 ? 12 : 8); // "meta" is a full atom
    }
    const auto ilst = findAtom(original, begin, end, "ilst");
    ASSERT_TRUE(ilst);
    // The slice includes ilst's own header, so its size and type are mutated as well.
    const std::size_t ilstSize = bigEndian32(original, *ilst);
    const std::vector<std::uint8_t> items(original.begin() + static_cast<std::ptrdiff_t>(*ilst),
                                          original.begin() + static_cast<std::ptrdiff_t>(*ilst + ilstSize));

    const corruption::Summary summary = corruption::Run(items, [&](const std::vector<uint8_t> &mutated) {
        // The file is rebuilt from the bytes before ilst, the mutated ilst and the bytes after it.
        // Every parent lies before ilst, so the parents' offsets do not change.
        std::vector<std::uint8_t> bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(*ilst));
        bytes.insert(bytes.end(), mutated.begin(), mutated.end());
        bytes.insert(bytes.end(), original.begin() + static_cast<std::ptrdiff_t>(*ilst + ilstSize), original.end());
        // Each parent's size moves by the change in length, and the unsigned arithmetic wraps
        // back. A moov of 2000 with ilst shrinking from 600 to 550 gives 2000 + (550 - 600), which
        // the cast to 32 bits turns into 1950.
        for (std::size_t parent : parents)
            setBigEndian32(bytes, parent,
                           static_cast<std::uint32_t>(bigEndian32(original, parent) + mutated.size() - ilstSize));
        TagLib::ByteVectorStream stream(bytesOf(bytes));
        TagLib::MP4::File file(&stream, false);
        // A file TagLib rejects, or one that yields no tag, ends the pass as an error before any
        // reading.
        if (!file.isValid() || !file.tag())
            return corruption::Outcome::error;
        KMRAudioMetadata read;
        addMetadataFromTagLibMP4Tag(read, file.tag());
        const corruption::Outcome result = outcome(read);
        change(read);
        kmr::setMP4TagFromMetadata(&read, file.tag(), true);
        return result;
    });
    EXPECT_GT(summary.decoded, 0u);
}
