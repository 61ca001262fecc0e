#pragma once

#include "playback/LXPlayerModes.h"
#include "playback/LXPlaySequenceOrigin.h"
#include "playback/sequences/LXPlaySequence.h"

#include <cstdint>
#include <memory>
#include <optional>

class LXLibrary;

// The shuffle and repeat settings a sequence is built with.
struct LXPlaySequenceSettings {
    bool isShuffling = false;
    LXPlayerShuffleMode shuffleMode = LXPlayerShuffleMode::byTrack;
    LXPlayerRepeatMode repeatMode = LXPlayerRepeatMode::off;
};

// Where a new sequence starts. `track` serves every origin but track and playlist; `playlistEntry` the
// playlist origin; `group` (an album, respectively an artist) the sorted album and artist lists, whose
// sources take a starting track only together with its group.
struct LXPlaySequenceStart {
    std::optional<std::int64_t> track = std::nullopt;
    std::optional<std::int64_t> group = std::nullopt;
    std::optional<std::int64_t> playlistEntry = std::nullopt;
};

// Builds the sequence that the settings select for the origin, over sources loaded from the window's
// library: with shuffle off the repeat mode picks the sequential, repeat-one or repeat-all class (album-
// or artist-level for the sorted album and artist lists), with shuffle on the shuffle mode picks the
// source and the repeat mode is ignored. Reads the library database synchronously on its queue (never
// call it from there) and throws the error of the read or of the source that failed.
std::unique_ptr<LXPlaySequence> LXMakePlaySequence(LXLibrary &library, const LXPlaySequenceOrigin &origin,
                                                   const LXPlaySequenceStart &start,
                                                   const LXPlaySequenceSettings &settings);
