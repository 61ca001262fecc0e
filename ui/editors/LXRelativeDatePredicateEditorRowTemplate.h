#pragma once

#include "platform/appkit/PredicateEditorRowTemplate.h"

#include <QPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace appkit {
class PopUpButton;
}

// One unit of the relative-date row: its length and its name, which is also its pop-up item's title.
struct LXRelativeDateTimeInterval {
    double durationInSeconds;
    std::string name;
    bool operator==(const LXRelativeDateTimeInterval &other) const = default;
};

// The units in the order of the unit pop-up's items: seconds, minutes, hours, days, weeks, months (30.44
// days, as the double product 30.44 × 24 × 60 × 60 gives it) and years (365.25 days).
const std::array<LXRelativeDateTimeInterval, 7> &relativeDateTimeIntervals();

// The row "date key — in the last / in the next — count — unit". It stores the column compared with now,
// cast to seconds, minus (or plus) count × unit seconds, cast back to a date, so that the condition moves
// with the clock; reading it back picks the largest unit strictly shorter than the stored seconds (an
// interval of one second or less shows in seconds). The operators 6 and 7 only carry the direction while
// the row is edited. Main thread only.
class LXRelativeDatePredicateEditorRowTemplate : public appkit::PredicateEditorRowTemplate {
public:
    LXRelativeDatePredicateEditorRowTemplate();
    explicit LXRelativeDatePredicateEditorRowTemplate(Expressions leftExpressions);

    // Made on first use, on "days".
    appkit::PopUpButton *unitPopUpButton();

    std::vector<std::string> operatorTitles() const override;
    std::vector<QWidget *> templateViews() override;
    double matchForPredicate(const foundation::NSPredicate &predicate) const override;
    void setPredicate(const foundation::NSPredicate &predicate) override;
    std::shared_ptr<const foundation::NSPredicate>
    predicateWithSubpredicates(const Subpredicates &subpredicates) override;
    std::unique_ptr<appkit::PredicateEditorRowTemplate> copy() const override;

private:
    QPointer<appkit::PopUpButton> unitPopUpButton_;
};
