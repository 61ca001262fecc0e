/*
 * Registers the smart-playlist editor and then the track metadata editor with one registry in one
 * call.
 */
#include "ui/editors/LXEditorInterfaces.h"

#include "ui/editors/LXSmartPlaylistEditorViewController.h"
#include "ui/editors/LXTrackMetadataEditorViewController.h"

#include "platform/appkit/InterfaceRegistry.h"

void registerEditorInterfaces(appkit::InterfaceRegistry &registry) {
    registerSmartPlaylistEditor(registry);
    registerTrackMetadataEditor(registry);
}
