#include "ui/editors/LXEditorInterfaces.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerEditorInterfaces(appkit::InterfaceRegistry &) {
    // The metadata and smart-playlist editors' views and controllers register here.
}
