#include "platform/appkit/TextField.h"

#include "platform/appkit/KeyBindings.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/Window.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

namespace appkit {

namespace {

// The space QLineEdit keeps between its contents rectangle and its text on either side.
constexpr int lineEditHorizontalMargin = 2;

bool isSecondaryClick(const QEvent &event) {
    switch (event.type()) {
    case QEvent::ContextMenu: return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: return static_cast<const QMouseEvent &>(event).button() == Qt::RightButton;
    default: return false;
    }
}

} // namespace

TextField::TextField(QWidget *parent) : QLineEdit(parent), Control(static_cast<QWidget &>(*this)) {
    QObject::connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
    // The Edit menu's commands on the text, as the field editor answers them.
    setActionHandler("cut:", [this](Object *) { cut(); });
    setActionHandler("copy:", [this](Object *) { copy(); });
    setActionHandler("paste:", [this](Object *) { paste(); });
    setActionHandler("delete:", [this](Object *) {
        if (hasSelectedText())
            del();
    });
    setActionHandler("selectAll:", [this](Object *) { selectAll(); });
}

TextField::~TextField() = default;

TextField *TextField::labelWithString(const std::string &string) {
    auto *field = new TextField;
    field->setStringValue(string);
    field->setEditable(false);
    field->setSelectable(false);
    field->setBezeled(false);
    field->setDrawsBackground(false);
    return field;
}

TextField *TextField::textFieldWithString(const std::string &string) {
    auto *field = new TextField;
    field->setStringValue(string);
    return field;
}

void TextField::setStringValue(const std::string &value) {
    setText(QString::fromStdString(value));
    // A value set by code during editing is where the session now starts from: ending it sends nothing.
    if (editing_)
        valueAtEditingStart_ = value;
}

AttributedString TextField::attributedStringValue() const {
    return AttributedString{stringValue(), font_, color_, alignment_};
}

void TextField::setAttributedStringValue(const AttributedString &value) {
    setTextFont(value.font);
    setTextColor(value.foregroundColor);
    setTextAlignment(value.alignment);
    setStringValue(value.string);
}

foundation::Value TextField::objectValue() const {
    if (formatter_ == nullptr)
        return foundation::Value(stringValue());
    std::optional<foundation::Value> value = formatter_->objectValueForString(stringValue());
    return value ? *value : foundation::Value();
}

void TextField::setObjectValue(const foundation::Value &value) {
    if (formatter_ != nullptr) {
        setStringValue(value.isNull() ? std::string()
                                      : formatter_->stringForObjectValue(value).value_or(std::string()));
        return;
    }
    if (value.isNull())
        setStringValue({});
    else if (const std::string *string = value.asString())
        setStringValue(*string);
    else
        setStringValue(value.description());
}

void TextField::setPlaceholderString(const std::string &placeholder) {
    setPlaceholderText(QString::fromStdString(placeholder));
}

void TextField::setEditable(bool editable) {
    setReadOnly(!editable);
    setSelectable(selectable_ || editable);
}

void TextField::setSelectable(bool selectable) {
    selectable_ = selectable;
    setFocusPolicy(isEditable() ? Qt::StrongFocus : selectable ? Qt::ClickFocus : Qt::NoFocus);
}

void TextField::setDrawsBackground(bool draws) {
    drawsBackground_ = draws;
    applyColors();
}

void TextField::setTextFont(std::optional<Font> font) {
    font_ = std::move(font);
    setFont(font_ ? font_->qfont() : QFont());
}

void TextField::setTextColor(std::optional<Color> color) {
    color_ = std::move(color);
    applyColors();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    switch (alignment) {
    case TextAlignment::natural:
    case TextAlignment::left: setAlignment(Qt::AlignLeft | Qt::AlignVCenter); break;
    case TextAlignment::center: setAlignment(Qt::AlignHCenter | Qt::AlignVCenter); break;
    case TextAlignment::right: setAlignment(Qt::AlignRight | Qt::AlignVCenter); break;
    }
}

void TextField::applyColors() {
    applyingColors_ = true;
    QPalette colors = palette();
    // Colours such as the label colour depend on the appearance: resolved again at every change of it.
    const QPalette defaults = parentWidget() != nullptr ? parentWidget()->palette() : QApplication::palette();
    colors.setColor(QPalette::Text, color_ ? color_->resolved(this) : defaults.color(QPalette::Text));
    colors.setColor(QPalette::Base, drawsBackground_ ? defaults.color(QPalette::Base) : QColor(Qt::transparent));
    setPalette(colors);
    setAutoFillBackground(false);
    applyingColors_ = false;
}

bool TextField::abortEditing() {
    if (!editing_)
        return false;
    editing_ = false;
    setText(QString::fromStdString(valueAtEditingStart_));
    if (hasFocus()) {
        if (Window *window = Window::of(this))
            window->makeFirstResponder(nullptr);
        else
            clearFocus();
    }
    return true;
}

std::optional<FieldEditor> TextField::fieldEditor() {
    if (!editing_)
        return std::nullopt;
    return FieldEditor(this);
}

bool TextField::delegateHandlesCommand(const Selector &selector) {
    TextFieldDelegate *delegate = delegate_.get();
    return delegate != nullptr && delegate->doCommandBySelector(*this, selector);
}

bool TextField::acceptsFirstResponder() const {
    return (isEditable() || selectable_) && QLineEdit::isEnabled();
}

bool TextField::becomeFirstResponder() {
    if (isEditable())
        beginEditing();
    return true;
}

bool TextField::resignFirstResponder() {
    return endEditing();
}

void TextField::beginEditing() {
    editing_ = true;
    changedInSession_ = false;
    valueAtEditingStart_ = stringValue();
}

bool TextField::endEditing() {
    if (!editing_)
        return true;
    if (TextFieldDelegate *delegate = delegate_.get(); delegate != nullptr && !delegate->textShouldEndEditing(*this))
        return false;
    editing_ = false;
    if (sendsActionOnEndEditing_ && stringValue() != valueAtEditingStart_)
        sendAction();
    textDidEndEditing();
    return true;
}

void TextField::userEdited() {
    if (!editing_)
        beginEditing();
    if (!changedInSession_) {
        changedInSession_ = true;
        textDidBeginEditing();
    }
    textDidChange();
}

void TextField::textDidBeginEditing() {
    if (TextFieldDelegate *delegate = delegate_.get())
        delegate->textDidBeginEditing(*this);
}

void TextField::textDidChange() {
    if (TextFieldDelegate *delegate = delegate_.get())
        delegate->textDidChange(*this);
}

void TextField::textDidEndEditing() {
    if (TextFieldDelegate *delegate = delegate_.get())
        delegate->textDidEndEditing(*this);
}

bool TextField::performCommand(const Selector &selector) {
    if (selector != "insertNewline:" || !editing_)
        return false;
    if (TextFieldDelegate *delegate = delegate_.get(); delegate != nullptr && !delegate->textShouldEndEditing(*this))
        return true;
    // Return ends the session with the action, and a new one begins with the text selected while the field
    // keeps the keys. The action or the delegate may have handed them on (a list gives them back to itself once
    // its row is renamed): the field is then left as any field that is not being edited, without the selection
    // or caret of a session nobody types into.
    editing_ = false;
    sendAction();
    textDidEndEditing();
    if (!hasFocus()) {
        deselect();
        return true;
    }
    beginEditing();
    selectAll();
    return true;
}

bool TextField::validateMenuItem(MenuItem &item) {
    const Selector &action = item.action();
    const bool editable = isEditable() && isEnabled();
    // A secure field's text never leaves it.
    const bool readable = echoMode() == QLineEdit::Normal;
    if (action == "cut:")
        return editable && readable && hasSelectedText();
    if (action == "copy:")
        return readable && hasSelectedText();
    if (action == "paste:")
        return editable && !QGuiApplication::clipboard()->text().isEmpty();
    if (action == "delete:")
        return editable && hasSelectedText();
    if (action == "selectAll:")
        return !text().isEmpty();
    return Control::validateMenuItem(item);
}

bool TextField::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::ParentChange: noteParentChange(); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
        // A label that can be neither edited nor selected leaves clicks (and its contextual menu) to the view
        // beneath it (an item of a collection view, a cell), as AppKit's labels do; so does a field that is
        // not being edited with a right-click: only the text being edited has a menu of its own.
        if ((!isEditable() && !selectable_) || (isSecondaryClick(*event) && !hasFocus())) {
            event->ignore();
            return false;
        }
        break;
    default: break;
    }
    return QLineEdit::event(event);
}

// A right-click is no click into the text: the focus goes where it would have gone without the field, and
// no editing starts.
void TextField::focusInEvent(QFocusEvent *event) {
    if (event->reason() == Qt::MouseFocusReason && QGuiApplication::mouseButtons() == Qt::RightButton) {
        for (QWidget *ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
            if (ancestor->isEnabled() && (ancestor->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
                ancestor->setFocus(Qt::MouseFocusReason);
                return;
            }
            if (ancestor->isWindow())
                break;
        }
        clearFocus();
        return;
    }
    QLineEdit::focusInEvent(event);
}

void TextField::keyPressEvent(QKeyEvent *event) {
    const std::optional<Selector> command = KeyBindings::commandForKey(*event);
    const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) == 0;
    if (command && plain &&
        (*command == "insertNewline:" || *command == "cancelOperation:" || *command == "moveUp:" ||
         *command == "moveDown:")) {
        if (delegateHandlesCommand(*command) || performCommand(*command)) {
            event->accept();
            return;
        }
        // Escape and the vertical arrows go on up the responder chain.
        event->ignore();
        return;
    }
    // The delegate may take Backspace in place of the deletion (an empty field that stands for several
    // values, say).
    if (command && plain && *command == "deleteBackward:" && delegateHandlesCommand(*command)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextField::changeEvent(QEvent *event) {
    QLineEdit::changeEvent(event);
    if (!applyingColors_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        applyColors();
}

void TextField::paintEvent(QPaintEvent *event) {
    // QLineEdit scrolls to its cursor, and a value set by code leaves the cursor at the end: a text longer
    // than the field would show its end. Outside editing the beginning shows, cut at the end.
    if (hasFocus() || echoMode() != QLineEdit::Normal || text().isEmpty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents =
        style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(textMargins());
    const QFontMetricsF metrics(font());
    // Laid out as QLineEdit lays out a text that fits, so that the text does not move when it is cut.
    const QRect line(contents.x() + lineEditHorizontalMargin, contents.y(),
                     contents.width() - 2 * lineEditHorizontalMargin, contents.height());
    if (std::lround(metrics.horizontalAdvance(text())) + 1 <= line.width()) {
        QLineEdit::paintEvent(event);
        return;
    }
    const QString shown = metrics.elidedText(text(), Qt::ElideRight, std::max(0, line.width() - 1));
    const int used = static_cast<int>(std::lround(metrics.horizontalAdvance(shown))) + 1;
    int offset = 0;
    switch (alignment_) {
    case TextAlignment::natural:
    case TextAlignment::left: break;
    case TextAlignment::center: offset = -((used - line.width()) / 2); break;
    case TextAlignment::right: offset = line.width() - 1 - used; break;
    }
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setClipRect(contents);
    painter.setPen(palette().color(QPalette::Text));
    const QFontMetrics lineMetrics = fontMetrics();
    const int top = contents.y() + (contents.height() - lineMetrics.height() + 1) / 2;
    painter.drawText(QPoint(line.x() + offset, top + lineMetrics.ascent()), shown);
}

} // namespace appkit
