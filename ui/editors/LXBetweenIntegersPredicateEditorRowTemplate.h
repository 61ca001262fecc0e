#pragma once

#include "platform/appkit/PredicateEditorRowTemplate.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace appkit {
class TextField;
}

// The row "integer key — is between — minimum and maximum": a comparison whose right-hand side is a
// constant array of the two fields' integers, minimum first and not reordered. It matches, above every
// platform template, any comparison of one of its keys with a constant array of exactly two integers.
// A field reads its leading decimal integer (sign allowed, clamped to 64 bits), 0 without one.
// Main thread only.
class LXBetweenIntegersPredicateEditorRowTemplate : public appkit::PredicateEditorRowTemplate {
public:
    LXBetweenIntegersPredicateEditorRowTemplate();
    explicit LXBetweenIntegersPredicateEditorRowTemplate(Expressions leftExpressions);

    // Made on first use, 40 points wide in the small system font.
    appkit::TextField *minimumValueTextField();
    appkit::TextField *maximumValueTextField();

    std::vector<QWidget *> templateViews() override;
    double matchForPredicate(const foundation::NSPredicate &predicate) const override;
    void setPredicate(const foundation::NSPredicate &predicate) override;
    std::shared_ptr<const foundation::NSPredicate>
    predicateWithSubpredicates(const Subpredicates &subpredicates) override;
    std::unique_ptr<appkit::PredicateEditorRowTemplate> copy() const override;

private:
    appkit::TextField *makeField();

    QPointer<appkit::TextField> minimumValueTextField_;
    QPointer<appkit::TextField> maximumValueTextField_;
    // One "and" label for the row's whole life, so that asking for the views again makes nothing new.
    QPointer<appkit::TextField> andLabel_;
};
