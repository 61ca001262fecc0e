/*
 * Converts an AppKit key-equivalent string and modifier mask into a Qt key combination, and tests
 * key-down events against such a combination. keyCombination is done once per key equivalent;
 * matches is called for each incoming event.
 */
#include "platform/appkit/KeyEquivalent.h"

#include <QString>

namespace appkit::KeyEquivalent {

namespace {

std::optional<int> specialKey(const std::string &keyEquivalent) {
    // Each entry matches only the whole string exactly. Two entries both give Qt::Key_Backspace.
    static const std::pair<const char *, int> keys[] = {
        {"\r", Qt::Key_Return},           {" ", Qt::Key_Space},
        {"\x1b", Qt::Key_Escape},         {"\t", Qt::Key_Tab},
        {"\x08", Qt::Key_Backspace},      {"\x7f", Qt::Key_Backspace},
        {"\xef\x9c\x80", Qt::Key_Up},     {"\xef\x9c\x81", Qt::Key_Down},
        {"\xef\x9c\x82", Qt::Key_Left},   {"\xef\x9c\x83", Qt::Key_Right},
        {"\xef\x9c\xa8", Qt::Key_Delete},
    };
    for (const auto &[characters, key] : keys) {
        if (keyEquivalent == characters)
            return key;
    }
    return std::nullopt;
}

} // namespace

std::optional<QKeyCombination> keyCombination(const std::string &keyEquivalent, EventModifierFlags mask) {
    if (keyEquivalent.empty())
        return std::nullopt;
    Qt::KeyboardModifiers modifiers = qtModifiersFromFlags(mask);
    int key = 0;
    if (std::optional<int> special = specialKey(keyEquivalent)) {
        key = *special;
    } else {
        const QString text = QString::fromStdString(keyEquivalent);
        // size counts UTF-16 units, so any text of more than one unit that is not in the table
        // gives nothing.
        if (text.size() != 1)
            return std::nullopt;
        const QChar character = text.at(0);
        // An upper-case letter stands for the letter with Shift.
        if (character.isUpper())
            modifiers |= Qt::ShiftModifier;
        // For example, "p" gives Key_P with no Shift, and "P" gives Key_P with Shift added to the
        // mask.
        key = character.toUpper().unicode();
    }
    return QKeyCombination(modifiers, static_cast<Qt::Key>(key));
}

bool matches(const Event &event, QKeyCombination combination) {
    // Key-up and other event types never match.
    if (event.type() != EventType::keyDown)
        return false;
    const EventModifierFlags relevant =
        EventModifier::shift | EventModifier::command | EventModifier::option | EventModifier::control;
    // Only Shift, Command, Option and Control are compared; any other flags on either side are
    // ignored.
    const EventModifierFlags wanted = modifierFlagsFromQt(combination.keyboardModifiers()) & relevant;
    int key = event.keyCode();
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    // Modifiers must be equal, not merely included. A Command-Shift-P press does not match "p"
    // with Command.
    return key == combination.key() && (event.modifierFlags() & relevant) == wanted;
}

} // namespace appkit::KeyEquivalent
