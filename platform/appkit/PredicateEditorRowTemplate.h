#pragma once

#include "platform/foundation/NSComparisonPredicate.h"
#include "platform/foundation/NSCompoundPredicate.h"
#include "platform/foundation/NSExpression.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace appkit {

class PopUpButton;
class TextField;

// One kind of row of a predicate editor (NSPredicateEditorRowTemplate): either the compound form (All,
// Any or None of the following are true) or a comparison of one of its left expressions, by one of its
// operators, with a value of its right-hand attribute type. A template makes the views of its row on first
// use and keeps them for its whole life; the predicate editor gives every row a copy() of its own. Views
// that no row took (no Qt parent) die with the template. Main thread only.
class PredicateEditorRowTemplate {
public:
    // The platform's attribute types of the right-hand value, with the platform's values.
    enum class AttributeType : std::uint64_t {
        undefined = 0,
        integer64 = 200,
        doubleType = 500,
        string = 700,
        date = 900
    };

    using Expressions = std::vector<std::shared_ptr<const foundation::NSExpression>>;
    using Operators = std::vector<foundation::NSPredicateOperatorType>;
    using Subpredicates = foundation::NSCompoundPredicate::Subpredicates;
    // Turns a key path, an operator's or a compound type's English title into the title shown.
    using TitleFunction = std::function<std::string(const std::string &key, const std::string &english)>;

    // A template without form: it matches nothing and shows nothing.
    PredicateEditorRowTemplate();
    PredicateEditorRowTemplate(Expressions leftExpressions, AttributeType attributeType,
                               foundation::NSComparisonPredicateModifier modifier, Operators operators,
                               foundation::NSComparisonPredicateOptions options);
    explicit PredicateEditorRowTemplate(std::vector<foundation::NSCompoundPredicateType> compoundTypes);
    virtual ~PredicateEditorRowTemplate();
    PredicateEditorRowTemplate(const PredicateEditorRowTemplate &) = delete;
    PredicateEditorRowTemplate &operator=(const PredicateEditorRowTemplate &) = delete;

    bool isCompound() const { return !compoundTypes_.empty(); }
    const std::vector<foundation::NSCompoundPredicateType> &compoundTypes() const { return compoundTypes_; }
    const Expressions &leftExpressions() const { return leftExpressions_; }
    AttributeType rightExpressionAttributeType() const { return attributeType_; }
    foundation::NSComparisonPredicateModifier modifier() const { return modifier_; }
    const Operators &operators() const { return operators_; }
    foundation::NSComparisonPredicateOptions options() const { return options_; }

    // Set before the views are made (the predicate editor sets its formatting table's lookup).
    void setTitleFunction(TitleFunction function) { titleFunction_ = std::move(function); }
    // The titles of the operators as this template's row shows them, in the order of operators().
    virtual std::vector<std::string> operatorTitles() const;

    // The row's views, made on first use: the compound form's type pop-up and its label; the comparison
    // form's key pop-up (item tags index leftExpressions()), operator pop-up (item tags are operator
    // values) and value view (a text field for texts and numbers, a QDateTimeEdit in local time for dates,
    // an empty label for the undefined type).
    virtual std::vector<QWidget *> templateViews();
    // 0 when the predicate does not fit, else how well: 0.5 when the compound type, or the left
    // expression, operator, modifier, options and the constant's kind, are all this template's.
    virtual double matchForPredicate(const foundation::NSPredicate &predicate) const;
    // Shows the predicate in the row's views.
    virtual void setPredicate(const foundation::NSPredicate &predicate);
    // The predicate the row stands for; the compound form's over the subpredicates given.
    virtual std::shared_ptr<const foundation::NSPredicate>
    predicateWithSubpredicates(const Subpredicates &subpredicates);
    // A fresh template of the same form, without views.
    virtual std::unique_ptr<PredicateEditorRowTemplate> copy() const;

    // Selections by index in leftExpressions() and operators() (the compound form: compoundTypes()).
    int indexOfSelectedLeftExpression();
    void selectLeftExpressionAtIndex(int index);
    int indexOfSelectedOperator();
    void selectOperatorAtIndex(int index);

    // The English title of an operator or a compound type.
    static std::string englishTitle(foundation::NSPredicateOperatorType type);
    static std::string englishTitle(foundation::NSCompoundPredicateType type);
    // Replaces the pop-up's items by these titles and tags at once (one rebuild of the list, not one per
    // item).
    static void setItems(PopUpButton &popUp, const std::vector<std::pair<std::string, int>> &items);
    // A label of the row, as wide as its text (a label does not shrink below it).
    static TextField *labelWithString(const std::string &string);
    // The leading decimal integer of a text (sign allowed, clamped to 64 bits), 0 when there is none.
    static std::int64_t leadingInteger(const std::string &text);
    // The leading decimal number of a text, 0 when there is none.
    static double leadingNumber(const std::string &text);

protected:
    // The predicate as a comparison whose left expression is one of this template's, else null.
    const foundation::NSComparisonPredicate *comparisonOfLeftExpression(const foundation::NSPredicate &predicate) const;
    std::string title(const std::string &key, const std::string &english) const;
    // Keeps a view made by a subclass with the others: it dies with the template unless a row took it.
    template <typename T>
    T *adopt(T *view) {
        ownedViews_.emplace_back(view);
        return view;
    }

private:
    void makeViews();
    std::optional<foundation::Value> constantValue();
    void showConstant(const std::optional<foundation::Value> &constant);

    std::vector<foundation::NSCompoundPredicateType> compoundTypes_;
    Expressions leftExpressions_;
    AttributeType attributeType_ = AttributeType::undefined;
    foundation::NSComparisonPredicateModifier modifier_ = foundation::NSComparisonPredicateModifier::direct;
    Operators operators_;
    foundation::NSComparisonPredicateOptions options_ = foundation::NSComparisonPredicateOptions::none;
    TitleFunction titleFunction_;

    bool viewsMade_ = false;
    QPointer<PopUpButton> keyPopUp_;
    QPointer<PopUpButton> operatorPopUp_;
    QPointer<QWidget> valueView_;
    std::vector<QPointer<QWidget>> ownedViews_;
};

} // namespace appkit
