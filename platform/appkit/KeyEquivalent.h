#pragma once

#include "platform/appkit/Event.h"

#include <QKeyCombination>

#include <optional>
#include <string>

namespace appkit {

// AppKit's key equivalents (of menu items and buttons): a character ("p"; "P" for Shift-P; " ", "\r",
// "\x1b", "\t", "\x7f" and AppKit's function-key characters for special keys) with a modifier mask.
namespace KeyEquivalent {

// The key combination, or nothing for an empty or unknown key equivalent.
std::optional<QKeyCombination> keyCombination(const std::string &keyEquivalent, EventModifierFlags mask);
// Whether a key-down event is that combination (Enter counts as Return).
bool matches(const Event &event, QKeyCombination combination);

} // namespace KeyEquivalent

} // namespace appkit
