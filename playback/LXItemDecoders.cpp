/*
 * Builds a decoder for a library track. readTrack fetches the track's stored bookmark, sample rate
 * and playback times in one synchronous query. resolveLocation turns the bookmark into a URL and
 * queues a renewed bookmark when it is stale. openInputSource and makeDecoder open the file and
 * pick the decoder by extension, and regionOf converts the stored times into frames of the opened
 * decoder's format. Failures of the file, the input source or the decoder become exceptions
 * through orThrow. The decoder must be open before regionOf runs, because the region's frames are
 * counted at its processing format's rate.
 */
#include "playback/LXItemDecoders.h"

#include "engine/decoding/KMRAudioDecoder.h"
#include "engine/decoding/KMRAudioRegionDecoder.h"
#include "engine/decoding/KMRInputSource.h"
#include "engine/decoding/dsd/KMRDSDPCMDecoder.h"
#include "engine/decoding/dsd/KMRDoPDecoder.h"

#include "library/LXLibrary.h"

#include "database/DatabaseError.h"
#include "database/Statement.h"

#include "platform/foundation/Data.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URLBookmark.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace {

const oslog::Logger &log() {
    return oslog::Logger::defaultLog();
}

// A track's stored columns; all stay empty when no row has the id, which LXMakeDecoder then
// reports as missing bookmark data.
struct StoredTrack {
    std::optional<foundation::Data> bookmark;
    std::optional<std::int64_t> sampleRate;
    std::optional<float> startTime;
    std::optional<float> stopTime;
};

StoredTrack readTrack(LXLibrary &library, std::int64_t track) {
    // sync blocks the caller until the query has run on the library's database queue and hands
    // back the lambda's result.
    return library.databaseQueue()->sync([&](vantordb::Database &db) {
        const std::shared_ptr<vantordb::Statement> statement =
            db.prepare("SELECT url_bookmark, sample_rate, playback_start_time, playback_stop_time\n  FROM track\n "
                       "WHERE id = ?1;");
        statement->bind(track, 1);
        StoredTrack stored;
        // Should several rows match, the last one wins; with none, stored keeps its empty members.
        statement->results([&](const vantordb::Row &row) {
            stored = {row.optionalValue<foundation::Data>(std::int64_t{0}),
                      row.optionalValue<std::int64_t>(std::int64_t{1}), row.optionalValue<float>(std::int64_t{2}),
                      row.optionalValue<float>(std::int64_t{3})};
        });
        return stored;
    });
}

// Turns a factory's null result into an exception carrying the error that the same call filled in,
// so the error must come from that call.
template <typename T>
std::shared_ptr<T> orThrow(std::shared_ptr<T> made, const foundation::NSErrorPtr &error) {
    if (!made) {
        throw foundation::NSErrorException(error);
    }
    return made;
}

// The same for calls that report failure as false, such as open.
void orThrow(bool succeeded, const foundation::NSErrorPtr &error) {
    if (!succeeded) {
        throw foundation::NSErrorException(error);
    }
}

// Stores the renewed location in the collection without waiting for it.
void storeRenewedBookmark(LXLibrary &library, std::int64_t track, const foundation::URL &url,
                          foundation::Data bookmark) {
    // The update runs later on the collection's database queue; the caller does not wait, and a
    // failure is only logged by the completion.
    library.collection()->databaseQueue()->async(
        nullptr, dispatch::DispatchQoS::default_,
        [url, bookmark = std::move(bookmark), track](vantordb::Database &db) {
            const std::shared_ptr<vantordb::Statement> update =
                db.prepare("UPDATE track SET (url, url_bookmark) = (?1, ?2) WHERE id = ?3;");
            update->bind(url.absoluteString(), 1).bind(bookmark, 2).bind(track, 3);
            update->execute();
        },
        [track](const foundation::Result<void> &result) {
            if (result.isFailure()) {
                log().error("Error updating URL bookmark for track %d: %{public}@", track, result.error());
            }
        });
}

foundation::URL resolveLocation(LXLibrary &library, std::int64_t track, const foundation::Data &bookmark) {
    foundation::ResolvedBookmark resolved =
        foundation::resolveBookmark(bookmark, foundation::URLBookmarkResolutionOptions::withSecurityScope);
    // A stale bookmark still resolves to a URL; a new bookmark is made from that URL and stored,
    // and the resolved URL is returned either way.
    if (resolved.isStale) {
        log().debug("Bookmark data for \"%{public}@\" (track %d) is stale", resolved.url.lastPathComponent(), track);
        storeRenewedBookmark(
            library, track, resolved.url,
            foundation::createBookmark(resolved.url, foundation::URLBookmarkCreationOptions::withSecurityScope));
    }
    return std::move(resolved.url);
}

// An open input source for the file: a failed first open is logged and tried once more, on a plain file
// source when the whole file was to be read into memory.
std::shared_ptr<KMRInputSource> openInputSource(const foundation::URL &url) {
    // Read on each call, so a changed preference affects the next decoder made.
    const bool loadInMemory = foundation::UserDefaults::standardUserDefaults().boolForKey(LXLoadFilesInMemory);
    foundation::NSErrorPtr error;
    std::shared_ptr<KMRInputSource> inputSource = orThrow(
        KMRInputSource::inputSourceForURL(url, loadInMemory ? KMRInputSourceFlagsLoadFilesInMemory : 0, &error), error);
    // Second try: with load-in-memory, a new source without that flag replaces the failed one;
    // without it, the same source is opened again. A second failure throws.
    if (!inputSource->open(&error)) {
        log().error("Error opening input source: \"%{public}@\"", error);
        if (loadInMemory) {
            inputSource = orThrow(KMRInputSource::inputSourceForURL(url, 0, &error), error);
        }
        orThrow(inputSource->open(&error), error);
    }
    return inputSource;
}

std::string lowercased(std::string text) {
    // Each byte is lowercased as a char; the cast to unsigned char keeps negative char values out
    // of tolower.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::shared_ptr<KMRPCMDecoding> makeDecoder(const foundation::URL &url, std::shared_ptr<KMRInputSource> inputSource,
                                            bool enableDoP) {
    foundation::NSErrorPtr error;
    // Example: "Song.DSF" gives "dsf". Only the extension decides, so a DSD stream under another
    // extension goes to the generic decoder.
    const std::string extension = lowercased(url.pathExtension());
    if (extension == "dsf" || extension == "dff") {
        if (enableDoP) {
            return orThrow(KMRDoPDecoder::initWithInputSource(std::move(inputSource), &error), error);
        }
        return orThrow(KMRDSDPCMDecoder::initWithInputSource(std::move(inputSource), &error), error);
    }
    return orThrow(KMRAudioDecoder::initWithInputSource(std::move(inputSource), &error), error);
}

// A time in seconds as a frame of the decoded stream; none when the product is not finite or beyond 64 bits.
std::optional<std::int64_t> frameAt(double seconds, double sampleRate) {
    // Example: 1.5 s at 44100 Hz gives 66150; 0.00001 s gives trunc(0.441) = 0.
    const double frame = std::trunc(seconds * sampleRate);
    // 2^63 is the first double beyond the signed 64-bit range.
    if (!std::isfinite(frame) || frame >= 9223372036854775808.0 || frame < -9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(frame);
}

// The region of the stored times in frames of the open decoder's own stream: the library stores the file's
// rate, which for DSD is not the rate of the PCM or DoP frames the region decoder counts. A start before the
// file's counts from its beginning; none when the region holds no whole frame or cannot be counted.
std::optional<KMRAudioRegionDecoder::Region> regionOf(const StoredTrack &stored, double sampleRate) {
    // A missing start means frame 0; a negative stored start is clamped to 0 before conversion.
    const std::optional<std::int64_t> startFrame =
        stored.startTime ? frameAt(std::max(0.0, double(*stored.startTime)), sampleRate) : std::int64_t{0};
    if (!startFrame) {
        return std::nullopt;
    }
    if (!stored.stopTime) {
        // Only a start time: the region gets -1 as its second member instead of a frame count.
        return KMRAudioRegionDecoder::Region{*startFrame, -1, 0};
    }
    const std::optional<std::int64_t> stopFrame = frameAt(double(*stored.stopTime), sampleRate);
    // Example at 44100 Hz: start 10 s and stop 10 s both give 441000, so there is no region; a
    // stop of 12 s gives a length of 88200 frames.
    if (!stopFrame || *stopFrame <= *startFrame) {
        return std::nullopt;
    }
    return KMRAudioRegionDecoder::Region{*startFrame, *stopFrame - *startFrame, 0};
}

} // namespace

std::shared_ptr<KMRPCMDecoding> LXMakeDecoder(LXLibrary &library, const LXPlayableItem &item, bool enableDoP) {
    const StoredTrack stored = readTrack(library, item.track);
    // Also reached for an id with no row, since readTrack then returns all members empty.
    if (!stored.bookmark) {
        log().error("Missing URL bookmark data for track %d", item.track);
        throw vantordb::DatabaseError("Missing URL bookmark data");
    }
    const foundation::URL url = resolveLocation(library, item.track, *stored.bookmark);
    log().info("Creating decoder for \"%{public}@\"", url.lastPathComponent());

    // The input source is opened before the decoder is made from it; either step throws on
    // failure.
    std::shared_ptr<KMRPCMDecoding> decoder = makeDecoder(url, openInputSource(url), enableDoP);
    foundation::NSErrorPtr error;
    // The decoder must be open so that processingFormat reports the stream's rate used by
    // regionOf.
    orThrow(decoder->open(&error), error);
    // Without a stored rate or without any time, the whole file plays. The stored rate is only
    // checked for presence; the conversion uses the decoder's rate.
    if (!stored.sampleRate || (!stored.startTime && !stored.stopTime)) {
        return decoder;
    }
    const std::optional<KMRAudioRegionDecoder::Region> region =
        regionOf(stored, decoder->processingFormat()->sampleRate());
    // An unusable region falls back to the whole, already open decoder rather than failing
    // playback.
    if (!region) {
        log().error("Invalid playback region for track %d", item.track);
        return decoder;
    }
    // The region decoder takes over the open decoder.
    return KMRAudioRegionDecoder::initWithDecoder(std::move(decoder), *region);
}
