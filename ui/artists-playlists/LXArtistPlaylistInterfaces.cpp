#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerArtistPlaylistInterfaces(appkit::InterfaceRegistry &) {
    // The artist and playlist browsers' views and controllers register here.
}
