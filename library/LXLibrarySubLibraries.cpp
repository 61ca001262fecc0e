/*
 * Builds each of five sub-libraries on first request from a shared pointer to this library, then
 * returns that same instance on every later call.
 */
#include "library/LXAlbumLibrary.h"
#include "library/LXArtistLibrary.h"
#include "library/LXLibrary.h"
#include "library/LXPlaylistLibrary.h"
#include "library/LXSmartPlaylistLibrary.h"
#include "library/LXTrackLibrary.h"

// Concurrent first calls build one instance while the others wait. If the constructor throws, the
// flag stays unset and the next call tries again. shared_from_this requires this library to be
// owned by a std::shared_ptr.
template <typename SubLibrary>
const std::shared_ptr<SubLibrary> &LXLibrary::subLibrary(Lazy<SubLibrary> &lazy) {
    std::call_once(lazy.made, [&] { lazy.library = std::make_shared<SubLibrary>(shared_from_this()); });
    return lazy.library;
}

const std::shared_ptr<LXTrackLibrary> &LXLibrary::trackLibrary() {
    return subLibrary(trackLibrary_);
}

const std::shared_ptr<LXAlbumLibrary> &LXLibrary::albumLibrary() {
    return subLibrary(albumLibrary_);
}

const std::shared_ptr<LXArtistLibrary> &LXLibrary::artistLibrary() {
    return subLibrary(artistLibrary_);
}

const std::shared_ptr<LXPlaylistLibrary> &LXLibrary::playlistLibrary() {
    return subLibrary(playlistLibrary_);
}

const std::shared_ptr<LXSmartPlaylistLibrary> &LXLibrary::smartPlaylistLibrary() {
    return subLibrary(smartPlaylistLibrary_);
}
