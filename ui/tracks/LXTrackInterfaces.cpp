/*
 * Hands the registry to the registration functions of the track, smart playlist detail and search
 * results view controllers, in that order.
 */
#include "ui/tracks/LXTrackInterfaces.h"

#include "ui/tracks/LXSearchResultsViewController.h"
#include "ui/tracks/LXSmartPlaylistDetailViewController.h"
#include "ui/tracks/LXTrackViewController.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerTrackInterfaces(appkit::InterfaceRegistry &registry) {
    registerTrackViewController(registry);
    registerSmartPlaylistDetailViewController(registry);
    // The search field's results.
    registerSearchResultsViewController(registry);
}
