#pragma once

namespace appkit {

// The state of a button, a segment or a menu item's check mark.
enum class ControlStateValue : int { mixed = -1, off = 0, on = 1 };

} // namespace appkit
