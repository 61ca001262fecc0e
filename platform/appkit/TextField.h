#pragma once

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Control.h"
#include "platform/appkit/FieldEditor.h"
#include "platform/appkit/Formatter.h"
#include "platform/appkit/TextFieldDelegate.h"
#include "platform/foundation/Value.h"

#include <QLineEdit>

#include <memory>
#include <optional>
#include <string>

namespace appkit {

// A text field (NSTextField) over QLineEdit: editable, or a label. Editing starts when the field becomes
// first responder and ends when it resigns (the delegate may refuse) or at Return; the action is sent at
// Return and, when the value changed during the session, at the end of editing. After Return a new session
// begins with the whole text selected, unless the action or the delegate gave the keys to another responder.
// abortEditing ends it with the value editing began with. Values set by code send nothing: neither the action
// nor textDidChange. The delegate is asked about Return, Escape, Up, Down, Tab (through the key bindings) and
// Backspace ("deleteBackward:", before anything is deleted). A field that does not have the keyboard focus shows its
// text from the beginning, cut at the end with an ellipsis when it is longer than the field (AppKit's
// truncation of the tail), wherever the cursor was left. Main thread only.
class TextField : public QLineEdit, public Control {
public:
    explicit TextField(QWidget *parent = nullptr);
    ~TextField() override;
    // Not editable, not selectable, without bezel or background.
    static TextField *labelWithString(const std::string &string);
    static TextField *textFieldWithString(const std::string &string);

    std::string stringValue() const { return text().toStdString(); }
    void setStringValue(const std::string &value);
    AttributedString attributedStringValue() const;
    void setAttributedStringValue(const AttributedString &value);
    // Through the formatter when there is one: the value of the text (null when the text is not valid),
    // and the text of a value. Without a formatter, the text as a string value.
    foundation::Value objectValue() const;
    void setObjectValue(const foundation::Value &value);
    const std::shared_ptr<Formatter> &formatter() const { return formatter_; }
    void setFormatter(std::shared_ptr<Formatter> formatter) { formatter_ = std::move(formatter); }
    std::string placeholderString() const { return placeholderText().toStdString(); }
    void setPlaceholderString(const std::string &placeholder);

    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    bool isBezeled() const { return hasFrame(); }
    void setBezeled(bool bezeled) { setFrame(bezeled); }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool draws);
    std::optional<Font> textFont() const { return font_; }
    void setTextFont(std::optional<Font> font);
    std::optional<Color> textColor() const { return color_; }
    void setTextColor(std::optional<Color> color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);

    TextFieldDelegate *delegate() const { return delegate_.get(); }
    void setDelegate(TextFieldDelegate *delegate) { delegate_ = delegate; }
    // Whether the end of an editing session that changed the value sends the action (on by default).
    bool sendsActionOnEndEditing() const { return sendsActionOnEndEditing_; }
    void setSendsActionOnEndEditing(bool sends) { sendsActionOnEndEditing_ = sends; }

    bool isEditing() const { return editing_; }
    // Ends editing without the action, with the value editing began with; the window becomes first
    // responder. False when the field was not editing.
    bool abortEditing();
    // The text being edited, while the field edits.
    std::optional<FieldEditor> fieldEditor();

    // Asks the delegate about a key-binding command; true when it handled it.
    bool delegateHandlesCommand(const Selector &selector);

    bool acceptsFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // The Edit menu's cut:, copy:, paste:, delete: (the selected text) and selectAll:.
    bool validateMenuItem(MenuItem &item) override;

protected:
    // The notifications, for subclasses (a search field) to add to; each tells the delegate.
    virtual void textDidBeginEditing();
    virtual void textDidChange();
    virtual void textDidEndEditing();
    // A command the delegate did not handle; the default handles Return (insertNewline:) and answers
    // whether it did.
    virtual bool performCommand(const Selector &selector);

    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void userEdited();
    bool endEditing();
    void beginEditing();
    void applyColors();

    Weak<TextFieldDelegate> delegate_;
    std::shared_ptr<Formatter> formatter_;
    std::optional<Font> font_;
    std::optional<Color> color_;
    TextAlignment alignment_ = TextAlignment::natural;
    bool selectable_ = true;
    bool drawsBackground_ = true;
    bool sendsActionOnEndEditing_ = true;
    bool editing_ = false;
    bool changedInSession_ = false;
    bool applyingColors_ = false;
    std::string valueAtEditingStart_;
};

} // namespace appkit
