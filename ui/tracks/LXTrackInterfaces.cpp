#include "ui/tracks/LXTrackInterfaces.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerTrackInterfaces(appkit::InterfaceRegistry &) {
    // The track tables' and the search field's views and controllers register here.
}
