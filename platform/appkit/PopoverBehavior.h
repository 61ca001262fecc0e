#pragma once

namespace appkit {

// How a popover closes, with AppKit's values: applicationDefined only when told; transient also when the
// user presses outside it, presses Escape in it or the window loses activation; semitransient as transient
// but not on a press inside its window.
enum class PopoverBehavior : int { applicationDefined = 0, transient = 1, semitransient = 2 };

} // namespace appkit
