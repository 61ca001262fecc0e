#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"

#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerArtistPlaylistInterfaces(appkit::InterfaceRegistry &registry) {
    // The artist and playlist browsers' views and controllers register here.
    // The playlist browser.
    LXPlaylistAndDetailSplitViewController::registerInterface(registry);
    LXPlaylistDetailViewController::registerInterface(registry);
    LXPlaylistViewController::registerInterface(registry);
}
