#pragma once

#include "engine/encoding/KMRReplayGain.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class LXCollection;
class LXLibrary;

// Measures the ReplayGain of tracks of a window's library with the engine's analyzer and stores the results,
// track by track, in the collection and in the files' tags through the collection's metadata save. One
// analyzer per request; every block it queues holds it (std::shared_ptr, create()), so it lives until its
// last store has been handed to the collection.
//
// The analyzer holds the collection strongly and the window's library weakly: nothing queued on the
// library's or the collection's queue keeps a library alive, so closing a window during an analysis frees
// its library off both queues. The library is taken strongly only for a moment on an analysis thread (or on
// the thread that calls an entry point), to reach its queue; a job that finds the library gone stops
// without an error, since its window has closed.
//
// The entry points return at once and report nothing but errors. Never call them from the library's or the
// collection's database queue.
class LXReplayGainAnalyzer : public std::enable_shared_from_this<LXReplayGainAnalyzer> {
    struct Token {
        explicit Token() = default;
    };

public:
    // Receives every error that ends a step. It runs on whichever thread the step ran on, and may run on
    // several at once: the library's database queue (reading ids), analysis threads (measuring), the
    // collection's database queue (storing) and the threads that write the files. A handler that touches the
    // user interface moves to the main thread itself. Set it before calling an entry point; it must not
    // throw.
    using ErrorHandler = std::function<void(std::exception_ptr error)>;

    static std::shared_ptr<LXReplayGainAnalyzer> create(const std::shared_ptr<LXLibrary> &library);

    LXReplayGainAnalyzer(Token, const std::shared_ptr<LXLibrary> &library) : LXReplayGainAnalyzer(library) {}
    virtual ~LXReplayGainAnalyzer() = default;
    LXReplayGainAnalyzer(const LXReplayGainAnalyzer &) = delete;
    LXReplayGainAnalyzer &operator=(const LXReplayGainAnalyzer &) = delete;

    ErrorHandler errorHandler;

    // One album analysis per album, over the album's tracks that pass the window's filter.
    virtual void analyzeAlbum(std::vector<std::int64_t> albums);
    // One track analysis per track, the tracks measured in parallel.
    virtual void analyzeTracks(std::vector<std::int64_t> tracks);
    // One album analysis over all the tracks.
    virtual void analyzeTracksAsAlbum(std::vector<std::int64_t> tracks);
    virtual void analyzeSelectedTracks();
    // Every album that holds a selected track, as analyzeAlbum.
    virtual void analyzeAlbumsContainingSelectedTracks();
    virtual void analyzeSelectedTracksAsAlbum();
    // Stores one track's values: its gain and peak, and the album's or, without an album result, none (the
    // album values are removed); the reference loudness is always removed. Nothing is written when the
    // track already holds exactly these values.
    virtual void storeReplayGain(std::int64_t track, const KMRReplayGain &trackGain,
                                 const std::shared_ptr<const KMRReplayGain> &albumGain);

protected:
    // For subclasses, which are made by std::make_shared like the analyzer itself: the entry points' blocks
    // hold the analyzer through shared_from_this.
    explicit LXReplayGainAnalyzer(const std::shared_ptr<LXLibrary> &library);

private:
    enum class IDKind { tracks, albums };

    // Reads the ids in a block on the library's queue, in its group, and hands them on there; a failure is
    // logged as the kind's message and reported.
    void readIDs(const char *sql, IDKind kind,
                 std::function<void(LXReplayGainAnalyzer &analyzer, std::vector<std::int64_t> ids)> then);
    void analyzeTrack(std::int64_t track);
    void analyzeAlbumTracks(const std::vector<std::int64_t> &tracks);
    // Logs the error as a failed analysis and reports it.
    void analysisFailed(std::exception_ptr error) const;
    void report(std::exception_ptr error) const;

    const std::weak_ptr<LXLibrary> library_;
    const std::shared_ptr<LXCollection> collection_;
};
