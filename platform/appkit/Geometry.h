#pragma once

namespace appkit {

// The edges of a rectangle, with AppKit's values. In AppKit's unflipped coordinates min-Y is the bottom;
// we keep that meaning on screen: min-Y is below, max-Y above.
enum class RectEdge : int { minX = 0, minY = 1, maxX = 2, maxY = 3 };

} // namespace appkit
