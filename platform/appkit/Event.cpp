#include "platform/appkit/Event.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

#include <algorithm>
#include <cstdint>

namespace appkit {

namespace {

// AppKit's characters for keys that type none of their own.
std::string specialCharacters(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Tab: return "\t";
    case Qt::Key_Backtab: return "\x19";
    case Qt::Key_Escape: return "\x1b";
    case Qt::Key_Backspace: return "\x7f";
    case Qt::Key_Space: return " ";
    case Qt::Key_Up: return "\xef\x9c\x80"; // U+F700
    case Qt::Key_Down: return "\xef\x9c\x81";
    case Qt::Key_Left: return "\xef\x9c\x82";
    case Qt::Key_Right: return "\xef\x9c\x83";
    case Qt::Key_Delete: return "\xef\x9c\xa8"; // U+F728
    default: return {};
    }
}

struct ClickCounter {
    int count = 0;
    Qt::MouseButton button = Qt::NoButton;
    QPointF position;
    // The press's own time (the window system's, in milliseconds), as Qt tells double clicks apart by it: the
    // moment the event is read can lag behind by whatever the previous press made the main thread do.
    std::uint64_t time = 0;
};

ClickCounter &clicks() {
    static ClickCounter counter;
    return counter;
}

} // namespace

void Event::notePress(const QMouseEvent &event) {
    // Qt reports the press that completes a double click twice: as a press (which only the window sees) and
    // then as the double click that widgets get in its place. It is one press.
    if (event.type() == QEvent::MouseButtonDblClick)
        return;
    ClickCounter &counter = clicks();
    const std::uint64_t time = event.timestamp();
    const auto interval = static_cast<std::uint64_t>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const double distance = (event.globalPosition() - counter.position).manhattanLength();
    const bool continues = counter.button == event.button() && time >= counter.time &&
                           time - counter.time <= interval &&
                           distance <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
    counter.count = continues ? counter.count + 1 : 1;
    // Whatever the timing, a press that Qt took for the second of a double click is one.
    if ((event.flags() & Qt::MouseEventCreatedDoubleClick) != 0)
        counter.count = std::max(counter.count, 2);
    counter.button = event.button();
    counter.position = event.globalPosition();
    counter.time = time;
}

EventModifierFlags modifierFlagsFromQt(Qt::KeyboardModifiers modifiers) noexcept {
    EventModifierFlags flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= EventModifier::shift;
    if (modifiers & Qt::ControlModifier)
        flags |= EventModifier::command;
    if (modifiers & Qt::AltModifier)
        flags |= EventModifier::option;
    if (modifiers & Qt::MetaModifier)
        flags |= EventModifier::control;
    if (modifiers & Qt::KeypadModifier)
        flags |= EventModifier::numericPad;
    return flags;
}

Qt::KeyboardModifiers qtModifiersFromFlags(EventModifierFlags flags) noexcept {
    Qt::KeyboardModifiers modifiers;
    if (flags & EventModifier::shift)
        modifiers |= Qt::ShiftModifier;
    if (flags & EventModifier::command)
        modifiers |= Qt::ControlModifier;
    if (flags & EventModifier::option)
        modifiers |= Qt::AltModifier;
    if (flags & EventModifier::control)
        modifiers |= Qt::MetaModifier;
    return modifiers;
}

Event Event::fromKeyEvent(const QKeyEvent &event, QWidget *window) {
    Event result;
    result.type_ = event.type() == QEvent::KeyRelease ? EventType::keyUp : EventType::keyDown;
    result.modifierFlags_ = modifierFlagsFromQt(event.modifiers());
    result.keyCode_ = event.key();
    result.isARepeat_ = event.isAutoRepeat();
    const std::string special = specialCharacters(event.key());
    if (!special.empty()) {
        result.characters_ = special;
        result.charactersIgnoringModifiers_ = special;
    } else {
        result.characters_ = event.text().toStdString();
        // The key's own character: Qt's key codes for letters are their upper-case forms.
        const int key = event.key();
        if (key >= 0x20 && key < 0x110000 && key != Qt::Key_unknown) {
            const char32_t character = static_cast<char32_t>(key);
            QString text = QString::fromUcs4(&character, 1);
            if (!(event.modifiers() & Qt::ShiftModifier))
                text = text.toLower();
            result.charactersIgnoringModifiers_ = text.toStdString();
        } else {
            result.charactersIgnoringModifiers_ = result.characters_;
        }
    }
    result.window_ = window;
    return result;
}

Event Event::fromMouseEvent(const QMouseEvent &event, QWidget *receiver) {
    Event result;
    const bool right = event.button() == Qt::RightButton || (event.buttons() & Qt::RightButton);
    const bool left = event.button() == Qt::LeftButton || (event.buttons() & Qt::LeftButton);
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        result.type_ = right ? EventType::rightMouseDown : left ? EventType::leftMouseDown : EventType::otherMouseDown;
        result.clickCount_ = std::max(clicks().count, event.type() == QEvent::MouseButtonDblClick ? 2 : 1);
        break;
    case QEvent::MouseButtonRelease:
        result.type_ = right ? EventType::rightMouseUp : left ? EventType::leftMouseUp : EventType::otherMouseUp;
        result.clickCount_ = std::max(clicks().count, 1);
        break;
    default:
        result.type_ = right  ? EventType::rightMouseDragged
                       : left ? EventType::leftMouseDragged
                              : EventType::mouseMoved;
        break;
    }
    result.modifierFlags_ = modifierFlagsFromQt(event.modifiers());
    if (receiver != nullptr) {
        QWidget *window = receiver->window();
        result.window_ = window;
        result.locationInWindow_ = receiver->mapTo(window, event.position());
    } else {
        result.locationInWindow_ = event.position();
    }
    return result;
}

Event Event::flagsChangedEvent(EventModifierFlags flags) {
    Event result;
    result.type_ = EventType::flagsChanged;
    result.modifierFlags_ = flags;
    return result;
}

} // namespace appkit
