#include "ui/albums/LXAlbumInterfaces.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerAlbumInterfaces(appkit::InterfaceRegistry &) {
    // The album browser's views and controllers register here.
}
