/*
 * Measures replay gain for tracks of the library and writes it into their tags. Each entry point
 * reads track or album ids on the library's database queue, then hands them to a global utility
 * queue where analyzeTrack measures tracks one by one in parallel or analyzeAlbumTracks measures a
 * set of files together. Results go through storeReplayGain, which reads the track's common
 * metadata on the collection's queue, sets gain and peak and saves them through the collection.
 * Failures are logged and passed to errorHandler when one is set, and the activity count is raised
 * while analysis runs.
 */
#include "import/LXReplayGainAnalyzer.h"

#include "library/LXCollection.h"
#include "library/LXLibrary.h"
#include "library/LXMetadata.h"

#include "engine/decoding/KMRErrorWithLocalizedDescription.h"
#include "engine/encoding/KMRReplayGainAnalyzer.h"
#include "engine/files/KMRAudioMetadata.h"

#include "database/Statement.h"

#include "platform/dispatch/DispatchQoS.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Result.h"
#include "platform/log/Logger.h"

#include "playback/activity/LXActivityTracker.h"

#include <cerrno>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using vantordb::Database;

namespace {

const oslog::Logger &Log() {
    return oslog::Logger::defaultLog();
}

// Wraps an NSError so that engine failures and database exceptions reach report() in the same
// std::exception_ptr form.
std::exception_ptr exceptionFor(foundation::NSErrorPtr error) {
    return std::make_exception_ptr(foundation::NSErrorException(std::move(error)));
}

// The engine's error for a file without enough audio, for a track that an album analysis measured without
// giving it a result of its own.
foundation::NSErrorPtr insufficientAudioError(const foundation::URL &url) {
    return KMRErrorWithLocalizedDescription(
        KMRReplayGainAnalyzerErrorDomain,
        static_cast<std::int64_t>(KMRReplayGainAnalyzerErrorCode::insufficientSamples),
        foundation::Bundle::localizedString("The file \u201C%@\u201D does not contain sufficient audio for analysis."),
        {{foundation::NSLocalizedRecoverySuggestionErrorKey,
          foundation::Bundle::localizedString("The audio duration is too short for replay gain analysis.")},
         {foundation::NSURLErrorKey, url}},
        KMRURLDisplayName(url));
}

// Pairs the activity tracker's begin and end over a scope.
class Activity {
public:
    // Made at the start of a block so that end() runs however the block is left, early returns and
    // exceptions included.
    Activity() { LXActivityTracker::shared().begin(); }
    ~Activity() { LXActivityTracker::shared().end(); }
    Activity(const Activity &) = delete;
    Activity &operator=(const Activity &) = delete;
};

} // namespace

std::shared_ptr<LXReplayGainAnalyzer> LXReplayGainAnalyzer::create(const std::shared_ptr<LXLibrary> &library) {
    return std::make_shared<LXReplayGainAnalyzer>(Token(), library);
}

LXReplayGainAnalyzer::LXReplayGainAnalyzer(const std::shared_ptr<LXLibrary> &library)
    : library_(library), collection_(library->collection()) {}

void LXReplayGainAnalyzer::readIDs(
    const char *sql, IDKind kind,
    std::function<void(LXReplayGainAnalyzer &analyzer, std::vector<std::int64_t> ids)> then) {
    // A library already gone makes the request do nothing, with no report.
    const std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        return;
    }
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [self = shared_from_this(), sql, then = std::move(then)](Database &db) {
            // then runs on the database queue, inside the library's group; each continuation in
            // this file only dispatches further work from there.
            then(*self, db.prepare(sql)->column<std::int64_t>(0));
        },
        [self = shared_from_this(), kind](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                // kind only picks the log message; the query decides what the ids are.
                Log().error(kind == IDKind::albums ? "Error retrieving album ids: %{public}@"
                                                   : "Error retrieving track ids: %{public}@",
                            result.error());
                self->report(result.error());
            }
        });
}

void LXReplayGainAnalyzer::analyzeSelectedTracks() {
    readIDs(
        "SELECT track_id FROM selection;", IDKind::tracks,
        [](LXReplayGainAnalyzer &analyzer, std::vector<std::int64_t> ids) { analyzer.analyzeTracks(std::move(ids)); });
}

void LXReplayGainAnalyzer::analyzeSelectedTracksAsAlbum() {
    readIDs("SELECT track_id FROM selection;", IDKind::tracks,
            [](LXReplayGainAnalyzer &analyzer, std::vector<std::int64_t> ids) {
                analyzer.analyzeTracksAsAlbum(std::move(ids));
            });
}

void LXReplayGainAnalyzer::analyzeAlbumsContainingSelectedTracks() {
    const std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        return;
    }
    // analyzeAlbum must reach the library's queue, and no block on that queue may hold the library: it is
    // called from an analysis thread, still inside the library's group.
    readIDs("SELECT DISTINCT album_id FROM filtered_collection WHERE track_id IN (SELECT track_id FROM selection);",
            IDKind::albums,
            [group = library->dispatchGroup()](LXReplayGainAnalyzer &analyzer, std::vector<std::int64_t> albums) {
                dispatch::DispatchQueue::global(dispatch::DispatchQoS::utility)
                    ->async(group, [self = analyzer.shared_from_this(), albums = std::move(albums)]() mutable {
                        self->analyzeAlbum(std::move(albums));
                    });
            });
}

void LXReplayGainAnalyzer::analyzeAlbum(std::vector<std::int64_t> albums) {
    const std::shared_ptr<LXLibrary> library = library_.lock();
    if (!library) {
        return;
    }
    library->databaseQueue()->async(
        library->dispatchGroup(), dispatch::DispatchQoS::default_,
        [self = shared_from_this(), albums = std::move(albums)](Database &db) {
            // Each album's tracks are read and handed off separately, so every album is measured
            // as its own set: two albums give two album gains, not one.
            for (const std::int64_t album : albums) {
                const std::shared_ptr<vantordb::Statement> select =
                    db.prepare("SELECT track_id FROM filtered_collection WHERE album_id = ?1;");
                select->bind(album, 1);
                // analyzeTracksAsAlbum only queues work, so this database block is not held while
                // files are decoded.
                self->analyzeTracksAsAlbum(select->column<std::int64_t>(0));
            }
        },
        [self = shared_from_this()](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                Log().error("Error retrieving track ids: %{public}@", result.error());
                self->report(result.error());
            }
        });
}

void LXReplayGainAnalyzer::analyzeTracks(std::vector<std::int64_t> tracks) {
    dispatch::DispatchQueue::global(dispatch::DispatchQoS::utility)
        ->async([self = shared_from_this(), tracks = std::move(tracks)] {
            // The activity spans the whole parallel loop, which returns only when every track has
            // been analysed.
            const Activity activity;
            // Tracks are independent here: each is read and measured on its own thread and stored
            // with no album values.
            dispatch::DispatchQueue::concurrentPerform(tracks.size(),
                                                       [&](std::size_t index) { self->analyzeTrack(tracks[index]); });
        });
}

void LXReplayGainAnalyzer::analyzeTracksAsAlbum(std::vector<std::int64_t> tracks) {
    dispatch::DispatchQueue::global(dispatch::DispatchQoS::utility)
        ->async([self = shared_from_this(), tracks = std::move(tracks)] { self->analyzeAlbumTracks(tracks); });
}

void LXReplayGainAnalyzer::analyzeTrack(std::int64_t track) {
    std::optional<foundation::URL> url;
    try {
        const std::shared_ptr<LXLibrary> library = library_.lock();
        if (!library) {
            return;
        }
        // sync blocks this analysis thread until the URL is read on the database queue; a database
        // exception is caught and reported, and this track is left unchanged.
        url = library->databaseQueue()->sync([track](Database &db) {
            const std::shared_ptr<vantordb::Statement> select = db.prepare("SELECT url FROM track WHERE id = ?1;");
            select->bind(track, 1);
            return select->front<foundation::URL>();
        });
    } catch (...) {
        analysisFailed(std::current_exception());
        return;
    }

    foundation::NSErrorPtr error;
    // A fresh analyzer per track, so tracks measured in parallel share no analyzer state.
    const std::shared_ptr<KMRReplayGain> replayGain = KMRReplayGainAnalyzer().analyzeTrack(*url, &error);
    if (!replayGain) {
        analysisFailed(exceptionFor(std::move(error)));
        return;
    }
    // A null album gain makes storeReplayGain set the album gain and peak of this track to no
    // value.
    storeReplayGain(track, *replayGain, nullptr);
}

void LXReplayGainAnalyzer::analyzeAlbumTracks(const std::vector<std::int64_t> &tracks) {
    const Activity activity;
    // The files in the order read, and each file's track by the URL's absolute string.
    std::vector<foundation::URL> urls;
    std::unordered_map<std::string, std::int64_t> trackForURL;
    try {
        const std::shared_ptr<LXLibrary> library = library_.lock();
        if (!library) {
            return;
        }
        library->databaseQueue()->sync([&](Database &db) {
            const std::shared_ptr<vantordb::Statement> select =
                db.prepare("SELECT id, url FROM track WHERE rowid IN carray(?1);");
            select->bindArray(tracks, 1);
            select->results([&](const vantordb::Row &row) {
                foundation::URL url = row.value<foundation::URL>(std::int64_t{1});
                // Tracks sharing a URL are analysed once: only the first id read for a URL is kept
                // and the file is listed once, so ids 4 and 9 on one file store results under
                // whichever row came first.
                if (trackForURL.try_emplace(url.absoluteString(), row.value<std::int64_t>(std::int64_t{0})).second) {
                    urls.push_back(std::move(url));
                }
            });
        });
    } catch (...) {
        analysisFailed(std::current_exception());
        return;
    }

    foundation::NSErrorPtr error;
    // When the album analysis fails as a whole, nothing is stored for any of its tracks.
    const std::shared_ptr<KMRAlbumReplayGain> album = KMRReplayGainAnalyzer::analyzeAlbumWithNewAnalyzer(urls, &error);
    if (!album) {
        analysisFailed(exceptionFor(std::move(error)));
        return;
    }
    std::unordered_set<std::string> stored;
    // Results are matched back by absolute string; a URL the analyzer returns that was not asked
    // for is reported as ENOENT and skipped.
    for (const auto &[url, replayGain] : album->trackReplayGain()) {
        const auto found = trackForURL.find(url.absoluteString());
        if (found == trackForURL.end()) {
            analysisFailed(exceptionFor(foundation::posixError(ENOENT, url)));
            continue;
        }
        // Records the key that matched, which the loop below uses to find the files that got no
        // result.
        stored.insert(found->first);
        // Each matched track gets its own gain together with the album's shared gain.
        storeReplayGain(found->second, *replayGain, album->replayGain());
    }
    // A file that the album measured without a result of its own (silence) keeps its old values.
    for (const foundation::URL &url : urls) {
        if (!stored.contains(url.absoluteString())) {
            // Reported with the engine's insufficient-samples error, so it reads like the
            // per-track analysis of a short file.
            analysisFailed(exceptionFor(insufficientAudioError(url)));
        }
    }
}

void LXReplayGainAnalyzer::storeReplayGain(std::int64_t track, const KMRReplayGain &trackGain,
                                           const std::shared_ptr<const KMRReplayGain> &albumGain) {
    // The id as a string, the form in which commonMetadata and saveMetadataChanges take track ids.
    std::string trackIDs = std::to_string(track);
    struct Values {
        float trackGain;
        float trackPeak;
        std::optional<float> albumGain;
        std::optional<float> albumPeak;
    };
    // Copied out of the engine objects here so the queued blocks capture plain floats and not the
    // analyzer's results.
    const Values values{trackGain.gain(), trackGain.peak(),
                        albumGain ? std::optional<float>(albumGain->gain()) : std::nullopt,
                        albumGain ? std::optional<float>(albumGain->peak()) : std::nullopt};
    collection_->databaseQueue()->async(
        nullptr, dispatch::DispatchQoS::default_,
        [trackIDs](Database &db) { return LXCollection::commonMetadata(trackIDs, db); },
        [self = shared_from_this(), trackIDs,
         values](const foundation::Result<LXCollection::CommonMetadata> &result) mutable {
            if (result.isFailure()) {
                Log().error("Error reading track metadata: %{public}@", result.error());
                self->report(result.error());
                return;
            }
            const LXCollection::CommonMetadata &common = result.get();
            // Turns each optional float into a float-typed metadata value or no value, so an
            // absent album gain clears the stored album tags.
            const auto real = [](std::optional<float> value) {
                return value ? std::optional<LXMetadataValue>(LXMetadataValue(std::in_place_type<float>, *value))
                             : std::nullopt;
            };
            LXTagMetadata &metadata = *common.metadata;
            metadata.setValue(std::nullopt, KMRAudioMetadataKeyReplayGainReferenceLoudness);
            metadata.setValue(real(values.trackGain), KMRAudioMetadataKeyReplayGainTrackGain);
            metadata.setValue(real(values.trackPeak), KMRAudioMetadataKeyReplayGainTrackPeak);
            metadata.setValue(real(values.albumGain), KMRAudioMetadataKeyReplayGainAlbumGain);
            metadata.setValue(real(values.albumPeak), KMRAudioMetadataKeyReplayGainAlbumPeak);
            // The save starts nothing when neither record has changes: values equal to the stored ones.
            self->collection_->saveMetadataChanges(common.metadata, common.artwork, std::move(trackIDs),
                                                   [self](std::exception_ptr error) {
                                                       Log().error("Error saving track metadata: %{public}@", error);
                                                       self->report(std::move(error));
                                                   });
        });
}

void LXReplayGainAnalyzer::analysisFailed(std::exception_ptr error) const {
    Log().error("Error analyzing replay gain: %{public}@", error);
    report(std::move(error));
}

void LXReplayGainAnalyzer::report(std::exception_ptr error) const {
    // Without a handler, errors are only logged by the callers.
    if (errorHandler) {
        errorHandler(std::move(error));
    }
}
