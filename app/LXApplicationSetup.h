#pragma once

// What the program does before the application runs, and the smoke test before it runs the application in
// its own process: installs the factories of the services that the collection and each window's library
// make (player controllers, the statistics recorder, the importer, the folder watcher), registers the user
// interface by name, and has a failure to play shown to the user on the main thread. Once per process, on
// the main thread.
void LXSetUpApplication();
