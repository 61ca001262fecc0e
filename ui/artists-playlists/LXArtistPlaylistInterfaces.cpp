/*
 * Registers the artist and playlist browsers' controllers with the interface registry by name, so
 * that each can later be made from its name. The three artist classes are registered here with
 * factories that make a new shared instance on each call, while the playlist classes register
 * themselves.
 */
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"

#include "ui/artists-playlists/LXArtistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXArtistDetailViewController.h"
#include "ui/artists-playlists/LXArtistViewController.h"
#include "ui/artists-playlists/LXPlaylistAndDetailSplitViewController.h"
#include "ui/artists-playlists/LXPlaylistDetailViewController.h"
#include "ui/artists-playlists/LXPlaylistViewController.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerArtistPlaylistInterfaces(appkit::InterfaceRegistry &registry) {
    // The artist browser.
    registry.registerClass(LXArtistAndDetailSplitViewController::className,
                           [] { return std::make_shared<LXArtistAndDetailSplitViewController>(); });
    registry.registerClass(LXArtistViewController::className,
                           [] { return std::make_shared<LXArtistViewController>(); });
    // The detail registers under its interfaceName rather than a className, unlike the two above.
    registry.registerClass(LXArtistDetailViewController::interfaceName,
                           [] { return std::make_shared<LXArtistDetailViewController>(); });
    // The playlist browser.
    LXPlaylistAndDetailSplitViewController::registerInterface(registry);
    LXPlaylistDetailViewController::registerInterface(registry);
    LXPlaylistViewController::registerInterface(registry);
}
