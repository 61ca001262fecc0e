/*
 * Wires the program's services and its interface before the application runs: it installs the
 * service factories, registers the view controllers, toolbar items and the album, track, editor
 * and artist-playlist interfaces, and routes player errors to the main thread for display.
 */
#include "app/LXApplicationSetup.h"

#include "app/LXEqualizerControlViewController.h"
#include "app/LXLibraryViewController.h"
#include "app/LXLibraryViewModeToolbarItem.h"
#include "app/LXNotificationManager.h"
#include "app/LXNowPlayingViewController.h"
#include "app/LXPlaybackControlsToolbarItem.h"
#include "app/LXPlayerSettingsViewController.h"
#include "app/LXPlayerStatusViewController.h"
#include "app/LXSearchToolbarItem.h"
#include "app/LXTrackSequencingControlsToolbarItem.h"
#include "app/LXVolumeControlViewController.h"

#include "ui/albums/LXAlbumInterfaces.h"
#include "ui/artists-playlists/LXArtistPlaylistInterfaces.h"
#include "ui/editors/LXEditorInterfaces.h"
#include "ui/tracks/LXTrackInterfaces.h"

#include "import/LXFolderWatcher.h"
#include "import/LXImporter.h"

#include "playback/LXPlayerController.h"
#include "playback/LXStatisticsRecorder.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/InterfaceRegistry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ErrorFromException.h"

void LXSetUpApplication() {
    // Installed before anything is registered, so every factory exists before the first window's
    // library asks for its player controller and other services.
    LXPlayerController::installFactory();
    LXStatisticsRecorder::install();
    LXImporter::install();
    LXNotificationManager::install();
    LXFolderWatcher::install();

    appkit::InterfaceRegistry &registry = appkit::InterfaceRegistry::shared();
    registerLibraryViewController(registry);
    registerPlayerStatusViewController(registry);
    registerPlaybackControlsToolbarItems(registry);
    registerTrackSequencingControlsToolbarItem(registry);
    registerLibraryViewModeToolbarItem(registry);
    registerSearchToolbarItem(registry);
    registerVolumeControlViewController(registry);
    registerPlayerSettingsViewController(registry);
    registerEqualizerControlViewController(registry);
    registerNowPlayingViewController(registry);
    registerEditorInterfaces(registry);
    registerAlbumInterfaces(registry);
    registerTrackInterfaces(registry);
    registerArtistPlaylistInterfaces(registry);

    // The player controller reports from the engine's threads; windows are shown on the main thread.
    LXPlayerController::setErrorPresentation([](const std::exception_ptr &exception) {
        // The exception is turned into an error on the reporting thread; only the presentation
        // waits for the main queue, so the exception object need not outlive the call.
        dispatch::DispatchQueue::main()->async(
            [error = foundation::errorFromException(exception)] { appkit::Application::shared().presentError(error); });
    });
}
