#pragma once

#include <string>

namespace vantordb {

// The shortest text that reads back as the same value, with ".0" after a whole number ("1.0", "0.25",
// "1e+20", "nan", "inf"): how values are written in the layer's descriptions and error messages.
std::string shortestText(double value);
std::string shortestText(float value);

} // namespace vantordb
