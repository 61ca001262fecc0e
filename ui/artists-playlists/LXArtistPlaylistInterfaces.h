#pragma once

namespace appkit {
class InterfaceRegistry;
}

// Registers the artist and playlist browsers' views and controllers with the registry, by name; main
// calls it before the application runs.
void registerArtistPlaylistInterfaces(appkit::InterfaceRegistry &registry);
