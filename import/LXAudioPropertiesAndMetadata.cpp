/*
 * Picks the artist a file's album is filed under, keeping compilations from falling back to the
 * track artist.
 */
#include "import/LXAudioPropertiesAndMetadata.h"

std::optional<std::string> apparentAlbumArtist(const KMRAudioMetadata &metadata) {
    if (metadata.isCompilation().value_or(false)) {
        return metadata.albumArtist();
    }
    if (std::optional<std::string> albumArtist = metadata.albumArtist()) {
        return albumArtist;
    }
    return metadata.artist();
}
