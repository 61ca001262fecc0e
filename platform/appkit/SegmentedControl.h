#pragma once

#include "platform/appkit/Control.h"
#include "platform/appkit/Image.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QToolButton;

namespace appkit {

class Menu;

// A segmented control (NSSegmentedControl): a row of segments with labels or images, tool tips and tags.
// In select-one mode exactly the clicked segment is selected; in select-any mode a click toggles its
// segment; momentary segments do not stay selected. A click sends the action with selectedSegment() the
// clicked segment. A segment with a menu shows it when held down (its click still acts). Main thread only.
class SegmentedControl : public QWidget, public Control {
public:
    // AppKit's tracking modes, with their values.
    enum class TrackingMode : int { selectOne = 0, selectAny = 1, momentary = 2 };

    explicit SegmentedControl(QWidget *parent = nullptr);
    ~SegmentedControl() override;

    using QWidget::setEnabled;
    using QWidget::setToolTip;

    int segmentCount() const { return static_cast<int>(segments_.size()); }
    void setSegmentCount(int count);
    TrackingMode trackingMode() const { return trackingMode_; }
    void setTrackingMode(TrackingMode mode) { trackingMode_ = mode; }

    void setLabel(const std::string &label, int segment);
    std::string labelForSegment(int segment) const;
    void setImage(const Image &image, int segment);
    Image imageForSegment(int segment) const;
    void setToolTip(const std::string &toolTip, int segment);
    void setTag(int tag, int segment);
    int tagForSegment(int segment) const;
    void setEnabled(bool enabled, int segment);
    bool isEnabledForSegment(int segment) const;
    void setMenu(std::shared_ptr<Menu> menu, int segment);
    std::shared_ptr<Menu> menuForSegment(int segment) const;
    void setWidth(double width, int segment);

    // Selection set by code sends nothing.
    void setSelected(bool selected, int segment);
    bool isSelectedForSegment(int segment) const;
    // The last segment clicked or selected; -1 for none.
    int selectedSegment() const { return selectedSegment_; }
    void setSelectedSegment(int segment);
    bool selectSegmentWithTag(int tag);

    QToolButton *segmentButton(int segment) const;

protected:
    bool event(QEvent *event) override;

private:
    struct Segment;
    Segment *segment(int index) const;
    void clicked(int index);
    void refresh(int index);

    std::vector<std::unique_ptr<Segment>> segments_;
    TrackingMode trackingMode_ = TrackingMode::selectOne;
    int selectedSegment_ = -1;
};

} // namespace appkit
