#pragma once

#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"

#include <optional>
#include <string>
#include <vector>

namespace appkit {

// The symbol scales of AppKit's symbol configurations, with AppKit's values.
enum class SymbolScale : int { small = 1, medium = 2, large = 3 };

// The system symbols the application uses, drawn from SVGs of our own (there is no system symbol set on
// Linux). Any thread.
namespace SymbolImages {

// The symbol as a template image whose height follows the point size, the scale and (for its strokes) the
// weight; nothing for a name we do not have.
std::optional<Image> systemSymbol(const std::string &name, double pointSize = 13,
                                  SymbolScale scale = SymbolScale::medium, FontWeight weight = FontWeight::regular);
// Every name systemSymbol knows.
std::vector<std::string> names();

} // namespace SymbolImages

} // namespace appkit
