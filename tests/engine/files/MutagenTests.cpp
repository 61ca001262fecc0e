// Tags written by python3-mutagen, changed through our mappings and saved by TagLib, then read by
// mutagen again: what the model did not change stays exactly as mutagen wrote it.

#include "engine/files/KMRAudioMetadata+TagLibAPETag.h"
#include "engine/files/KMRAudioMetadata+TagLibID3v2Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibMP4Tag.h"
#include "engine/files/KMRAudioMetadata+TagLibXiphComment.h"
#include "tests/engine/files/TagFixtures.h"

#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using foundation::Data;
using foundation::Dictionary;
using tag_fixtures::Picture;

namespace {

// write-FORMAT PATH WEBP-HEX writes the rich tag; dump-FORMAT PATH prints one line per frame, field or
// item (pictures with their bytes in hex).
constexpr char kScript[] = R"PY(
import base64, sys
from mutagen.id3 import ID3, APIC, POPM, TDRC, TIT2, TPE1, TRCK, TXXX
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
from mutagen.mp4 import MP4, MP4Cover, MP4FreeForm
from mutagen.apev2 import APEv2, APEValue, BINARY

command, path = sys.argv[1], sys.argv[2]
webp = bytes.fromhex(sys.argv[3]) if len(sys.argv) > 3 else b''

if command == 'write-id3':
    tags = ID3()
    tags.add(TIT2(encoding=3, text=['Old']))
    tags.add(TPE1(encoding=3, text=['A', 'B']))
    tags.add(TRCK(encoding=3, text=['3/12']))
    tags.add(TDRC(encoding=3, text=['2004']))
    tags.add(POPM(email='a@example.org', rating=196, count=5))
    tags.add(POPM(email='b@example.org', rating=64, count=9))
    tags.add(TXXX(encoding=3, desc='FOREIGN', text=['kept']))
    tags.add(APIC(encoding=3, mime='image/webp', type=3, desc='cover', data=webp))
    tags.save(path, v2_version=4)
elif command == 'dump-id3':
    for frame in ID3(path).values():
        if frame.FrameID == 'APIC':
            print('APIC', int(frame.encoding), frame.mime, int(frame.type), frame.desc, frame.data.hex(), sep='\t')
        else:
            print(repr(frame))
elif command == 'write-vorbis':
    f = OggVorbis(path)
    f.tags.clear()
    f['TITLE'] = ['Old']
    f['ARTIST'] = ['A', 'B']
    f['TRACKNUMBER'] = ['3/12']
    f['DATE'] = ['2004']
    f['FOREIGN'] = ['kept']
    picture = Picture()
    picture.type, picture.mime, picture.desc, picture.width, picture.height, picture.depth = 3, 'image/webp', 'cover', 5, 7, 8
    picture.data = webp
    f['METADATA_BLOCK_PICTURE'] = [base64.b64encode(picture.write()).decode('ascii')]
    f.save()
elif command == 'dump-vorbis':
    for key, value in OggVorbis(path).tags:
        if key.upper() == 'METADATA_BLOCK_PICTURE':
            p = Picture(base64.b64decode(value))
            print('PICTURE', p.type, p.mime, p.desc, p.width, p.height, p.depth, p.colors, p.data.hex(), sep='\t')
        else:
            print(key + '=' + value)
elif command == 'write-mp4':
    f = MP4(path)
    f.tags.clear()
    f['\xa9nam'] = ['Old']
    f['\xa9ART'] = ['A', 'B']
    f['trkn'] = [(3, 12)]
    f['\xa9day'] = ['2004']
    f['----:com.apple.iTunes:FOREIGN'] = [MP4FreeForm(b'kept')]
    f['covr'] = [MP4Cover(webp)]
    f.save()
elif command == 'dump-mp4':
    tags = MP4(path).tags
    for key in sorted(tags.keys()):
        for value in tags[key]:
            if key == 'covr':
                print(key, int(value.imageformat), bytes(value).hex(), sep='\t')
            elif isinstance(value, MP4FreeForm):
                print(key, int(value.dataformat), bytes(value).decode(), sep='\t')
            else:
                print(key, repr(value), sep='\t')
elif command == 'write-ape':
    tags = APEv2()
    tags['Title'] = 'Old'
    tags['Artist'] = ['A', 'B']
    tags['TRACKNUMBER'] = '3/12'
    tags['DATE'] = '2004'
    tags['FOREIGN'] = 'kept'
    tags['Cover Art (Front)'] = APEValue(b'cover\x00' + webp, BINARY)
    tags['Other Binary'] = APEValue(b'\x01\x02', BINARY)
    tags.save(path)
elif command == 'dump-ape':
    for key, value in APEv2(path).items():
        if value.kind == BINARY:
            print(key, 'binary', value.value.hex(), sep='\t')
        else:
            print(key, 'text', '|'.join(list(value)), sep='\t')
)PY";

// Lowercase hex, two digits per byte with the high nibble first, the form the script reads with
// bytes.fromhex and prints with .hex(); byte 0x3c gives "3c".
std::string hex(const Data &data) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : data) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Images built once for all tests: a 5x7 WebP given to mutagen as the original picture, a 4x3 PNG
// that replaces it, and bytes of no known image format.
const Data kWebP = tag_fixtures::WebPImage(5, 7);
const Data kPNG = tag_fixtures::PNGImage(4, 3);
const Data kUnknown = tag_fixtures::UnknownImage();

// One change of the model and the lines of mutagen's dump it must change: those that go and those
// that come. Every other line stays.
struct Scenario {
    // Label passed to SCOPED_TRACE so a failure names its scenario.
    const char *what;
    // Applied to the model after the tag is read and before it is written back.
    std::function<void(KMRAudioMetadata &)> change;
    // Lines of mutagen's dump of the original that must be gone; each must appear in that dump or
    // the scenario fails.
    std::vector<std::string> removed;
    std::vector<std::string> added;
};

// A format: its audio from ffmpeg, its tag from mutagen, and TagLib's read-change-write-save through
// our mappings.
struct Format {
    // Suffix of the script's write- and dump- commands.
    const char *name;
    // For MP3 these stop ffmpeg from writing its own ID3v2 tag and Xing header, so the tag mutagen
    // writes is the only one in the file.
    const char *ffmpegArguments;
    const char *extension;
    // Opens the file in TagLib, reads its tag into a model, applies the change, writes the model
    // back with album art and saves, returning the save result.
    std::function<bool(const std::string &path, const std::function<void(KMRAudioMetadata &)> &change)> rewrite;
};

// Saves only the ID3v2 tag, as version 2.4; StripNone keeps any other tag and DoNotDuplicate keeps
// TagLib from copying values into other tag types.
bool rewriteID3v2(const std::string &path, const std::function<void(KMRAudioMetadata &)> &change) {
    TagLib::MPEG::File file(path.c_str(), false);
    KMRAudioMetadata metadata;
    addMetadataFromTagLibID3v2Tag(metadata, file.ID3v2Tag());
    change(metadata);
    kmr::setID3v2TagFromMetadata(&metadata, file.ID3v2Tag(), true);
    return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                     TagLib::File::DoNotDuplicate);
}

// Same steps as the ID3v2 path but through the MP3's APE tag, saving only APE with StripNone so
// other tags stay as they are.
bool rewriteAPE(const std::string &path, const std::function<void(KMRAudioMetadata &)> &change) {
    TagLib::MPEG::File file(path.c_str(), false);
    KMRAudioMetadata metadata;
    addMetadataFromTagLibAPETag(metadata, file.APETag());
    change(metadata);
    kmr::setAPETagFromMetadata(&metadata, file.APETag(), true);
    return file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
}

// For Ogg Vorbis, tag() returns the Xiph comment.
bool rewriteXiph(const std::string &path, const std::function<void(KMRAudioMetadata &)> &change) {
    TagLib::Vorbis::File file(path.c_str(), false);
    KMRAudioMetadata metadata;
    addMetadataFromTagLibXiphComment(metadata, file.tag());
    change(metadata);
    kmr::setXiphCommentFromMetadata(&metadata, file.tag(), true);
    return file.save();
}

bool rewriteMP4(const std::string &path, const std::function<void(KMRAudioMetadata &)> &change) {
    TagLib::MP4::File file(path.c_str(), false);
    KMRAudioMetadata metadata;
    addMetadataFromTagLibMP4Tag(metadata, file.tag());
    change(metadata);
    kmr::setMP4TagFromMetadata(&metadata, file.tag(), true);
    return file.save();
}

// ID3v2 and APE use the same MP3 audio; only the tag mutagen writes and the rewrite path differ.
const Format kID3v2{"id3", "-c:a libmp3lame -id3v2_version 0 -write_xing 0", "mp3", rewriteID3v2};
const Format kAPE{"ape", "-c:a libmp3lame -id3v2_version 0 -write_xing 0", "mp3", rewriteAPE};
const Format kXiph{"vorbis", "-c:a libvorbis", "ogg", rewriteXiph};
const Format kMP4{"mp4", "-c:a aac", "m4a", rewriteMP4};

// Each test has mutagen write one tag, then for every scenario rewrites a fresh copy through
// TagLib and compares mutagen's dumps before and after.
class MutagenTests : public tag_fixtures::TagMappingTest {
protected:
    // Every test needs both tools, so the whole fixture skips when either ffmpeg or mutagen is
    // missing.
    void SetUp() override {
        SKIP_WITHOUT_TOOL("ffmpeg");
        SKIP_WITHOUT_MUTAGEN();
    }

    // The data argument is appended only when non-empty, so dump commands get two arguments and
    // the script uses empty picture bytes; callers treat nullopt as the script failing.
    std::optional<std::string> run(const std::string &command, const std::string &path, const std::string &data = {}) {
        std::vector<std::string> arguments{command, path};
        if (!data.empty())
            arguments.push_back(data);
        return tag_fixtures::RunPython(directory, kScript, arguments);
    }

    void check(const Format &format, const std::vector<Scenario> &scenarios) {
        const std::string audio = directory.pathFor(std::string("audio.") + format.extension).string();
        ASSERT_TRUE(test_support::CommandOutput("ffmpeg -v error -f lavfi -i anullsrc=r=44100:cl=mono -t 0.1 " +
                                                std::string(format.ffmpegArguments) + " " +
                                                test_support::ShellQuote(audio)));
        const std::string original = directory.pathFor(std::string("original.") + format.extension).string();
        // Mutagen writes its tag with the WebP hex as the picture bytes.
        ASSERT_TRUE(run(std::string("write-") + format.name, audio, hex(kWebP)));
        // Renamed to original so that every scenario copies the same untouched file over tagged.*,
        // overwriting it; no scenario sees another's changes.
        std::filesystem::rename(audio, original);
        const auto before = run(std::string("dump-") + format.name, original);
        ASSERT_TRUE(before);
        for (const Scenario &scenario : scenarios) {
            SCOPED_TRACE(scenario.what);
            const std::string path = directory.pathFor(std::string("tagged.") + format.extension).string();
            std::filesystem::copy_file(original, path, std::filesystem::copy_options::overwrite_existing);
            ASSERT_TRUE(format.rewrite(path, scenario.change));
            const auto after = run(std::string("dump-") + format.name, path);
            ASSERT_TRUE(after);

            // Expected lines are the original dump sorted, with each removed line erased once, the
            // added lines appended and the whole resorted; sorting makes frame order irrelevant,
            // and erasing one match at a time lets a scenario remove one of two equal lines.
            std::vector<std::string> expected = tag_fixtures::SortedLines(*before);
            for (const std::string &line : scenario.removed) {
                const auto found = std::find(expected.begin(), expected.end(), line);
                ASSERT_NE(found, expected.end()) << "not in mutagen's tag: " << line << "\n" << *before;
                expected.erase(found);
            }
            expected.insert(expected.end(), scenario.added.begin(), scenario.added.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(tag_fixtures::SortedLines(*after), expected);
        }
    }

    TemporaryDirectory directory;
};

} // namespace

// Rewritten TRCK and TDRC frames come back in Latin-1 while untouched frames stay UTF-8; a rating
// change edits only the first POPM and keeps its count, and clearing the rating removes both POPM
// frames.
TEST_F(MutagenTests, ID3v2KeepsWhatTheModelDidNotChange) {
    // The original cover's dump line: encoding, MIME type, picture type, description and the image
    // bytes, in the script's print order.
    const std::string webp = "APIC\t3\timage/webp\t3\tcover\t" + hex(kWebP);
    check(kID3v2,
          {
              {"title",
               [](KMRAudioMetadata &m) { m.setTitle("New"); },
               {"TIT2(encoding=<Encoding.UTF8: 3>, text=['Old'])"},
               {"TIT2(encoding=<Encoding.UTF8: 3>, text=['New'])"}},
              {"artist",
               [](KMRAudioMetadata &m) { m.setArtist("C"); },
               {"TPE1(encoding=<Encoding.UTF8: 3>, text=['A', 'B'])"},
               {"TPE1(encoding=<Encoding.UTF8: 3>, text=['C'])"}},
              {"track total",
               [](KMRAudioMetadata &m) { m.setTrackTotal(13); },
               {"TRCK(encoding=<Encoding.UTF8: 3>, text=['3/12'])"},
               {"TRCK(encoding=<Encoding.LATIN1: 0>, text=['3/13'])"}},
              {"date",
               [](KMRAudioMetadata &m) { m.setReleaseDate("2004-05-03"); },
               {"TDRC(encoding=<Encoding.UTF8: 3>, text=['2004'])"},
               {"TDRC(encoding=<Encoding.LATIN1: 0>, text=['2004-05-03'])"}},
              {"rating",
               [](KMRAudioMetadata &m) { m.setRating(50); },
               {"POPM(email='a@example.org', rating=196, count=5)"},
               {"POPM(email='a@example.org', rating=50, count=5)"}},
              {"rating removed",
               [](KMRAudioMetadata &m) { m.setRating(std::nullopt); },
               {"POPM(email='a@example.org', rating=196, count=5)", "POPM(email='b@example.org', rating=64, count=9)"},
               {}},
              {"cover replaced",
               [](KMRAudioMetadata &m) {
                   // The replacing PNG is written without description, with encoding 0 and the
                   // image/png MIME type; a picture of no known format gets an empty MIME type.
                   m.removeAllAttachedPictures();
                   m.attachPicture(Picture(kPNG, 3));
               },
               {webp},
               {"APIC\t0\timage/png\t3\t\t" + hex(kPNG)}},
              {"picture of no known format added",
               [](KMRAudioMetadata &m) { m.attachPicture(Picture(kUnknown, 0, "x")); },
               {},
               {"APIC\t0\t\t0\tx\t" + hex(kUnknown)}},
          });
}

// A combined TRACKNUMBER of 3/12 is split into TRACKNUMBER and TRACKTOTAL once the total changes,
// and a field outside the model is edited through the additional metadata.
TEST_F(MutagenTests, XiphCommentsKeepWhatTheModelDidNotChange) {
    // Picture fields in the script's print order: type, MIME, description, width, height, depth,
    // colors, bytes.
    const std::string webp = "PICTURE\t3\timage/webp\tcover\t5\t7\t8\t0\t" + hex(kWebP);
    check(kXiph, {
                     {"title", [](KMRAudioMetadata &m) { m.setTitle("New"); }, {"TITLE=Old"}, {"TITLE=New"}},
                     {"artist", [](KMRAudioMetadata &m) { m.setArtist("C"); }, {"ARTIST=A", "ARTIST=B"}, {"ARTIST=C"}},
                     {"track total",
                      [](KMRAudioMetadata &m) { m.setTrackTotal(13); },
                      {"TRACKNUMBER=3/12"},
                      {"TRACKNUMBER=3", "TRACKTOTAL=13"}},
                     {"date", [](KMRAudioMetadata &m) { m.setReleaseDate("2005"); }, {"DATE=2004"}, {"DATE=2005"}},
                     {"foreign field",
                      [](KMRAudioMetadata &m) {
                          m.setAdditionalMetadata(Dictionary{{"FOREIGN", "changed"}});
                      },
                      {"FOREIGN=kept"},
                      {"FOREIGN=changed"}},
                     {"cover replaced",
                      [](KMRAudioMetadata &m) {
                          m.removeAllAttachedPictures();
                          // The written PNG block carries the image's 4x3 size and depth 8 with no
                          // description; the unknown bytes get an empty MIME type and zero size
                          // fields.
                          m.attachPicture(Picture(kPNG, 3));
                      },
                      {webp},
                      {"PICTURE\t3\timage/png\t\t4\t3\t8\t0\t" + hex(kPNG)}},
                     {"picture of no known format added",
                      [](KMRAudioMetadata &m) { m.attachPicture(Picture(kUnknown, 0)); },
                      {},
                      {"PICTURE\t0\t\t\t0\t0\t0\t0\t" + hex(kUnknown)}},
                 });
}

// The two artist values become one item, the track pair keeps number 3 while only the total
// changes, and the date is replaced in place.
TEST_F(MutagenTests, MP4ItemsKeepWhatTheModelDidNotChange) {
    check(kMP4,
          {
              {"title", [](KMRAudioMetadata &m) { m.setTitle("New"); }, {"\u00A9nam\t'Old'"}, {"\u00A9nam\t'New'"}},
              {"artist",
               [](KMRAudioMetadata &m) { m.setArtist("C"); },
               {"\u00A9ART\t'A'", "\u00A9ART\t'B'"},
               {"\u00A9ART\t'C'"}},
              {"track total", [](KMRAudioMetadata &m) { m.setTrackTotal(13); }, {"trkn\t(3, 12)"}, {"trkn\t(3, 13)"}},
              {"date",
               [](KMRAudioMetadata &m) { m.setReleaseDate("2005"); },
               {"\u00A9day\t'2004'"},
               {"\u00A9day\t'2005'"}},
              {"cover replaced",
               [](KMRAudioMetadata &m) {
                   m.removeAllAttachedPictures();
                   m.attachPicture(Picture(kPNG, 3));
               },
               // mutagen labels every cover that is not PNG as JPEG (13); the format our writer
               // gives (0 for no known image) is checked against TagLib's reading elsewhere.
               {"covr\t13\t" + hex(kWebP)},
               {"covr\t14\t" + hex(kPNG)}},
              {"picture of no known format added",
               [](KMRAudioMetadata &m) { m.attachPicture(Picture(kUnknown)); },
               {},
               {"covr\t13\t" + hex(kUnknown)}},
          });
}

// Rewritten items come out with upper-case names (TITLE, ARTIST) while untouched items keep
// mutagen's casing; the other binary item and DATE are never listed as removed, so they must stay
// as written.
TEST_F(MutagenTests, APETagsKeepWhatTheModelDidNotChange) {
    check(kAPE,
          {
              {"title", [](KMRAudioMetadata &m) { m.setTitle("New"); }, {"Title\ttext\tOld"}, {"TITLE\ttext\tNew"}},
              {"artist", [](KMRAudioMetadata &m) { m.setArtist("C"); }, {"Artist\ttext\tA|B"}, {"ARTIST\ttext\tC"}},
              {"track total",
               [](KMRAudioMetadata &m) { m.setTrackTotal(13); },
               {"TRACKNUMBER\ttext\t3/12"},
               {"TRACKNUMBER\ttext\t3", "TRACKTOTAL\ttext\t13"}},
              {"foreign item",
               [](KMRAudioMetadata &m) {
                   m.setAdditionalMetadata(Dictionary{{"FOREIGN", "changed"}});
               },
               {"FOREIGN\ttext\tkept"},
               {"FOREIGN\ttext\tchanged"}},
              {"edited artwork of type 0 becomes the front cover",
               [](KMRAudioMetadata &m) {
                   // A type 0 picture replaces the front cover item, whose value is the
                   // description, a zero byte and then the image bytes, the same layout as
                   // mutagen's original.
                   m.removeAllAttachedPictures();
                   m.attachPicture(Picture(kPNG, 0, "edited"));
               },
               {"Cover Art (Front)\tbinary\t" + hex(Data::fromString("cover")) + "00" + hex(kWebP)},
               {"Cover Art (Front)\tbinary\t" + hex(Data::fromString("edited")) + "00" + hex(kPNG)}},
          });
}
