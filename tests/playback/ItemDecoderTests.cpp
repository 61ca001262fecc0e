/*
 * Tests how the playback layer builds a decoder for a library track. The fixture writes small WAVE
 * and DSF files, stores them as tracks with a bookmark, a sample rate and optional start and stop
 * times, and calls LXMakeDecoder. The tests expect a PCM, DSD-to-PCM or DoP decoder, wrapped in a
 * region decoder when the times give whole frames. Subclasses put a replaced file, a socket or a
 * FIFO at the track's path to cover bookmark renewal and open failures. The in-memory loading
 * setting is cleared in SetUp and TearDown so that no test leaks it.
 */
#include "playback/LXItemDecoders.h"

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRAudioRegionDecoder.h"
#include "engine/decoding/dsd/KMRDSDPCMDecoder.h"
#include "engine/decoding/dsd/KMRDoPDecoder.h"

#include "library/LXLibrary.h"

#include "database/DatabaseError.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include "tests/engine/dsd/DSDWriters.h"
#include "tests/library/window/WindowFixture.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/FIFOWriter.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

class ItemDecoderTest : public WindowLibraryTest {
protected:
    void SetUp() override {
        WindowLibraryTest::SetUp();
        // Registering false as the default and removing any stored value makes each test read from
        // the file unless it sets the flag itself.
        foundation::UserDefaults::standardUserDefaults().registerDefaults({{LXLoadFilesInMemory, false}});
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(LXLoadFilesInMemory);
        library = LXLibrary::create(collection);
        settle(*library);
    }

    void TearDown() override {
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(LXLoadFilesInMemory);
        // The library is released before the base fixture tears down the collection it was created
        // on.
        library.reset();
        WindowLibraryTest::TearDown();
    }

    // A short 44.1 kHz stereo WAVE file.
    std::filesystem::path wave(const std::string &name) {
        const std::filesystem::path path = directory.path() / name;
        // 4410 frames of 2 channels at 16 bits is 0.1 s at 44.1 kHz, so a full decode yields 4410
        // × 2 = 8820 values.
        audio_fixtures::WriteFile(path, audio_fixtures::WAVEFile(audio_fixtures::Signal(4410, 2, 16), 2, 16, 44100));
        return path;
    }

    // A stereo DSF file at 2,822,400 Hz, of 0.1 s.
    std::filesystem::path dsf(const std::string &name) {
        const std::filesystem::path path = directory.path() / name;
        // 2,822,400 one-bit samples per second are 352,800 bytes per channel; a tenth of a second
        // is 35,280 bytes.
        const std::size_t bytes = 2822400 / 8 / 10;
        const auto file = dsd_fixture::DSF({dsd_fixture::Pattern(bytes, 0), dsd_fixture::Pattern(bytes, 1)});
        audio_fixtures::WriteFile(path, std::vector<std::uint8_t>(file.begin(), file.end()));
        return path;
    }

    // A track of the file with the stored rate and times.
    std::int64_t track(const std::filesystem::path &path, std::optional<std::int64_t> sampleRate = 44100,
                       std::optional<double> start = std::nullopt, std::optional<double> stop = std::nullopt) {
        const foundation::URL url = foundation::URL::fileURL(path.string());
        // The row is added with only the URL; the bookmark, rate and times are then written
        // directly into it, which lets a case store no rate or no times.
        const std::int64_t id = addTrack({.url = url.absoluteString()});
        const foundation::Data bookmark = foundation::createBookmark(url);
        write([&](vantordb::Database &db) {
            db.prepare("UPDATE track SET url_bookmark = ?1, sample_rate = ?2, playback_start_time = ?3, "
                       "playback_stop_time = ?4 WHERE id = ?5;")
                ->bind(bookmark, 1)
                .bind(sampleRate, 2)
                .bind(start, 3)
                .bind(stop, 4)
                .bind(id, 5)
                .execute();
        });
        return id;
    }

    std::shared_ptr<KMRPCMDecoding> decoder(std::int64_t id, bool enableDoP = false) {
        return LXMakeDecoder(*library, {id, LXTrackContainerType::none()}, enableDoP);
    }

    std::shared_ptr<LXLibrary> library;
};

TEST_F(ItemDecoderTest, TimesBecomeARegionInFramesOfTheDecodedStream) {
    struct Case {
        std::string name;
        std::string file;
        std::optional<std::int64_t> sampleRate;
        std::optional<double> start, stop;
        bool enableDoP;
        std::optional<std::pair<std::int64_t, std::int64_t>> region;
    };
    // Worked numbers: 30 s × 44100 = 1,323,000 frames, and 10.5 s × 44100 = 463,050, with -1 as
    // the length when no stop is given. DSD at 2,822,400 Hz decodes to PCM at 352,800 Hz (÷8), so
    // 10.5 s is 3,704,400 frames; DoP runs at 176,400 Hz (÷16), giving 1,852,200. A start of -2 s
    // clamps to frame 0, and with no stored rate no region is made.
    const std::vector<Case> cases{
        {"stop only", "wav", 44100, std::nullopt, 30.0, false, std::pair<std::int64_t, std::int64_t>{0, 1323000}},
        {"start only", "wav", 44100, 10.5, std::nullopt, false, std::pair<std::int64_t, std::int64_t>{463050, -1}},
        {"no times", "wav", 44100, std::nullopt, std::nullopt, false, std::nullopt},
        {"no sample rate", "wav", std::nullopt, 1.0, 2.0, false, std::nullopt},
        // The library stores the DSD rate; the region counts frames of the PCM or DoP stream.
        {"DSD to PCM", "DSF", 2822400, 10.5, std::nullopt, false, std::pair<std::int64_t, std::int64_t>{3704400, -1}},
        {"DoP", "DSF", 2822400, 10.5, std::nullopt, true, std::pair<std::int64_t, std::int64_t>{1852200, -1}},
        {"start before the file", "wav", 44100, -2.0, std::nullopt, false,
         std::pair<std::int64_t, std::int64_t>{0, -1}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        // "X.DSF": the extension is compared in lower case.
        const std::string name = "X" + std::to_string(i) + "." + c.file;
        const std::filesystem::path path = c.file == "DSF" ? dsf(name) : wave(name);
        const std::shared_ptr<KMRPCMDecoding> made = decoder(track(path, c.sampleRate, c.start, c.stop), c.enableDoP);
        // A region decoder appears only when the times and the rate gave a region; the stream
        // decoder is then the one it wraps.
        const auto *region = dynamic_cast<KMRAudioRegionDecoder *>(made.get());
        ASSERT_EQ(region != nullptr, c.region.has_value());
        if (region) {
            EXPECT_EQ(region->requestedStartFrame(), c.region->first);
            EXPECT_EQ(region->requestedFrameLength(), c.region->second);
        }
        KMRPCMDecoding &inner = region ? *region->decoder() : *made;
        EXPECT_TRUE(inner.isOpen());
        if (c.file == "DSF") {
            // For DSF the inner decoder is DoP when DoP is enabled and DSD-to-PCM otherwise.
            EXPECT_EQ(dynamic_cast<KMRDoPDecoder *>(&inner) != nullptr, c.enableDoP);
            EXPECT_EQ(dynamic_cast<KMRDSDPCMDecoder *>(&inner) != nullptr, !c.enableDoP);
        } else {
            EXPECT_NE(dynamic_cast<KMRAudioDecoder *>(&inner), nullptr);
        }
    }
}

TEST_F(ItemDecoderTest, RegionsWithoutAWholeFramePlayTheWholeFile) {
    oslog::CaptureSink log;
    // None of these spans a whole frame. -2 s to 0.00001 s ends 0.441 frames in. 1.00001 s to
    // 1.00002 s lies between frames 44100.441 and 44100.882. A stop of -1 s with no start ends
    // before the file begins.
    const std::vector<std::pair<std::optional<double>, std::optional<double>>> regions{
        {-2.0, 0.00001}, {1.00001, 1.00002}, {std::nullopt, -1.0}};
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto &[start, stop] = regions[i];
        const std::int64_t id = track(wave("short" + std::to_string(i) + ".wav"), 44100, start, stop);
        const std::shared_ptr<KMRPCMDecoding> made = decoder(id);
        EXPECT_EQ(dynamic_cast<KMRAudioRegionDecoder *>(made.get()), nullptr);
        // With no region, the whole file decodes to all 8820 values, and the rejected region is
        // logged as an error with the track id.
        EXPECT_EQ(audio_fixtures::DecodeAll(*made).size(), 4410u * 2);
        EXPECT_TRUE(log.contains(oslog::Level::error, "Invalid playback region for track " + std::to_string(id)));
    }
}

TEST_F(ItemDecoderTest, DSDNamedOtherwiseGoesToThePCMDecodersAndFails) {
    // The file is DSF data but named .wav, so it goes to the PCM decoders, which cannot read it
    // and throw.
    EXPECT_THROW(decoder(track(dsf("x.wav"), 2822400)), foundation::NSErrorException);
}

TEST_F(ItemDecoderTest, ATrackWithoutLocationIsLoggedAndThrown) {
    oslog::CaptureSink log;
    try {
        // Track 7 has no stored bookmark, so the failure is a database error with no details
        // rather than an NSError.
        decoder(7);
        FAIL() << "no error";
    } catch (const vantordb::DatabaseError &error) {
        EXPECT_EQ(error.message(), "Missing URL bookmark data");
        EXPECT_EQ(error.details(), std::nullopt);
    }
    EXPECT_TRUE(log.contains(oslog::Level::error, "Missing URL bookmark data for track 7"));
}

class StaleBookmarkTest : public ItemDecoderTest {
protected:
    // A track whose file is then replaced by another one of the same name.
    std::int64_t replacedTrack() {
        // The bookmark is made for the first file; another file is then renamed over that path, so
        // the stored bookmark no longer matches what is there.
        const std::filesystem::path path = wave("song.wav");
        const std::int64_t id = track(path);
        const std::filesystem::path replacement = wave("replacement.wav");
        std::filesystem::rename(replacement, path);
        return id;
    }

    std::optional<foundation::Data> storedBookmark(std::int64_t id) {
        return sync([&](vantordb::Database &db) {
            return db.prepare("SELECT url_bookmark FROM track WHERE id = ?1;")
                ->bind(id, 1)
                .optionalFront<foundation::Data>();
        });
    }
};

TEST_F(StaleBookmarkTest, IsRenewedOnTheCollectionsQueueAndTheTrackPlays) {
    oslog::CaptureSink log;
    const std::int64_t id = replacedTrack();
    const std::filesystem::path path = directory.path() / "song.wav";
    // The track still opens; the renewed bookmark is written on the collection's queue, so that
    // queue is drained before the stored value is read.
    EXPECT_NE(decoder(id), nullptr);
    drainCollection();
    const foundation::Data current = foundation::createBookmark(foundation::URL::fileURL(path.string()));
    // Compares the identity of the stored bookmark with that of a fresh bookmark for the current
    // file.
    EXPECT_EQ(foundation::bookmarkIdentity(*storedBookmark(id)), foundation::bookmarkIdentity(current));
    EXPECT_TRUE(log.contains(oslog::Level::debug,
                             "Bookmark data for \"song.wav\" (track " + std::to_string(id) + ") is stale"));
}

TEST_F(StaleBookmarkTest, ATrackPlaysAlsoWhenTheRenewalFails) {
    oslog::CaptureSink log;
    const std::int64_t id = replacedTrack();
    const std::optional<foundation::Data> before = storedBookmark(id);
    // A temporary trigger aborts every update of url_bookmark, so the renewal write fails while
    // reads still succeed.
    write([](vantordb::Database &db) {
        db.execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF url_bookmark ON main.track "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    });
    EXPECT_NE(decoder(id), nullptr);
    drainCollection();
    // The stored bookmark is unchanged and the failure is only logged; the decoder was still made.
    EXPECT_EQ(storedBookmark(id), before);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error updating URL bookmark for track " + std::to_string(id)));
}

// A socket stands where the file was: it can be examined but not opened.
class UnopenableFileTest : public ItemDecoderTest {
protected:
    void SetUp() override {
        ItemDecoderTest::SetUp();
        const std::filesystem::path path = directory.path() / "socket.wav";
        // Binding a Unix socket creates an entry at the track's path that can be examined but not
        // opened as a file.
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(socket_, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a fixed array, and the path with its terminating NUL must fit in it, hence
        // the strict comparison.
        ASSERT_LT(path.string().size(), sizeof(address.sun_path));
        std::strcpy(address.sun_path, path.c_str());
        ASSERT_EQ(::bind(socket_, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        // The track is added after the socket exists, so its bookmark refers to the socket.
        id = track(path);
    }
    void TearDown() override {
        ::close(socket_);
        ItemDecoderTest::TearDown();
    }

    int socket_ = -1;
    std::int64_t id = 0;
};

TEST_F(UnopenableFileTest, TheOpenIsLoggedTriedOnceMoreAndItsFailureThrown) {
    oslog::CaptureSink log;
    EXPECT_THROW(decoder(id), foundation::NSErrorException);
    std::size_t lines = 0;
    for (const oslog::Entry &entry : log.entries()) {
        // Counts error entries that begin with the open-failure text; exactly one is expected
        // across the first open and the retry, whose failure is thrown.
        lines += entry.level == oslog::Level::error && entry.message.starts_with("Error opening input source: ");
    }
    EXPECT_EQ(lines, 1u);
}

TEST_F(UnopenableFileTest, AFileThatCannotBeReadIntoMemoryThrowsTheFactorysError) {
    // With in-memory loading on, the failure comes from reading the file into memory, so the
    // open-failure line must not appear.
    foundation::UserDefaults::standardUserDefaults().setBool(true, LXLoadFilesInMemory);
    oslog::CaptureSink log;
    EXPECT_THROW(decoder(id), foundation::NSErrorException);
    EXPECT_FALSE(log.contains(oslog::Level::error, "Error opening input source"));
}

// A FIFO where a track's file was: the play request fails at once, read from the file or into memory, and
// never waits for a writer (it would wait on the main thread).
TEST_F(ItemDecoderTest, AFileReplacedByAFIFOIsRefusedWithoutWaitingForAWriter) {
    const std::filesystem::path path = wave("fifo.wav");
    const std::int64_t id = track(path);
    // The track keeps the bookmark of a real WAVE file, which is then replaced by a FIFO at the
    // same path.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "read into memory" : "read from the file");
        foundation::UserDefaults::standardUserDefaults().setBool(inMemory, LXLoadFilesInMemory);
        foundation::NSErrorPtr error;
        // Opening a FIFO for reading normally blocks until a writer appears, so the decoder call
        // must return with no writer present, both when reading from the file and when reading
        // into memory.
        EXPECT_TRUE(test_support::returnsWithoutAWriter(path, [&] {
            try {
                decoder(id);
            } catch (const foundation::NSErrorException &exception) {
                error = exception.error();
            }
        })) << "the play request waited for a writer";
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain(), foundation::NSPOSIXErrorDomain);
        // In both modes the refusal is a POSIX EINVAL error.
        EXPECT_EQ(error->code(), EINVAL);
    }
}

TEST_F(ItemDecoderTest, FilesReadIntoMemoryDecodeAsFromTheFile) {
    foundation::UserDefaults::standardUserDefaults().setBool(true, LXLoadFilesInMemory);
    const std::shared_ptr<KMRPCMDecoding> made = decoder(track(wave("memory.wav")));
    // In-memory loading yields the same 8820 values as a decode from the file.
    EXPECT_EQ(audio_fixtures::DecodeAll(*made).size(), 4410u * 2);
}

} // namespace
