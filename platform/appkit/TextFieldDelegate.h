#pragma once

#include "platform/appkit/Object.h"

namespace appkit {

class TextField;

// Told of a text field's editing (NSTextFieldDelegate, NSControlTextEditingDelegate). Held weakly.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    // At the first change of an editing session.
    virtual void textDidBeginEditing(TextField &field) { (void)field; }
    // At each change the user makes (not at changes made by code).
    virtual void textDidChange(TextField &field) { (void)field; }
    // Before editing ends (focus leaves, Return); false keeps the field editing, with the focus.
    virtual bool textShouldEndEditing(TextField &field) {
        (void)field;
        return true;
    }
    virtual void textDidEndEditing(TextField &field) { (void)field; }
    // A key-binding command while editing ("insertNewline:", "cancelOperation:", "insertTab:", "moveUp:",
    // ...); true when the delegate handled it, so the field does nothing more.
    virtual bool doCommandBySelector(TextField &field, const Selector &selector) {
        (void)field;
        (void)selector;
        return false;
    }
};

} // namespace appkit
