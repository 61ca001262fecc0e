#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <string>

class QKeyEvent;
class QMouseEvent;

namespace appkit {

// AppKit's event types, with their values (an event mask is 1 << type).
enum class EventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    mouseEntered = 8,
    mouseExited = 9,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

using EventMask = std::uint64_t;
constexpr EventMask eventMask(EventType type) noexcept {
    return EventMask{1} << static_cast<int>(type);
}

// AppKit's modifier masks. On Linux the Control key plays the part of Command (shortcuts are Ctrl+key),
// Alt is Option, and the Super key is Control.
using EventModifierFlags = std::uint64_t;
namespace EventModifier {
inline constexpr EventModifierFlags capsLock = 1 << 16;
inline constexpr EventModifierFlags shift = 1 << 17;
inline constexpr EventModifierFlags control = 1 << 18;
inline constexpr EventModifierFlags option = 1 << 19;
inline constexpr EventModifierFlags command = 1 << 20;
inline constexpr EventModifierFlags numericPad = 1 << 21;
inline constexpr EventModifierFlags function = 1 << 23;
inline constexpr EventModifierFlags deviceIndependentFlagsMask = 0xffff0000;
} // namespace EventModifier

EventModifierFlags modifierFlagsFromQt(Qt::KeyboardModifiers modifiers) noexcept;
Qt::KeyboardModifiers qtModifiersFromFlags(EventModifierFlags flags) noexcept;

// One input event as AppKit code reads it, copied out of Qt's event so that it may be kept.
class Event {
public:
    Event() = default;
    static Event fromKeyEvent(const QKeyEvent &event, QWidget *window = nullptr);
    // The location is converted into the coordinates of `receiver`'s window.
    static Event fromMouseEvent(const QMouseEvent &event, QWidget *receiver);
    static Event flagsChangedEvent(EventModifierFlags flags);

    // Counts a mouse press towards the click count of the presses that follow: the Application calls it
    // for every press before the press is delivered, since Qt itself only tells double clicks apart.
    static void notePress(const QMouseEvent &event);

    EventType type() const noexcept { return type_; }
    EventModifierFlags modifierFlags() const noexcept { return modifierFlags_; }
    // The text the key types (UTF-8); a special key gives AppKit's character for it ("\r" for Return,
    // "\x1b" for Escape, the function-key range for arrows).
    const std::string &characters() const noexcept { return characters_; }
    const std::string &charactersIgnoringModifiers() const noexcept { return charactersIgnoringModifiers_; }
    // Qt's key code (Qt::Key).
    int keyCode() const noexcept { return keyCode_; }
    bool isARepeat() const noexcept { return isARepeat_; }
    int clickCount() const noexcept { return clickCount_; }
    QPointF locationInWindow() const noexcept { return locationInWindow_; }
    QWidget *window() const noexcept { return window_; }

private:
    EventType type_ = EventType::keyDown;
    EventModifierFlags modifierFlags_ = 0;
    std::string characters_;
    std::string charactersIgnoringModifiers_;
    int keyCode_ = 0;
    bool isARepeat_ = false;
    int clickCount_ = 0;
    QPointF locationInWindow_;
    QPointer<QWidget> window_;
};

} // namespace appkit
