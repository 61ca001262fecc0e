#pragma once

// Fixtures of the ReplayGain analysis tests: FLAC files of sine tones written with libFLAC and tagged in
// their Vorbis comments, imported through the importer into a collection on a real library file, and a
// window's library over it.

#include "tests/import/support/ImportFixture.h"

#include "import/LXImporter.h"
#include "import/LXReplayGainAnalyzer.h"

#include "library/LXLibrary.h"
#include "library/LXOpenAudioFile.h"

#include "engine/encoding/flac/lib/FLACStreamEncoder.h"
#include "engine/files/KMRAudioFile.h"

#include "platform/foundation/NSError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace replaygain_test {

constexpr unsigned kSampleRate = 48000;

// A stereo 1 kHz sine of the level (dBFS per channel; none for silence) and length as 24-bit FLAC at
// 48 kHz, with the Vorbis comments given.
inline void writeFLAC(const std::filesystem::path &path, std::optional<double> levelDB, double seconds,
                      const std::vector<std::pair<std::string, std::string>> &comments) {
    const kmr::flac::StreamEncoderPtr encoder(FLAC__stream_encoder_new());
    ASSERT_TRUE(encoder);
    const auto frames = static_cast<unsigned>(kSampleRate * seconds);
    FLAC__stream_encoder_set_channels(encoder.get(), 2);
    FLAC__stream_encoder_set_bits_per_sample(encoder.get(), 24);
    FLAC__stream_encoder_set_sample_rate(encoder.get(), kSampleRate);
    FLAC__stream_encoder_set_compression_level(encoder.get(), 0);
    FLAC__stream_encoder_set_total_samples_estimate(encoder.get(), frames);
    const kmr::flac::MetadataPtr tags(FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT));
    for (const auto &[name, value] : comments) {
        FLAC__StreamMetadata_VorbisComment_Entry entry;
        ASSERT_TRUE(
            FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, name.c_str(), value.c_str()));
        ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(tags.get(), entry, false));
    }
    FLAC__StreamMetadata *blocks[] = {tags.get()};
    ASSERT_TRUE(FLAC__stream_encoder_set_metadata(encoder.get(), blocks, 1));
    ASSERT_EQ(FLAC__stream_encoder_init_file(encoder.get(), path.c_str(), nullptr, nullptr),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    const double amplitude = levelDB ? std::pow(10.0, *levelDB / 20.0) * 8388607.0 : 0.0;
    std::vector<FLAC__int32> interleaved(2 * static_cast<std::size_t>(frames));
    for (unsigned frame = 0; frame < frames; ++frame) {
        const auto sample = static_cast<FLAC__int32>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * frame / kSampleRate)));
        interleaved[2 * frame] = interleaved[2 * frame + 1] = sample;
    }
    ASSERT_TRUE(FLAC__stream_encoder_process_interleaved(encoder.get(), interleaved.data(), frames));
    ASSERT_TRUE(FLAC__stream_encoder_finish(encoder.get()));
}

// The five ReplayGain values of a row or of a file's tags.
struct ReplayGainValues {
    std::optional<double> trackGain, trackPeak, albumGain, albumPeak, referenceLoudness;
};

inline ReplayGainValues fileValues(const foundation::URL &url) {
    const std::shared_ptr<KMRAudioFile> file = openAudioFile(url);
    const KMRAudioMetadata &tags = *file->metadata();
    return {tags.replayGainTrackGain(), tags.replayGainTrackPeak(), tags.replayGainAlbumGain(),
            tags.replayGainAlbumPeak(), tags.replayGainReferenceLoudness()};
}

// Errors handed to an analyzer's handler, from any thread. The handler shares the record, so that a call
// that comes late finds it still there.
class Errors {
public:
    LXReplayGainAnalyzer::ErrorHandler handler() {
        return [record = record_](std::exception_ptr error) {
            std::lock_guard guard(record->mutex);
            record->errors.push_back(std::move(error));
        };
    }
    std::size_t count() const {
        std::lock_guard guard(record_->mutex);
        return record_->errors.size();
    }
    // Each error's NSError domain and code, or its text when it is no NSError.
    std::vector<std::string> descriptions() const {
        std::lock_guard guard(record_->mutex);
        std::vector<std::string> described;
        for (const std::exception_ptr &error : record_->errors) {
            try {
                std::rethrow_exception(error);
            } catch (const foundation::NSErrorException &exception) {
                described.push_back(exception.error()->domain() + " " + std::to_string(exception.error()->code()));
            } catch (const std::exception &exception) {
                described.push_back(exception.what());
            }
        }
        return described;
    }

private:
    struct Record {
        std::mutex mutex;
        std::vector<std::exception_ptr> errors;
    };
    const std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

// A collection with its importer and a window's library over it.
class ReplayGainTest : public CollectionTest {
protected:
    static void SetUpTestSuite() { LXImporter::install(); }

    void SetUp() override {
        CollectionTest::SetUp();
        collection->setChangeNotificationCoalesceInterval(0.01);
        ASSERT_NE(collection->importer(), nullptr);
    }

    void TearDown() override {
        import_test::waitUntil([] { return LXActivityTracker::shared().count() == 0; });
    }

    struct Tone {
        std::string name;
        std::optional<double> levelDB = -23.0;
        double seconds = 2.0;
        std::string title = "Track";
        std::string album = "Album";
    };

    // Writes the files, with album values and a reference loudness already in their tags, and imports them;
    // answers their URLs.
    std::vector<foundation::URL> importTones(const std::vector<Tone> &tones, const std::filesystem::path &folder) {
        std::vector<foundation::URL> urls;
        for (const Tone &tone : tones) {
            const std::filesystem::path path = folder / tone.name;
            writeFLAC(path, tone.levelDB, tone.seconds,
                      {{"TITLE", tone.title},
                       {"ARTIST", "Artist"},
                       {"ALBUM", tone.album},
                       {"REPLAYGAIN_TRACK_GAIN", "-1.00 dB"},
                       {"REPLAYGAIN_TRACK_PEAK", "0.500000"},
                       {"REPLAYGAIN_ALBUM_GAIN", "-2.00 dB"},
                       {"REPLAYGAIN_ALBUM_PEAK", "0.900000"},
                       {"REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB"}});
            urls.push_back(foundation::URL::fileURL(path.string()));
        }
        collection->importer()->importURLs(urls, false, false);
        EXPECT_EQ(collection->importer()->dispatchGroup()->wait(dispatch::DispatchTime::now() + 120.0),
                  dispatch::DispatchTimeoutResult::success);
        // The import's own activity, announced after its count has dropped.
        EXPECT_TRUE(import_test::waitUntil([&] {
            const std::vector<std::string> events = activities_.events();
            return LXActivityTracker::shared().count() == 0 && !events.empty() && events.back() == "complete";
        }));
        seen_ = completions();
        return urls;
    }
    std::vector<foundation::URL> importTones(const std::vector<Tone> &tones) {
        return importTones(tones, directory.path());
    }

    std::int64_t trackID(const foundation::URL &url) {
        return sync([&](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> select = db.prepare("SELECT id FROM track WHERE url = ?1;");
            select->bind(url, 1);
            return select->front<std::int64_t>();
        });
    }
    std::vector<std::int64_t> trackIDs(const std::vector<foundation::URL> &urls) {
        std::vector<std::int64_t> ids;
        for (const foundation::URL &url : urls)
            ids.push_back(trackID(url));
        return ids;
    }

    ReplayGainValues rowValues(std::int64_t track) {
        return sync([&](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> select =
                db.prepare("SELECT replay_gain_track_gain, replay_gain_track_peak, replay_gain_album_gain, "
                           "replay_gain_album_peak, replay_gain_reference_loudness FROM track WHERE id = ?1;");
            select->bind(track, 1);
            const vantordb::Row row = *select->nextRow();
            return ReplayGainValues{
                row.optionalValue<double>(std::int64_t{0}), row.optionalValue<double>(std::int64_t{1}),
                row.optionalValue<double>(std::int64_t{2}), row.optionalValue<double>(std::int64_t{3}),
                row.optionalValue<double>(std::int64_t{4})};
        });
    }

    // A window's library whose selection holds the tracks, with the filter set when one is given.
    std::shared_ptr<LXLibrary> windowLibrary(const std::vector<std::int64_t> &selected,
                                             std::optional<std::string> filter = std::nullopt) {
        std::shared_ptr<LXLibrary> library = LXLibrary::create(collection);
        if (filter)
            library->setFilter(filter);
        library->selectTracks(selected);
        library->dispatchGroup()->wait();
        return library;
    }

    std::shared_ptr<LXReplayGainAnalyzer> analyzer(const std::shared_ptr<LXLibrary> &library) {
        std::shared_ptr<LXReplayGainAnalyzer> made = LXReplayGainAnalyzer::create(library);
        made->errorHandler = errors.handler();
        return made;
    }

    // Waits for the next analysis job to end (its activity completes: start one job at a time) unless no job
    // was started, and then for the stores queued to run on the collection's queue: their reads, the
    // transactions those queue, and the lookups of the files after a commit.
    void waitForStores(bool job = true) {
        if (job) {
            ASSERT_TRUE(import_test::waitUntil([&] { return completions() > seen_; }));
            seen_ = completions();
        }
        for (int round = 0; round < 3; ++round)
            sync([](vantordb::Database &) {});
    }

    // Waits until the file's tags hold the track gain (the write follows the commit on another thread).
    static bool waitForFileGain(const foundation::URL &url, float gain) {
        return import_test::waitUntil([&] {
            try {
                const std::optional<double> written = fileValues(url).trackGain;
                return written && std::abs(*written - gain) < 0.006;
            } catch (const std::exception &) {
                return false; // caught mid-write
            }
        });
    }

    Errors errors;

private:
    std::size_t completions() const {
        const std::vector<std::string> events = activities_.events();
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), "complete"));
    }

    import_test::EventLog activities_;
    std::size_t seen_ = 0;
};

} // namespace replaygain_test
