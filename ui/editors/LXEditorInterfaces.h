#pragma once

namespace appkit {
class InterfaceRegistry;
}

// Registers the metadata and smart-playlist editors' views and controllers with the registry, by name; main
// calls it before the application runs.
void registerEditorInterfaces(appkit::InterfaceRegistry &registry);
