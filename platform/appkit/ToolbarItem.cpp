/*
 * Builds, on first use, the widget a toolbar shows for an item: a fixed gap, a stretching gap, or
 * a column with a small label under either the item's view or a borderless Button that sends the
 * item's action. Later changes to the label, tool tip, image and enabled state are pushed into
 * that widget when it exists. The destructor deletes the widget and the view only while nothing
 * parents them, since a parent deletes its children itself.
 */
#include "platform/appkit/ToolbarItem.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/Button.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/PlainText.h"
#include "platform/appkit/Toolbar.h"
#include "platform/appkit/UserInterfaceValidator.h"
#include "platform/appkit/detail/Children.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace appkit {

namespace {

// setLabel finds the label by this name, so QLabels inside an item's view are never retitled.
constexpr const char *labelName = "appkit.toolbarItemLabel";

} // namespace

ToolbarItem::ToolbarItem(std::string identifier) : identifier_(std::move(identifier)) {}

ToolbarItem::~ToolbarItem() {
    if (widget_ != nullptr && widget_->parent() == nullptr)
        delete widget_.data();
    if (view_ != nullptr && view_->parent() == nullptr)
        delete view_.data();
}

Toolbar *ToolbarItem::toolbar() const {
    return toolbar_.get();
}

void ToolbarItem::setLabel(std::string label) {
    label_ = std::move(label);
    if (widget_ != nullptr) {
        if (auto *text = widget_->findChild<QLabel *>(QLatin1String(labelName)))
            text->setText(QString::fromStdString(label_));
    }
}

void ToolbarItem::setToolTip(std::string toolTip) {
    toolTip_ = std::move(toolTip);
    if (widget_ != nullptr)
        widget_->setToolTip(plainToolTip(QString::fromStdString(toolTip_)));
}

void ToolbarItem::setImage(Image image) {
    image_ = std::move(image);
    // Only the button that widget() makes for an item without a view shows the image.
    if (view_ == nullptr && widget_ != nullptr) {
        for (Button *button : detail::childrenOfType<Button>(*widget_))
            button->setImage(image_);
    }
}

void ToolbarItem::setView(QWidget *view) {
    // Setting the same view again keeps it; an old unparented view is deleted, and a parented one
    // is left to its parent.
    if (view_ != nullptr && view_->parent() == nullptr && view_ != view)
        delete view_.data();
    view_ = view;
}

void ToolbarItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (widget_ != nullptr && view_ == nullptr) {
        for (Button *button : detail::childrenOfType<Button>(*widget_))
            button->setEnabled(enabled);
    }
}

void ToolbarItem::validate() {
    if (view_ == nullptr && !action_.empty())
        setEnabled(UserInterfaceValidator::isEnabled(*this, target(), this));
}

QWidget *ToolbarItem::widget() {
    // widget_ is a QPointer: when the toolbar deletes the widget it becomes null, and the next
    // call builds a new one.
    if (widget_ != nullptr)
        return widget_;
    auto *container = new QWidget;
    container->setToolTip(plainToolTip(QString::fromStdString(toolTip_)));
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(1);
    // A space is 16 pixels wide; a flexible space expands to take the width the other items leave.
    if (identifier_ == spaceIdentifier) {
        container->setFixedWidth(16);
    } else if (identifier_ == flexibleSpaceIdentifier) {
        container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    } else {
        QWidget *content = view_;
        if (content == nullptr) {
            auto *button = new Button;
            button->setBordered(false);
            button->setImage(image_);
            button->setEnabled(enabled_);
            // The button acts for the item: its sender is the item.
            QObject::connect(button, &QAbstractButton::clicked, container,
                             [this] { Application::shared().sendAction(action_, target(), this); });
            content = button;
        }
        layout->addWidget(content, 0, Qt::AlignHCenter);
        auto *text = new QLabel(QString::fromStdString(label_));
        text->setObjectName(QLatin1String(labelName));
        text->setTextFormat(Qt::PlainText);
        // One size below the small system font.
        text->setFont(Font::systemFont(Font::smallSystemFontSize() - 1).qfont());
        text->setAlignment(Qt::AlignHCenter);
        const Toolbar *owner = toolbar_.get();
        // Hidden in iconOnly mode, which Toolbar::setDisplayMode also toggles later; an item not
        // yet in a toolbar shows its label.
        text->setVisible(owner == nullptr || (owner->displayMode() != Toolbar::DisplayMode::iconOnly));
        layout->addWidget(text, 0, Qt::AlignHCenter);
    }
    widget_ = container;
    return widget_;
}

} // namespace appkit
