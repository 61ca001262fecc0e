#pragma once

namespace appkit {
class InterfaceRegistry;
}

// Registers the track tables' and the search field's views and controllers with the registry, by name; main
// calls it before the application runs.
void registerTrackInterfaces(appkit::InterfaceRegistry &registry);
