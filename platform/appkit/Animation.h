#pragma once

#include <QPoint>

#include <functional>

class QWidget;

namespace appkit {

// The animations the views use, in place of Core Animation: 0.25 s with ease-in-ease-out timing unless
// given. A completion hears whether the animation finished (true) or was interrupted by another of the
// same kind on the same widget, or by the widget's end (false). Main thread only.
namespace Animation {

inline constexpr double defaultDuration = 0.25;
using Completion = std::function<void(bool finished)>;

// Fades the widget's opacity to the value; a widget faded to 0 is hidden at the end, one faded in is shown
// first.
void fade(QWidget *widget, double toOpacity, Completion completion = {}, double duration = defaultDuration);

// How a change of a widget's content shows: a cross-fade from the old look to the new, or the new one
// pushed in from the top over the old.
enum class Transition { fade, pushFromTop };
// Applies the change at once and animates from a picture of the widget before it to the widget after it.
void transition(QWidget *widget, Transition kind, const std::function<void()> &change, Completion completion = {},
                double duration = defaultDuration);

// Moves the widget's top left to the point (in its parent's coordinates).
void move(QWidget *widget, QPoint to, Completion completion = {}, double duration = defaultDuration);

// Calls the step with the eased progress from 0 to 1 over the duration (for what the functions above do
// not cover, such as a layout constant).
void animate(QWidget *owner, const std::function<void(double progress)> &step, Completion completion = {},
             double duration = defaultDuration);

} // namespace Animation

} // namespace appkit
