#pragma once

namespace appkit {
class InterfaceRegistry;
}

// Registers the album browser's views and controllers with the registry, by name; main
// calls it before the application runs.
void registerAlbumInterfaces(appkit::InterfaceRegistry &registry);
