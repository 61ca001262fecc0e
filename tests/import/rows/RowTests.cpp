/*
 * Tests how the importer turns audio files into track rows and their linked name, album, image and
 * artwork rows. Each test builds real files with the fixtures, or writes stray files into the
 * temporary directory. It then imports the folder with importAndWait, which descends into it
 * without update, and reads the results back through the database queue with sync. One test skips
 * the reader and writes prepared read results with insertTracks inside a write transaction. The
 * tests cover: columns from tags, unreadable files, empty tags, shared images, cover files beside
 * the audio, oversized covers, album ownership and exact name matching.
 */
#include "tests/import/support/ImportFixture.h"

#include "import/LXAudioPropertiesAndMetadata.h"
#include "import/LXImportWrite.h"

#include "platform/foundation/URLBookmark.h"

#include <xxhash.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <tuple>

using namespace import_test;
using vantordb::Database;

namespace {

// Adds lookups keyed by name or title, each run on the collection's database queue through sync; a
// missing row yields 0 or an empty vector rather than failing.
class RowTest : public ImportTest {
protected:
    // The id of a name row ("artist", "composer", "genre"), or 0.
    std::int64_t nameID(const std::string &table, const std::string &name) {
        return sync([&](Database &db) {
            // The table name is joined into the SQL text because only values can be bound; the
            // tests pass only the literal names "artist", "composer" and "genre".
            const auto select = db.prepare("SELECT id FROM " + table + " WHERE name = ?1;");
            select->bind(name, 1);
            // A missing row gives 0, so tests that need the row to exist first assert the id is
            // not 0 before comparing with it.
            return select->optionalFront<std::int64_t>().value_or(0);
        });
    }
    // The image data of the track's artwork.
    std::vector<foundation::Data> artwork(const foundation::URL &url) {
        return sync([&](Database &db) {
            // Follows track to artwork to image, so the result holds the data of each image linked
            // to the track with the URL, one entry per artwork row.
            const auto select = db.prepare(
                "SELECT data FROM image JOIN artwork ON image.id = image_id JOIN track ON track.id = track_id "
                "WHERE url = ?1;");
            select->bind(url, 1);
            return select->leftmostColumn<foundation::Data>();
        });
    }
    // An album is found by its title together with its artist id, so one title under several
    // artists gives several album rows.
    std::int64_t albumID(const std::string &title, std::int64_t artist) {
        return sync([&](Database &db) {
            const auto select = db.prepare("SELECT id FROM album WHERE title = ?1 AND artist_id = ?2;");
            select->bind(title, 1).bind(artist, 2);
            return select->optionalFront<std::int64_t>().value_or(0);
        });
    }
};

// Nothing in the file sets sort names for the album artist or the composer, so those stay NULL.
// DESCRIPTION is expected in the comment column, and the replay gain texts such as "-3.10 dB"
// become floats.
TEST_F(RowTest, ATaggedFileFillsItsRowFromTheFileAndTheNameRows) {
    const auto urls = makeFiles(folder("Music"), {{"song.flac",
                                                   Format::flac,
                                                   {{"TITLE", "Song"},
                                                    {"TITLESORT", "Song, The"},
                                                    {"ARTIST", "Artist"},
                                                    {"ARTISTSORT", "Artist, The"},
                                                    {"ALBUMARTIST", "Band"},
                                                    {"ALBUM", "Record"},
                                                    {"ALBUMTITLESORT", "Record, The"},
                                                    {"COMPOSER", "Writer"},
                                                    {"GENRE", "Jazz"},
                                                    {"DATE", "2004-05-03"},
                                                    {"TRACKNUMBER", "3"},
                                                    {"TRACKTOTAL", "12"},
                                                    {"DISCNUMBER", "1"},
                                                    {"DISCTOTAL", "2"},
                                                    {"LYRICS", "La la"},
                                                    {"DESCRIPTION", "Fine"},
                                                    {"BPM", "120"},
                                                    {"RATING", "80"},
                                                    {"ISRC", "USRC17607839"},
                                                    {"MCN", "0123456789012"},
                                                    {"GROUPING", "Set"},
                                                    {"REPLAYGAIN_TRACK_GAIN", "-3.10 dB"},
                                                    {"REPLAYGAIN_TRACK_PEAK", "0.987654"},
                                                    {"REPLAYGAIN_ALBUM_GAIN", "-4.20 dB"},
                                                    {"REPLAYGAIN_ALBUM_PEAK", "0.990000"},
                                                    {"REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB"}}}});
    // Descends into the folder with update false, and returns only after the importer's dispatch
    // group has finished every write.
    importAndWait(directory.pathFor("Music"));
    auto row = describedTrackRow(urls[0]);
    // Values are compared as descriptions, so an expected NULL is written ".null" and matches a
    // NULL column.
    const std::map<std::string, std::string> expected = {
        {"url", ".text(\"" + urls[0].absoluteString() + "\")"},
        {"format_name", ".text(\"FLAC\")"},
        {"file_type", ".null"},
        {"data_format", ".null"},
        {"channel_count", ".integer(2)"},
        {"bit_depth", ".integer(16)"},
        {"sample_rate", ".integer(44100)"},
        {"total_frames", ".integer(4410)"},
        {"title", ".text(\"Song\")"},
        {"sort_title", ".text(\"Song, The\")"},
        {"track_number", ".integer(3)"},
        {"track_total", ".integer(12)"},
        {"disc_number", ".integer(1)"},
        {"disc_total", ".integer(2)"},
        {"release_date", ".text(\"2004-05-03\")"},
        {"lyrics", ".text(\"La la\")"},
        {"part_of_compilation", ".null"},
        {"beats_per_minute", ".integer(120)"},
        {"rating", ".integer(80)"},
        {"comment", ".text(\"Fine\")"},
        {"international_standard_recording_code", ".text(\"USRC17607839\")"},
        {"media_catalog_number", ".text(\"0123456789012\")"},
        {"grouping", ".text(\"Set\")"},
        {"replay_gain_track_gain", ".float(-3.1)"},
        {"replay_gain_album_gain", ".float(-4.2)"},
        {"replay_gain_reference_loudness", ".float(89.0)"},
        {"artist_name", ".text(\"Artist\")"},
        {"artist_sort_name", ".text(\"Artist, The\")"},
        {"album_artist_name", ".text(\"Band\")"},
        {"album_artist_sort_name", ".null"},
        {"album_title", ".text(\"Record\")"},
        {"album_sort_title", ".text(\"Record, The\")"},
        {"composer_name", ".text(\"Writer\")"},
        {"composer_sort_name", ".null"},
        {"genre_name", ".text(\"Jazz\")"},
        {"play_count", ".integer(0)"},
    };
    // Streams the column name so that a failure names the column that differed.
    for (const auto &[column, value] : expected)
        EXPECT_EQ(row[column], value) << column;
    // Raw values are used for the floats, which need a tolerance, and for ids, which depend on
    // insertion order.
    const auto values = trackRow(urls[0]);
    // 4410 frames / 44100 Hz = 0.1 s.
    EXPECT_NEAR(*values.at("duration").float_(), 0.1, 1e-9);
    EXPECT_GT(*values.at("bitrate").float_(), 0);
    EXPECT_NEAR(*values.at("replay_gain_track_peak").float_(), 0.987654, 1e-6);
    EXPECT_EQ(values.at("artist_id").integer(), nameID("artist", "Artist"));
    EXPECT_EQ(values.at("album_artist_id").integer(), nameID("artist", "Band"));
    // The album row belongs to the album artist "Band", not to the track artist "Artist".
    EXPECT_EQ(values.at("album_id").integer(), albumID("Record", nameID("artist", "Band")));
    EXPECT_EQ(values.at("composer_id").integer(), nameID("composer", "Writer"));
    EXPECT_EQ(values.at("genre_id").integer(), nameID("genre", "Jazz"));
    // The bookmark finds the file again.
    ASSERT_NE(values.at("url_bookmark").blob(), nullptr);
    // Resolving the stored bookmark must give back the URL the file was made with.
    EXPECT_EQ(foundation::resolveBookmark(*values.at("url_bookmark").blob()).url, urls[0]);
    // The artist's sort name came from the file, since the row was new.
    EXPECT_EQ(value("SELECT sort_name FROM artist WHERE name = 'Artist';"), ".text(\"Artist, The\")");
}

// A file that cannot be read becomes a row of its URL and bookmark, with the empty names and no tags.
TEST_F(RowTest, AnUnreadableFileIsAnUntaggedRowWithoutUpdate) {
    const auto music = folder("Music");
    // The bytes begin with the FLAC signature "fLaC" but hold no readable stream, so reading the
    // file fails.
    const foundation::URL broken = directory.write("Music/broken.flac", foundation::Data::fromString("fLaC broken"));
    importAndWait(music);
    const auto values = trackRow(broken);
    ASSERT_FALSE(values.empty());
    EXPECT_NE(values.at("url_bookmark").blob(), nullptr);
    // Untagged rows point at name rows with the empty name, so such a row must exist; asserting
    // non-zero keeps the next checks from passing when both sides are 0.
    const std::int64_t nobody = nameID("artist", "");
    ASSERT_NE(nobody, 0);
    EXPECT_EQ(values.at("artist_id").integer(), nobody);
    EXPECT_EQ(values.at("album_artist_id").integer(), nobody);
    EXPECT_EQ(values.at("album_id").integer(), albumID("", nobody));
    EXPECT_EQ(values.at("composer_id").integer(), nameID("composer", ""));
    EXPECT_EQ(values.at("genre_id").integer(), nameID("genre", ""));
    // These columns are filled even without tags; the loop below requires every other column of
    // the row to be NULL.
    const std::set<std::string> filled = {"id",
                                          "uuid",
                                          "url",
                                          "url_bookmark",
                                          "artist_id",
                                          "album_id",
                                          "album_artist_id",
                                          "composer_id",
                                          "genre_id",
                                          "date_added",
                                          "play_count",
                                          "skip_count",
                                          "apparent_artist_id",
                                          "apparent_album_artist_id"};
    for (const auto &[column, value] : values) {
        if (!filled.contains(column)) {
            EXPECT_TRUE(value.isNull()) << column << " " << value.description();
        }
    }
}

// Present but empty: a title stores NULL, a comment the empty text. No reader gives an empty tag, so the read
// results are made here and written as the importer's transaction writes them.
TEST_F(RowTest, AnEmptyTitleIsNullAndAnEmptyCommentIsEmpty) {
    // A file without tags; its read results are replaced below.
    const auto urls = makeFiles(folder("Music"), {{"empty.flac"}});
    auto metadata = std::make_shared<KMRAudioMetadata>();
    metadata->setTitle("");
    metadata->setComment("");
    metadata->setLyrics("");
    LXImportChunkResults results;
    // Properties are default-made and the metadata holds three empty strings; the third member is
    // null.
    results.emplace(urls[0], LXAudioPropertiesAndMetadata{std::make_shared<KMRAudioProperties>(), metadata, nullptr});
    // Runs the same insert the importer's transaction runs, inside a write on the database queue.
    write([&](Database &db) { insertTracks(db, results, false); });
    // An empty title and empty lyrics become NULL, while an empty comment is kept as the empty
    // text.
    EXPECT_EQ(value("SELECT title FROM track;"), ".null");
    EXPECT_EQ(value("SELECT comment FROM track;"), ".text(\"\")");
    EXPECT_EQ(value("SELECT lyrics FROM track;"), ".null");
}

TEST_F(RowTest, IdenticalPicturesShareOneImage) {
    const auto pictures = folder("Pictures");
    // The seed varies the colours, so this image's bytes differ from other fixtures' images.
    const foundation::Data front = makeImage(600, 400, "PNG", 1);
    const std::filesystem::path frontFile = directory.write("Pictures/front.png", front).path();
    // Two files of different formats embed the same picture file, so their picture bytes are
    // identical.
    const auto urls = makeFiles(folder("Music"), {{"a.mp3", Format::mp3, {{"TITLE", "A"}}, {{frontFile}}},
                                                  {"b.opus", Format::opus, {{"TITLE", "B"}}, {{frontFile}}}});
    importAndWait(directory.pathFor("Music"));
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 2);
    // Identical bytes yield one image row, which two artwork rows link to the two tracks.
    EXPECT_EQ(count("SELECT count(*) FROM image;"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM artwork;"), 2);
    // Neither MP3 nor Opus sets file_type or data_format, as FLAC did not in the first test.
    EXPECT_EQ(count("SELECT count(*) FROM track WHERE file_type IS NULL AND data_format IS NULL;"), 2);
    const auto [hash, data, thumbnail] = sync([](Database &db) {
        const auto row = db.prepare("SELECT hash, data, thumbnail_data FROM image;")->nextRow();
        return std::make_tuple(row->value<std::int64_t>(0), row->value<foundation::Data>(1),
                               row->value<foundation::Data>(2));
    });
    // The hash is XXH64 with seed 0 over the original picture bytes, cast to signed to match the
    // 64-bit integer column.
    EXPECT_EQ(hash, static_cast<std::int64_t>(XXH64(front.bytes(), front.size(), 0)));
    EXPECT_EQ(data, front);
    // The 600×400 picture scaled to 200 wide keeps its ratio: 400 × 200 / 600 = 133.3, stored as
    // 133.
    EXPECT_EQ(imageSize(thumbnail), QSize(200, 133));
    // A PNG begins with byte 0x89 then 'P', so the thumbnail is encoded as PNG.
    EXPECT_EQ(thumbnail.vector().at(1), 'P');
}

// Cover files lie in each track's own folder; a subfolder per case keeps each track's covers
// apart.
TEST_F(RowTest, CoversStandInForMissingPicturesAndUndecodablePicturesAreLeftOut) {
    const foundation::Data jpeg = makeImage(30, 30, "JPEG", 1);
    const foundation::Data png = makeImage(30, 30, "PNG", 2);
    const auto music = folder("Music");
    for (const char *name : {"Both", "PNG", "Neither", "Garbage"})
        folder("Music/" + std::string(name));
    // With both cover.jpg and cover.png present, the expected artwork below is the JPEG, so
    // cover.jpg wins.
    directory.write("Music/Both/cover.jpg", jpeg);
    directory.write("Music/Both/cover.png", png);
    directory.write("Music/PNG/cover.png", png);
    directory.write("Music/Garbage/cover.jpg", foundation::Data::fromString("no image"));
    // A one-byte file that no image decoder reads, embedded below as e.mp3's picture.
    const std::filesystem::path noImage = directory.write("no-image.bin", foundation::Data::fromString("?")).path();
    const auto urls = makeFiles(music, {{"Both/a.flac"},
                                        {"PNG/b.ogg", Format::vorbis},
                                        {"Neither/c.wv", Format::wavpack},
                                        {"Garbage/d.wav", Format::wave},
                                        {"Neither/e.mp3", Format::mp3, {{"TITLE", "E"}}, {{noImage}}}});
    // The sink is made before the import so that it captures every log line the import writes.
    const oslog::CaptureSink log;
    importAndWait(music);
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 5);
    EXPECT_EQ(artwork(urls[0]), std::vector<foundation::Data>{jpeg});
    EXPECT_EQ(artwork(urls[1]), std::vector<foundation::Data>{png});
    EXPECT_TRUE(artwork(urls[2]).empty());
    EXPECT_TRUE(artwork(urls[3]).empty());
    // e.mp3's embedded picture cannot be decoded and its folder has no cover, so it gets no
    // artwork.
    EXPECT_TRUE(artwork(urls[4]).empty());
    std::size_t noImageData = 0;
    for (const oslog::Entry &entry : log.entries())
        noImageData += entry.level == oslog::Level::error && entry.message == "Error: No image data";
    // Exactly two such errors are expected, matching the two undecodable pictures:
    // Garbage/cover.jpg and e.mp3's embedded file.
    EXPECT_EQ(noImageData, 2u);
}

// A cover file of 3 GB (sparse, so the test costs no disk) is passed over with a log line, not read whole: the
// import completes, and the cover beside it stands in.
TEST_F(RowTest, CoverFilesOverSixtyFourMegabytesAreSkipped) {
    const foundation::Data png = makeImage(30, 30, "PNG", 2);
    const auto music = folder("Music");
    // Named cover.jpg, which would be chosen over cover.png if it were read.
    const std::filesystem::path huge = directory.pathFor("Music/cover.jpg");
    {
        const int fileDescriptor = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fileDescriptor, 0);
        // 3 << 30 = 3221225472 bytes, the size the log line must report; ftruncate only extends
        // the file, so no data blocks are written.
        ASSERT_EQ(::ftruncate(fileDescriptor, off_t{3} << 30), 0);
        ::close(fileDescriptor);
    }
    directory.write("Music/cover.png", png);
    const auto urls = makeFiles(music, {{"a.flac"}});
    const oslog::CaptureSink log;
    importAndWait(music);
    EXPECT_EQ(count("SELECT count(*) FROM track;"), 1);
    // The skipped JPEG leaves cover.png as the track's artwork.
    EXPECT_EQ(artwork(urls[0]), std::vector<foundation::Data>{png});
    EXPECT_TRUE(log.contains(oslog::Level::info, "Skipping cover file " + huge.string() + " of 3221225472 bytes"));
}

// The four files share the track artist A and album X but differ in album artist and compilation
// flag, so each lands on a different album.
TEST_F(RowTest, AlbumsBelongToTheApparentAlbumArtist) {
    const auto urls = makeFiles(
        folder("Music"), {{"compilation.flac", Format::flac, {{"ARTIST", "A"}, {"ALBUM", "X"}, {"COMPILATION", "1"}}},
                          {"plain.flac", Format::flac, {{"ARTIST", "A"}, {"ALBUM", "X"}}},
                          {"by-b.mp3", Format::mp3, {{"ARTIST", "A"}, {"ALBUMARTIST", "B"}, {"ALBUM", "X"}}},
                          {"compilation-by-c.ogg",
                           Format::vorbis,
                           {{"ARTIST", "A"}, {"ALBUMARTIST", "C"}, {"ALBUM", "X"}, {"COMPILATION", "1"}}}});
    importAndWait(directory.pathFor("Music"));
    const std::int64_t nobody = nameID("artist", "");
    const std::int64_t a = nameID("artist", "A");
    // A compilation without an album artist goes to the album of the artist with the empty name,
    // which also becomes its album artist.
    EXPECT_EQ(*trackRow(urls[0]).at("album_id").integer(), albumID("X", nobody));
    EXPECT_EQ(*trackRow(urls[0]).at("album_artist_id").integer(), nobody);
    // Without an album artist or the compilation flag, the track artist A owns the album.
    EXPECT_EQ(*trackRow(urls[1]).at("album_id").integer(), albumID("X", a));
    EXPECT_EQ(*trackRow(urls[2]).at("album_id").integer(), albumID("X", nameID("artist", "B")));
    // A compilation that names an album artist belongs to that artist, not to the empty-name
    // artist.
    EXPECT_EQ(*trackRow(urls[3]).at("album_id").integer(), albumID("X", nameID("artist", "C")));
    // Four album rows titled X, one per owning artist.
    EXPECT_EQ(count("SELECT count(*) FROM album WHERE title = 'X';"), 4);
    // The album of the artist with the empty name has no artist name.
    EXPECT_EQ(value("SELECT artist_name FROM album WHERE title = 'X' AND artist_id = " + std::to_string(nobody)),
              ".null");
}

TEST_F(RowTest, NamesAreExactAndStoredRowsKeepTheirSortNames) {
    // Stores an artist row with a sort name before the import, so the import finds it already
    // present.
    write([](Database &db) { db.execute("INSERT INTO artist (name, sort_name) VALUES ('Beta', 'Beta, The');"); });
    const auto urls =
        makeFiles(folder("Music"), {{"alpha.flac", Format::flac, {{"ARTIST", "Alpha"}, {"ARTISTSORT", "First"}}},
                                    {"lower.flac", Format::flac, {{"ARTIST", "alpha"}}},
                                    {"beta.flac", Format::flac, {{"ARTIST", "Beta"}, {"ARTISTSORT", "Other"}}}});
    importAndWait(directory.pathFor("Music"));
    // Names match exactly, so "Alpha" and "alpha" are two artist rows.
    EXPECT_NE(nameID("artist", "Alpha"), nameID("artist", "alpha"));
    EXPECT_NE(nameID("artist", "alpha"), 0);
    // The stored row keeps "Beta, The" even though the file's ARTISTSORT says "Other".
    EXPECT_EQ(value("SELECT sort_name FROM artist WHERE name = 'Beta';"), ".text(\"Beta, The\")");
    // The track's artist sort name comes from the artist row, not from the file.
    EXPECT_EQ(describedTrackRow(urls[2])["artist_sort_name"], ".text(\"Beta, The\")");
    // A row first made by this import takes its sort name from the file.
    EXPECT_EQ(describedTrackRow(urls[0])["artist_sort_name"], ".text(\"First\")");
}

} // namespace
