#include "ui/albums/LXAlbumInterfaces.h"

#include "ui/albums/LXAlbumDetailViewController.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerAlbumInterfaces(appkit::InterfaceRegistry &registry) {
    // The album browser's views and controllers register here.
    registerAlbumDetailViewController(registry);
}
