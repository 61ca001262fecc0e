#pragma once

#include "platform/appkit/Popover.h"
#include "platform/appkit/PopoverDelegate.h"
#include "platform/appkit/SearchField.h"

#include <QRect>

#include <memory>

class LXSearchField;

// What the search item hands the results controller besides the library: the field whose text it
// searches for.
class LXSearchFieldClient {
public:
    virtual ~LXSearchFieldClient() = default;
    virtual void setSearchField(LXSearchField *field) = 0;
};

// The library window's search field: typing opens the results popover below it (the focus stays in the
// field, the insertion point after the text), emptying the field closes it, and closing it in any other way
// empties the field. While showPopoverOnSearch is false (the results controller turns it off while it
// closes the popover to keep the text as the library's filter) typing opens nothing and closing keeps the
// text. Main thread only.
class LXSearchField : public appkit::SearchField, public appkit::PopoverDelegate {
public:
    explicit LXSearchField(QWidget *parent = nullptr);
    ~LXSearchField() override;

    const std::shared_ptr<appkit::Popover> &popover() const { return popover_; }
    void setPopover(std::shared_ptr<appkit::Popover> popover) { popover_ = std::move(popover); }
    bool showPopoverOnSearch() const { return showPopoverOnSearch_; }
    void setShowPopoverOnSearch(bool show) { showPopoverOnSearch_ = show; }

    bool popoverShouldClose(appkit::Popover &popover) override;

protected:
    void textDidChange() override;

private:
    // The rectangle, in the field, that the results' popover opens under.
    QRect popoverAnchor() const;

    std::shared_ptr<appkit::Popover> popover_;
    bool showPopoverOnSearch_ = true;
};
