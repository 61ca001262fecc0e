/*
 * Joins a QComboBox to an editable TextField: the field holds the text, and the box sends the
 * actions. The field's action is routed back through the box, and picking a list entry copies its
 * text into the field before sending. List changes and setStringValue block the box's signals and
 * keep the typed text as it was.
 */
#include "platform/appkit/ComboBox.h"

#include <QEvent>
#include <QCompleter>
#include <QSignalBlocker>

namespace appkit {

ComboBox::ComboBox(QWidget *parent) : QComboBox(parent), Control(static_cast<QWidget &>(*this)), field_(new TextField) {
    setEditable(true);
    setLineEdit(field_);
    setInsertPolicy(QComboBox::NoInsert);
    setCompletes(false);
    // The field's action is the combo box's: Return and the end of editing send it, with the box as sender.
    setActionHandler("comboBoxFieldAction:", [this](Object *) { sendAction(); });
    field_->setTarget(this);
    field_->setAction("comboBoxFieldAction:");
    // Copying the picked text into the field first lets the action's receiver read the new
    // stringValue from the box.
    QObject::connect(this, &QComboBox::activated, this, [this](int index) {
        field_->setStringValue(itemText(index).toStdString());
        sendAction();
    });
}

void ComboBox::setStringValue(const std::string &value) {
    const QSignalBlocker blocker(this);
    field_->setStringValue(value);
}

void ComboBox::addItemsWithObjectValues(const std::vector<std::string> &values) {
    const QSignalBlocker blocker(this);
    // Adding items to an editable QComboBox can change its edit text, so the typed text is saved
    // here and put back afterwards.
    const QString text = field_->text();
    for (const std::string &value : values)
        addItem(QString::fromStdString(value));
    field_->setText(text);
}

void ComboBox::removeAllItems() {
    const QSignalBlocker blocker(this);
    const QString text = field_->text();
    // clear() also empties the edit text, which is restored on the next line.
    clear();
    field_->setText(text);
}

bool ComboBox::completes() const {
    return completer() != nullptr && completer()->completionMode() == QCompleter::InlineCompletion;
}

void ComboBox::setCompletes(bool completes) {
    if (completes) {
        // The completer works over the box's own model, so it completes only from the list
        // entries, ignores case and fills in the rest inline.
        auto *inline_ = new QCompleter(model(), this);
        inline_->setCompletionMode(QCompleter::InlineCompletion);
        inline_->setCaseSensitivity(Qt::CaseInsensitive);
        setCompleter(inline_);
    } else {
        setCompleter(nullptr);
    }
}

bool ComboBox::event(QEvent *event) {
    // Lets Control notice a move to another window before Qt handles the event.
    if (event->type() == QEvent::ParentChange)
        noteParentChange();
    return QComboBox::event(event);
}

} // namespace appkit
