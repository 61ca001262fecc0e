/*
 * Builds a segmented control as a row of checkable tool buttons, one per Segment, whose label,
 * image, tag, selection and menu are kept in segments_ and pushed to its button by refresh().
 * Every per-segment setter ignores an index out of range, and every getter answers an empty, zero,
 * false or null value for it. Selection follows trackingMode_: selecting in selectOne mode clears
 * the others, selectAny toggles on each click, and momentary clears the segment after each click.
 * A click then records selectedSegment_ and sends the action.
 */
#include "platform/appkit/SegmentedControl.h"

#include "platform/appkit/Color.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/PlainText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QToolButton>

namespace appkit {

// The state of one segment; its button is a child of the control, made in setSegmentCount and
// deleted there when the count shrinks.
struct SegmentedControl::Segment {
    QToolButton *button = nullptr;
    std::string label;
    Image image;
    int tag = 0;
    bool selected = false;
    std::shared_ptr<Menu> menu;
};

// Control is handed this widget itself. The buttons share one horizontal layout, 1 pixel apart,
// and take no focus, so the control alone is reached by Tab.
SegmentedControl::SegmentedControl(QWidget *parent) : QWidget(parent), Control(static_cast<QWidget &>(*this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    setFocusPolicy(Qt::TabFocus);
}

SegmentedControl::~SegmentedControl() = default;

SegmentedControl::Segment *SegmentedControl::segment(int index) const {
    // An index outside 0 to segmentCount()-1 gives null, which every setter and getter checks
    // before use.
    return index >= 0 && index < segmentCount() ? segments_[static_cast<std::size_t>(index)].get() : nullptr;
}

QToolButton *SegmentedControl::segmentButton(int index) const {
    Segment *found = segment(index);
    return found != nullptr ? found->button : nullptr;
}

void SegmentedControl::setSegmentCount(int count) {
    while (segmentCount() > count) {
        // Shrinking removes segments from the end, deleting each one's button along with its kept
        // state.
        delete segments_.back()->button;
        segments_.pop_back();
    }
    while (segmentCount() < count) {
        auto added = std::make_unique<Segment>();
        const int index = segmentCount();
        added->button = new QToolButton(this);
        added->button->setCheckable(true);
        added->button->setAutoRaise(false);
        added->button->setFocusPolicy(Qt::NoFocus);
        added->button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // The lambda keeps the index the segment has now; since segments are only added or removed
        // at the end, that index stays right.
        QObject::connect(added->button, &QToolButton::clicked, this, [this, index] { clicked(index); });
        layout()->addWidget(added->button);
        segments_.push_back(std::move(added));
    }
}

void SegmentedControl::refresh(int index) {
    Segment *target = segment(index);
    if (target == nullptr)
        return;
    target->button->setText(plainMnemonicText(QString::fromStdString(target->label)));
    if (!target->image.isNull()) {
        // The image is recoloured in the resolved text colour and keeps its scale as device pixel
        // ratio, while the icon size comes from image.size().
        QImage tinted = target->image.tinted(Color::controlTextColor().resolved(this));
        tinted.setDevicePixelRatio(target->image.scale());
        target->button->setIcon(QIcon(QPixmap::fromImage(tinted)));
        target->button->setIconSize(target->image.size().toSize());
    } else {
        target->button->setIcon(QIcon());
    }
    // No image gives text only; an image with an empty label gives icon only; an image with a
    // label gives text beside icon.
    target->button->setToolButtonStyle(target->image.isNull()  ? Qt::ToolButtonTextOnly
                                       : target->label.empty() ? Qt::ToolButtonIconOnly
                                                               : Qt::ToolButtonTextBesideIcon);
    target->button->setChecked(target->selected);
}

void SegmentedControl::setLabel(const std::string &label, int index) {
    if (Segment *target = segment(index)) {
        target->label = label;
        refresh(index);
    }
}

std::string SegmentedControl::labelForSegment(int index) const {
    Segment *target = segment(index);
    return target != nullptr ? target->label : std::string();
}

void SegmentedControl::setImage(const Image &image, int index) {
    if (Segment *target = segment(index)) {
        target->image = image;
        refresh(index);
    }
}

Image SegmentedControl::imageForSegment(int index) const {
    Segment *target = segment(index);
    return target != nullptr ? target->image : Image();
}

void SegmentedControl::setToolTip(const std::string &toolTip, int index) {
    if (Segment *target = segment(index))
        target->button->setToolTip(plainToolTip(QString::fromStdString(toolTip)));
}

void SegmentedControl::setTag(int tag, int index) {
    if (Segment *target = segment(index))
        target->tag = tag;
}

int SegmentedControl::tagForSegment(int index) const {
    Segment *target = segment(index);
    return target != nullptr ? target->tag : 0;
}

void SegmentedControl::setEnabled(bool enabled, int index) {
    if (Segment *target = segment(index))
        target->button->setEnabled(enabled);
}

bool SegmentedControl::isEnabledForSegment(int index) const {
    Segment *target = segment(index);
    return target != nullptr && target->button->isEnabled();
}

void SegmentedControl::setMenu(std::shared_ptr<Menu> menu, int index) {
    Segment *target = segment(index);
    if (target == nullptr)
        return;
    target->menu = std::move(menu);
    // Held down, the segment shows its menu; a plain click still acts on the segment.
    target->button->setMenu(target->menu != nullptr ? target->menu->qmenu() : nullptr);
    target->button->setPopupMode(QToolButton::DelayedPopup);
}

std::shared_ptr<Menu> SegmentedControl::menuForSegment(int index) const {
    Segment *target = segment(index);
    return target != nullptr ? target->menu : nullptr;
}

void SegmentedControl::setWidth(double width, int index) {
    if (Segment *target = segment(index))
        target->button->setFixedWidth(static_cast<int>(width));
}

void SegmentedControl::setSelected(bool selected, int index) {
    Segment *target = segment(index);
    if (target == nullptr)
        return;
    // In selectOne mode, selecting one segment first clears every other; in the other modes the
    // rest stay as they are.
    if (selected && trackingMode_ == TrackingMode::selectOne) {
        for (int other = 0; other < segmentCount(); ++other) {
            if (other != index) {
                segments_[static_cast<std::size_t>(other)]->selected = false;
                refresh(other);
            }
        }
    }
    target->selected = selected;
    // selectedSegment_ follows the last segment selected; deselecting sets it to -1 only in
    // selectOne mode and only when it named this segment.
    if (selected)
        selectedSegment_ = index;
    else if (selectedSegment_ == index && trackingMode_ == TrackingMode::selectOne)
        selectedSegment_ = -1;
    refresh(index);
}

bool SegmentedControl::isSelectedForSegment(int index) const {
    Segment *target = segment(index);
    return target != nullptr && target->selected;
}

void SegmentedControl::setSelectedSegment(int index) {
    // Any negative index deselects every segment and leaves selectedSegment_ at -1.
    if (index < 0) {
        for (int each = 0; each < segmentCount(); ++each)
            setSelected(false, each);
        selectedSegment_ = -1;
        return;
    }
    setSelected(true, index);
}

bool SegmentedControl::selectSegmentWithTag(int tag) {
    // The first segment carrying the tag wins when tags repeat; when none has it, nothing changes
    // and the answer is false.
    for (int index = 0; index < segmentCount(); ++index) {
        if (segments_[static_cast<std::size_t>(index)]->tag == tag) {
            setSelected(true, index);
            return true;
        }
    }
    return false;
}

void SegmentedControl::clicked(int index) {
    Segment *target = segment(index);
    if (target == nullptr)
        return;
    // The button has already toggled its own check state on the click; refresh in each case sets
    // it back to the segment's selected flag.
    switch (trackingMode_) {
    case TrackingMode::selectOne: setSelected(true, index); break;
    case TrackingMode::selectAny:
        target->selected = !target->selected;
        refresh(index);
        break;
    case TrackingMode::momentary:
        target->selected = false;
        refresh(index);
        break;
    }
    // Recorded in every mode, momentary too, so selectedSegment_ names the clicked segment while
    // the action is sent.
    selectedSegment_ = index;
    sendAction();
}

bool SegmentedControl::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        noteParentChange();
    else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        // Images are tinted in the palette's text colour, so every segment is redrawn when the
        // palette changes.
        for (int index = 0; index < segmentCount(); ++index)
            refresh(index);
    }
    return QWidget::event(event);
}

} // namespace appkit
