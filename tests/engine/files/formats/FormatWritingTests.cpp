/*
 * Tests writing metadata through the engine's audio file classes, and the refusals and errors when
 * a write cannot or must not happen. Files come from byte fixtures or, through made, from external
 * encoders. Each test changes metadata through edit, which reads the file by content, applies the
 * change and writes it back, then opens the result with TagLib directly to see which tags and
 * blocks the write left. Refusal cases check the error code and text, the logged line, and that
 * the file's bytes are unchanged; ThrowingFile drives the exception path of the shared
 * TagLib-backed class.
 */
#include "engine/files/KMRDSDIFFFile.h"
#include "engine/files/KMRFLACFile.h"
#include "engine/files/KMRMP4File.h"
#include "engine/files/TagLibAudioFile.h"
#include "engine/files/taglib/DSDIFFFile.h"
#include "engine/files/taglib/FileStream.h"
#include "tests/engine/files/formats/FormatFixtures.h"
#include "tests/engine/files/formats/FormatTestSupport.h"
#include "tests/engine/modules/ModuleWriters.h"
#include "tests/engine/shorten/ShortenTestSupport.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace format_fixtures;
using foundation::Data;
using foundation::NSErrorPtr;
using tag_fixtures::Picture;

// Copies a Data's bytes into a TagLib::ByteVector; the size is narrowed to the unsigned int that
// this TagLib constructor takes.
TagLib::ByteVector Vector(const Data &data) {
    return TagLib::ByteVector(reinterpret_cast<const char *>(data.bytes()), static_cast<unsigned int>(data.size()));
}

class FormatWritingTests : public tag_fixtures::TagMappingTest {
protected:
    // Writes the bytes under name in the temporary directory and returns that path, for TagLib or
    // the engine to open.
    std::filesystem::path write(const std::string &name, const Bytes &bytes) {
        audio_fixtures::WriteFile(directory_.pathFor(name), bytes);
        return directory_.pathFor(name);
    }
    // Looks up a writable format by its display name and makes a file of it, at the format's own
    // file name, from a tone WAVE written as source.wav. A failed make only records a failure, so
    // the path is returned either way; an unknown name records a failure and returns an empty
    // path.
    std::filesystem::path made(const char *formatName) {
        for (const Format &format : WritableFormats()) {
            if (std::string(format.name) == formatName) {
                const auto path = directory_.pathFor(format.fileName);
                EXPECT_TRUE(format.make(write("source.wav", ToneWAVE()), path)) << formatName;
                return path;
            }
        }
        ADD_FAILURE() << "no format " << formatName;
        return {};
    }
    // Reads the file, lets `change` edit its metadata and writes it; the write's error.
    NSErrorPtr edit(const std::filesystem::path &path, const std::function<void(KMRAudioMetadata &)> &change) {
        // ReadFile has already recorded a failure when it returns null; the placeholder error
        // makes the caller's nullptr check fail as well.
        const auto file = ReadFile(path);
        if (!file)
            return std::make_shared<foundation::NSError>("no file", 0);
        change(*file->metadata());
        NSErrorPtr error;
        const bool written = file->writeMetadata(&error);
        // writeMetadata's result must agree with its error: true with no error, false with one.
        EXPECT_EQ(written, error == nullptr);
        return error;
    }

    TemporaryDirectory directory_;
};

// The file starts with an ID3v2.3 tag alone; after the engine's write it must hold a version 4
// ID3v2 tag plus an ID3v1 tag carrying the new title, and no APE tag.
TEST_F(FormatWritingTests, AnMP3FileEndsWithID3v24AndAnID3v1Tag) {
    const auto path = write("v23.mp3", MPEGFrames(5));
    {
        TagLib::MPEG::File file(path.c_str());
        file.ID3v2Tag(true)->setTitle("Old");
        // StripOthers removes any other tag types, so the ID3v2.3 tag is the only tag the engine
        // finds.
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                              TagLib::File::DoNotDuplicate));
    }
    EXPECT_EQ(edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); }), nullptr);
    TagLib::MPEG::File file(path.c_str());
    ASSERT_TRUE(file.hasID3v2Tag() && file.hasID3v1Tag());
    EXPECT_FALSE(file.hasAPETag());
    EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), 4u);
    EXPECT_EQ(file.ID3v1Tag()->title(), "New");
}

// A WavPack file made without tags gets its title in an APE tag and gains no ID3v1 tag.
TEST_F(FormatWritingTests, AWavPackFileWithoutTagsGainsAnAPETagOnly) {
    SKIP_WITHOUT_TOOL("wavpack");
    const auto path = made("WavPack");
    EXPECT_EQ(edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); }), nullptr);
    TagLib::WavPack::File file(path.c_str());
    EXPECT_TRUE(file.hasAPETag());
    EXPECT_FALSE(file.hasID3v1Tag());
    EXPECT_EQ(file.APETag()->title(), "New");
}

// A plain WAVE file's title goes into an ID3v2 tag rather than a new INFO list; an INFO list added
// afterwards through TagLib must then be kept up to date by the next write.
TEST_F(FormatWritingTests, AWAVEFileGainsNoINFOList) {
    const auto path = write("plain.wav", PlainWAVE());
    EXPECT_EQ(edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); }), nullptr);
    {
        TagLib::RIFF::WAV::File file(path.c_str());
        EXPECT_FALSE(file.hasInfoTag());
        EXPECT_EQ(file.ID3v2Tag()->title(), "New");
        file.InfoTag()->setTitle("Listed");
        ASSERT_TRUE(file.save());
    }
    // One that has an INFO list has it updated.
    EXPECT_EQ(edit(path, [](KMRAudioMetadata &m) { m.setTitle("Newer"); }), nullptr);
    EXPECT_EQ(TagLib::RIFF::WAV::File(path.c_str()).InfoTag()->title(), "Newer");
}

// Title and artist are checked in the DIIN chunk; the album and the single attached picture are
// checked in the ID3v2 chunk, as one APIC frame.
TEST_F(FormatWritingTests, ADSDIFFFileGetsItsTitleAndArtistInDIINAndEverythingInItsID3Chunk) {
    const auto path = write("x.dff", dsd_fixture::DSDIFF({DSDChannelBytes(0), DSDChannelBytes(1)}));
    EXPECT_EQ(edit(path,
                   [](KMRAudioMetadata &m) {
                       m.setTitle("Title");
                       m.setArtist("Artist");
                       m.setAlbumTitle("Album");
                       m.attachPicture(Picture(tag_fixtures::PNGImage(1, 1), 3));
                   }),
              nullptr);
    kmr::tl::FileStream stream(path.string(), true);
    kmr::tl::DSDIFFFile file(&stream);
    ASSERT_TRUE(file.hasDIINTag() && file.hasID3v2Tag());
    EXPECT_EQ(file.DIINTag()->title(), "Title");
    EXPECT_EQ(file.DIINTag()->artist(), "Artist");
    EXPECT_EQ(file.ID3v2Tag()->album(), "Album");
    EXPECT_EQ(file.ID3v2Tag()->frameListMap()["APIC"].size(), 1u);
}

TEST_F(FormatWritingTests, AFLACFileKeepsItsPicturesInBlocksAndGainsACommentButNoID3Tag) {
    SKIP_WITHOUT_TOOL("flac");
    SKIP_WITHOUT_TOOL("metaflac");
    const auto path = made("FLAC");
    // The Vorbis comment block is removed first, so the test can see that the write adds one back.
    ASSERT_TRUE(
        audio_fixtures::RunTool("metaflac --remove --block-type=VORBIS_COMMENT " + audio_fixtures::Quote(path)));
    const Data cover = tag_fixtures::PNGImage(4, 4);
    const Data kept = tag_fixtures::JPEGImage(8, 8);
    {
        // A picture in the ID3v2 tag, and a block whose MIME type is not what we would write.
        TagLib::FLAC::File file(path.c_str());
        ASSERT_FALSE(file.hasXiphComment());
        // TagLib takes ownership of the frame in addFrame and of the block in addPicture, so
        // neither is deleted here.
        auto *frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setPicture(Vector(cover));
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        file.ID3v2Tag(true)->addFrame(frame);
        auto *block = new TagLib::FLAC::Picture;
        block->setData(Vector(kept));
        block->setType(TagLib::FLAC::Picture::BackCover);
        block->setMimeType("image/x-kept");
        file.addPicture(block);
        ASSERT_TRUE(file.save());
    }
    EXPECT_EQ(edit(path,
                   [](KMRAudioMetadata &m) {
                       m.setTitle("New");
                       m.attachPicture(Picture(tag_fixtures::UnknownImage(), 0));
                   }),
              nullptr);
    {
        TagLib::FLAC::File file(path.c_str());
        EXPECT_TRUE(file.hasXiphComment());
        EXPECT_EQ(file.xiphComment()->title(), "New");
        EXPECT_TRUE(file.ID3v2Tag()->frameListMap()["APIC"].isEmpty()) << "the ID3v2 picture moved to a block";
        // Pictures are keyed by their bytes, so each of the three is matched to its MIME type
        // whatever the block order: the former ID3v2 cover as image/png, the kept block with its
        // own MIME type untouched, and the unknown image with an empty MIME type.
        std::map<std::string, std::string> mimeTypes;
        for (const TagLib::FLAC::Picture *block : file.pictureList())
            mimeTypes[std::string(block->data().data(), block->data().size())] = block->mimeType().to8Bit(true);
        EXPECT_EQ(mimeTypes,
                  (std::map<std::string, std::string>{{std::string(cover.stringView()), "image/png"},
                                                      {std::string(kept.stringView()), "image/x-kept"},
                                                      {std::string(tag_fixtures::UnknownImage().stringView()), ""}}));
    }

    // A file without ID3 tags never gains one.
    const auto plain = made("FLAC");
    // Only the title changes here; the check is that neither an ID3v1 nor an ID3v2 tag appears.
    EXPECT_EQ(edit(plain, [](KMRAudioMetadata &m) { m.setTitle("New"); }), nullptr);
    TagLib::FLAC::File file(plain.c_str());
    EXPECT_FALSE(file.hasID3v1Tag());
    EXPECT_FALSE(file.hasID3v2Tag());
}

TEST_F(FormatWritingTests, ATagClaimingBytesThatAreNotItsOwnRefusesTheWrite) {
    // An ID3v2 tag whose size reaches into the MPEG frames after it, and an APE tag whose size
    // reaches back into the audio before it: TagLib's save would replace those bytes too.
    const auto mp3Source = write("source.mp3", MPEGFrames(5));
    {
        TagLib::MPEG::File file(mp3Source.c_str());
        file.ID3v2Tag(true)->setTitle("Old");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers));
    }
    Bytes mp3 = audio_fixtures::ReadFile(mp3Source);
    // ID3v2 sizes are sync-safe, seven bits to a byte in header bytes 6 to 9, so byte 8 counts in
    // units of 128.
    mp3[8] += 1; // the sync-safe size, 128 bytes more
    const auto apeSource = write("source.ape", MonkeysAudio());
    {
        TagLib::APE::File file(apeSource.c_str());
        file.APETag(true)->setTitle("Old");
        ASSERT_TRUE(file.save());
    }
    Bytes ape = audio_fixtures::ReadFile(apeSource);
    // The APE footer is the file's last 32 bytes, with its little-endian tag size at offset 12 of
    // the footer; adding 16 makes the tag reach 16 bytes back into the audio.
    ape[ape.size() - 32 + 12] += 16; // the footer's tag size
    // TagLib finds an MPEG file's ID3v2 tag after leading junk too, and saves it there.
    Bytes junk(100, 'x');
    junk.insert(junk.end(), mp3.begin(), mp3.end());
    // Each damaged file must be refused with code 2 and the logged line, and must be left byte for
    // byte as it was.
    for (const auto &[name, bytes] :
         {std::pair{"claims.mp3", mp3}, std::pair{"claims.ape", ape}, std::pair{"junk.mp3", junk}}) {
        SCOPED_TRACE(name);
        const auto path = write(name, bytes);
        // The capture sink is declared inside the loop, so each file gets its own.
        oslog::CaptureSink log;
        const NSErrorPtr error = edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); });
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 2);
        EXPECT_TRUE(log.contains(oslog::Level::error, "claims more than it holds"));
        EXPECT_EQ(audio_fixtures::ReadFile(path), bytes);
    }
    // After junk, a tag that holds what it claims is written.
    Bytes whole(100, 'x');
    const Bytes source = audio_fixtures::ReadFile(mp3Source);
    whole.insert(whole.end(), source.begin(), source.end());
    // The same 100 bytes of junk sit before the untouched tag, whose size matches its content, so
    // this write must go through.
    const auto path = write("whole.mp3", whole);
    EXPECT_EQ(edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); }), nullptr);
    EXPECT_EQ(ReadFile(path)->metadata()->title(), "New");
}

// An inflated length of the last metadata block moves TagLib's idea of where the audio starts into
// the first frame, which a save would then overwrite.
TEST_F(FormatWritingTests, AFLACMetadataBlockClaimingAudioRefusesTheWrite) {
    SKIP_WITHOUT_TOOL("flac");
    const auto path = made("FLAC");
    Bytes bytes = audio_fixtures::ReadFile(path);
    // Reads a block header's 24-bit big-endian length from the three bytes after its type byte:
    // bytes 00 01 02 give 258.
    const auto lengthAt = [&](std::size_t block) {
        return std::size_t(bytes[block + 1]) << 16 | std::size_t(bytes[block + 2]) << 8 | bytes[block + 3];
    };
    // Writes a length back into those three bytes, high byte first.
    const auto setLength = [&](std::size_t block, std::size_t length) {
        for (std::size_t i = 0; i < 3; ++i)
            bytes[block + 1 + i] = std::uint8_t(length >> (16 - 8 * i));
    };
    // Blocks start at offset 4, right after "fLaC"; each is a 4-byte header plus its length, and
    // the walk stops at the block whose type byte has the 0x80 last-block bit set.
    std::size_t last = 4;
    for (std::size_t position = 4;;) {
        ASSERT_LE(position + 4, bytes.size());
        last = position;
        position += 4 + lengthAt(position);
        if (bytes[last] & 0x80) {
            // The first frame must start right after the last block, with its 0xFF sync byte, and
            // more than 1000 bytes must follow it, so adding 300 to the length lands inside the
            // audio.
            ASSERT_LT(position + 1000, bytes.size());
            ASSERT_EQ(bytes[position], 0xFF);
            break;
        }
    }
    const std::size_t length = lengthAt(last);
    setLength(last, length + 300); // into the first frame
    write(path.filename().string(), bytes);

    oslog::CaptureSink log;
    const NSErrorPtr error = edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 2);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cfixture.flac\u201D could not be saved.");
    EXPECT_TRUE(log.contains(oslog::Level::error, "claims more than it holds"));
    // The refused write must leave the damaged bytes exactly as they were written.
    EXPECT_EQ(audio_fixtures::ReadFile(path), bytes);
    // The frames are whole: with its true length back, the file decodes and matches its MD5 sum (the
    // damaged length alone sends flac into the first frame).
    bytes = audio_fixtures::ReadFile(path);
    setLength(last, length);
    write(path.filename().string(), bytes);
    // flac -t decodes the file and checks its MD5 sum, so success shows the refused write touched
    // no frame.
    EXPECT_TRUE(audio_fixtures::RunTool("flac -s -t " + audio_fixtures::Quote(path)));

    // An undamaged file is written.
    EXPECT_EQ(edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); }), nullptr);
    EXPECT_TRUE(audio_fixtures::RunTool("flac -s -t " + audio_fixtures::Quote(path)));
}

// Each file is paired by index with the format name its error text uses. The write must fail with
// code 2, log the message, give that message plus a full stop as the recovery suggestion, fail
// again without an error pointer, and leave the bytes unchanged.
TEST_F(FormatWritingTests, ReadOnlyFormatsRefuseAndLeaveTheFileAlone) {
    const std::pair<std::string, Bytes> files[] = {
        {"x.xm", module_writers::TestXM()},
        {"x.it", module_writers::TestIT()},
        {"x.mod", module_writers::TestMOD(-1)},
        {"x.s3m", module_writers::TestS3M()},
        {"x.shn", shorten_fixture::EveryCommand(5, 2, shorten_fixture::HeaderKind::wave).file},
    };
    // This order must match the files above, entry for entry.
    const char *formats[] = {"extended module", "Impulse Tracker module", "ProTracker module",
                             "Scream Tracker 3 module", "Shorten"};
    for (std::size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(files[i].first);
        const auto path = write(files[i].first, files[i].second);
        const auto file = ReadFile(path);
        ASSERT_NE(file, nullptr);
        file->metadata()->setTitle("New");
        oslog::CaptureSink log;
        NSErrorPtr error;
        EXPECT_FALSE(file->writeMetadata(&error));
        const std::string text = std::string("Writing ") + formats[i] + " metadata is not supported";
        EXPECT_TRUE(log.contains(oslog::Level::error, text));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), 2);
        EXPECT_EQ(error->localizedDescription(), "The file \u201C" + files[i].first + "\u201D could not be saved.");
        EXPECT_EQ(error->localizedRecoverySuggestion(), text + ".");
        // The call without an error pointer must fail in the same way.
        EXPECT_FALSE(file->writeMetadata());
        EXPECT_EQ(audio_fixtures::ReadFile(path), files[i].second);
    }
}

TEST_F(FormatWritingTests, WriteFailuresGiveTheirErrors) {
    // A missing file cannot be opened for writing.
    const auto missing = KMRAudioFile::initWithURL(directory_.url("missing.flac"), KMRAudioFileFormatNameFLAC);
    NSErrorPtr error;
    EXPECT_FALSE(missing->writeMetadata(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cmissing.flac\u201D could not be opened for writing.");

    // One that may be read but not written cannot be saved. Root may write anything: the write
    // runs in a child that gives up its privileges.
    const auto path = write("locked.wav", PlainWAVE());
    ::chmod(path.c_str(), 0444);
    ::chmod(directory_.path().c_str(), 0755);
    const auto file = ReadFile(path);
    file->metadata()->setTitle("New");
    // fork copies the process, file included, so the child writes through its own copy while the
    // parent waits; _exit ends the child without running the parent's exit handlers or flushing
    // its buffers a second time.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A root child switches to group and user 65534 first, group before user, since after
        // dropping the user id it could no longer change its group; if either call fails it exits
        // with 2.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        NSErrorPtr childError;
        // The exit status carries the result: 0 only if the write failed with code 2 and the
        // expected message.
        const bool refused =
            !file->writeMetadata(&childError) && childError && childError->code() == 2 &&
            childError->localizedDescription() == "The file \u201Clocked.wav\u201D could not be saved.";
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The bytes must equal a freshly built PlainWAVE, so the locked file was not touched.
    EXPECT_EQ(audio_fixtures::ReadFile(path), PlainWAVE());

    // A file its class rejects.
    const auto garbage = write("garbage.m4a", Bytes(100, 'x'));
    // Detection is off, so the .m4a extension gives the MP4 class even though the content is 100
    // letters x; the class rejects the file at write time.
    const auto mp4 = KMRAudioFile::initWithURL(foundation::URL::fileURL(garbage.string()), false, std::nullopt);
    error.reset();
    EXPECT_FALSE(mp4->writeMetadata(&error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cgarbage.m4a\u201D is not a valid MPEG-4 file.");
}

// A reread that fails must leave the earlier properties and metadata objects in place, both when
// the file is cut to 50 bytes and when it has been removed.
TEST_F(FormatWritingTests, AFailedReadKeepsTheModels) {
    const Bytes dsf = dsd_fixture::DSF({DSDChannelBytes(0), DSDChannelBytes(1)});
    const auto path = write("x.dsf", dsf);
    const auto file = ReadFile(path);
    const auto properties = file->properties();
    const auto metadata = file->metadata();
    write("x.dsf", Bytes(dsf.begin(), dsf.begin() + 50));
    NSErrorPtr error;
    EXPECT_FALSE(file->readPropertiesAndMetadata(&error));
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cx.dsf\u201D is not a valid DSD Stream file.");
    EXPECT_EQ(file->properties(), properties);
    EXPECT_EQ(file->metadata(), metadata);
    std::filesystem::remove(path);
    EXPECT_FALSE(file->readPropertiesAndMetadata(&error));
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cx.dsf\u201D could not be opened for reading.");
    EXPECT_EQ(file->properties(), properties);
}

// The shared shape with tag readers and writers that throw, as TagLib or a mapping may.
class ThrowingFile final : public kmr::WritableTagLibAudioFile {
public:
    explicit ThrowingFile(foundation::URL url) : WritableTagLibAudioFile(std::move(url)) {}

private:
    // Its name, "WAVE", is the one the log lines in the test below quote.
    const kmr::FileFormat &format() const override {
        static const kmr::FileFormat format{"WAVE", "WAVE"};
        return format;
    }
    // Opens the stream as a real TagLib WAVE file, so failures come from the overridden tag
    // methods, not from parsing.
    std::unique_ptr<TagLib::File> openFile(TagLib::IOStream *stream, bool readProperties) const override {
        return std::make_unique<TagLib::RIFF::WAV::File>(stream, readProperties);
    }
    // Every read throws, so readPropertiesAndMetadata must turn the exception into an error.
    void readTags(TagLib::File &, KMRAudioMetadata &) const override { throw std::runtime_error("no memory left"); }
    bool writeTags(TagLib::File &file, const KMRAudioMetadata &) const override {
        // Half a save, then the exception: the file goes back as it was.
        file.insert(TagLib::ByteVector(500, 'x'), 0, 0);
        throw std::length_error("too long");
    }
};

// The exception's text must appear in a log line after the operation's name, and the returned
// error is the generic internal one: domain KMRAudioFileErrorDomain, code 0. After the failed
// write the file must equal PlainWAVE again, without the 500 inserted bytes.
TEST_F(FormatWritingTests, AnExceptionGivesAnInternalErrorAfterItsLogLine) {
    const auto path = write("x.wav", PlainWAVE());
    ThrowingFile file(foundation::URL::fileURL(path.string()));
    oslog::CaptureSink log;
    NSErrorPtr error;
    EXPECT_FALSE(file.readPropertiesAndMetadata(&error));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error reading WAVE properties and metadata: no memory left"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->domain(), KMRAudioFileErrorDomain);
    EXPECT_EQ(error->code(), 0);
    EXPECT_EQ(error->localizedDescription(), "An internal error occurred.");
    error.reset();
    EXPECT_FALSE(file.writeMetadata(&error));
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error writing WAVE metadata: too long"));
    EXPECT_EQ(error->code(), 0);
    EXPECT_EQ(audio_fixtures::ReadFile(path), PlainWAVE());
}

// The covr item holds a PNG cover and a second entry whose marked data type gives TagLib no cover
// from it; writing would drop that entry, so the engine must refuse, log which item would be lost,
// and leave the file byte for byte.
TEST_F(FormatWritingTests, AnM4AFileWithAnItemTagLibCannotReadRefusesTheWrite) {
    SKIP_WITHOUT_TOOL("ffmpeg");
    SKIP_WITHOUT_MUTAGEN();
    const auto path = made("MP4 AAC");
    // A cover whose data is marked as text: TagLib 1.13 reads no cover art from it.
    ASSERT_TRUE(tag_fixtures::RunPython(directory_,
                                        "import sys\n"
                                        "from mutagen.mp4 import MP4, MP4Cover\n"
                                        "f = MP4(sys.argv[1])\n"
                                        "f['covr'] = [MP4Cover(b'\\x89PNG', imageformat=MP4Cover.FORMAT_PNG),"
                                        " MP4Cover(b'cover', imageformat=1)]\n"
                                        "f['\\xa9nam'] = ['Old']\n"
                                        "f.save()\n",
                                        {path.string()}));
    const Bytes before = audio_fixtures::ReadFile(path);
    oslog::CaptureSink log;
    const NSErrorPtr error = edit(path, [](KMRAudioMetadata &m) { m.setTitle("New"); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(), "The file \u201Cfixture.m4a\u201D could not be saved.");
    EXPECT_TRUE(log.contains(oslog::Level::error, "MP4 item covr would be lost"));
    EXPECT_EQ(audio_fixtures::ReadFile(path), before);
}

} // namespace
