#pragma once

// The window's playback settings; the raw values are what its restorable state and the user preferences
// store.

enum class LXPlayerShuffleMode : int { byTrack = 0, byAlbum = 1, byArtist = 2 };

enum class LXPlayerRepeatMode : int { off = 0, one = 1, all = 2 };

enum class LXReplayGainPreferredGain : int { track = 0, album = 1 };

enum class LXReplayGainClippingPrevention : int { hardLimit = 0, reduceGain = 1 };
