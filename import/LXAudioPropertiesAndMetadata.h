#pragma once

#include "engine/files/KMRAudioMetadata.h"
#include "engine/files/KMRAudioProperties.h"

#include "platform/foundation/URL.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

// What the importer read of one file: its audio properties and its tags, every picture of which is an
// LXAttachedPicture. Copies share the objects. When the file could not be opened or read, both are empty
// and `error` holds why, so that the write can tell an unreadable file from one without tags.
struct LXAudioPropertiesAndMetadata {
    std::shared_ptr<const KMRAudioProperties> properties;
    std::shared_ptr<KMRAudioMetadata> metadata;
    std::exception_ptr error;
};

// The read files of one chunk, by URL: written by the chunk's reads under the chunk's lock, then only read.
using LXImportChunkResults = std::unordered_map<foundation::URL, LXAudioPropertiesAndMetadata>;

// The artist whose album the file's album is: the album artist of a compilation (none when it has none),
// otherwise the album artist or, failing that, the artist.
std::optional<std::string> apparentAlbumArtist(const KMRAudioMetadata &metadata);
