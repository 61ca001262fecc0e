#pragma once

#include "engine/decoding/KMRAudioDecoding.h"

#include "library/LXPlayableItem.h"

#include <memory>

class LXLibrary;

// The user preference that reads each file whole into memory before it is decoded (Boolean).
inline constexpr char LXLoadFilesInMemory[] = "LXLoadFilesInMemory";

// A decoder for the item's track, ready for the engine's player: the track's stored file location,
// renewed in the collection (asynchronously, on its queue) when the file found there is no longer the one
// recorded; a DSD decoder (DoP or PCM, by `enableDoP`) for ".dsf" and ".dff" files and one chosen by
// content for any other; limited to the track's playback region when the track has one. A region decoder
// is returned unopened, any other decoder open.
//
// Reads the library database synchronously on its queue (never call it from there). Throws
// vantordb::DatabaseError "Missing URL bookmark data" for a track without a location (also when there is
// no such track), the database's error, and foundation::NSErrorException for the failures of the file,
// the input source and the decoder.
std::shared_ptr<KMRPCMDecoding> LXMakeDecoder(LXLibrary &library, const LXPlayableItem &item, bool enableDoP);
