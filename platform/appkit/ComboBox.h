#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/TextField.h"

#include <QComboBox>

#include <string>
#include <vector>

namespace appkit {

// A combo box (NSComboBox): a text field with a list of values to pick from. Its text is edited in a
// TextField, with that field's editing rules and delegate (textField()). Picking a value from the list
// sends the action. The box holds the keyboard focus for its field (Qt's focus proxy), so it becomes and
// resigns first responder in the field's place: the editing begins and ends, and a typed value is sent,
// as in a text field. Main thread only.
class ComboBox : public QComboBox, public Control {
public:
    explicit ComboBox(QWidget *parent = nullptr);

    TextField *textField() const { return field_; }
    std::string stringValue() const { return field_->stringValue(); }
    void setStringValue(const std::string &value);
    std::string placeholderString() const { return field_->placeholderString(); }
    void setPlaceholderString(const std::string &placeholder) { field_->setPlaceholderString(placeholder); }
    void setDelegate(TextFieldDelegate *delegate) { field_->setDelegate(delegate); }

    // The list (values set by code send nothing).
    void addItemsWithObjectValues(const std::vector<std::string> &values);
    void removeAllItems();
    int numberOfItems() const { return count(); }
    std::string itemObjectValueAtIndex(int index) const { return itemText(index).toStdString(); }
    // Whether typing completes from the list.
    bool completes() const;
    void setCompletes(bool completes);

    bool becomeFirstResponder() override { return field_->becomeFirstResponder(); }
    bool resignFirstResponder() override { return field_->resignFirstResponder(); }

protected:
    bool event(QEvent *event) override;

private:
    TextField *field_;
};

} // namespace appkit
