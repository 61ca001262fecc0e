/*
 * Builds a grid with one row per parameter and keeps the controls and the parameter values in
 * step. The constructor lays out the grid and calls addRow for each parameter. Each Row is the
 * action target of its slider and field, and forwards to sliderMoved or valueEntered. Those set
 * the parameter, then call show to read its value back into both controls. ParameterFormatter
 * decides which text a field accepts, so a refused entry reaches valueEntered without a value.
 */
#include "platform/coreaudiokit/AUGenericView.h"

#include "platform/appkit/Font.h"
#include "platform/appkit/Formatter.h"
#include "platform/appkit/Slider.h"
#include "platform/appkit/TextField.h"

#include <QGridLayout>
#include <QLocale>

#include <cmath>
#include <optional>
#include <string>

namespace coreaudiokit {

namespace {

// Values with two decimals; text is a value only when it is a finite number within the parameter's range.
class ParameterFormatter final : public appkit::Formatter {
public:
    ParameterFormatter(avfaudio::AUValue minimum, avfaudio::AUValue maximum) : minimum_(minimum), maximum_(maximum) {}

    // Prints in the current locale with two decimals, so 0.5 becomes 0.50 where the point is the
    // decimal mark; a non-number, an infinity or NaN has no text.
    std::optional<std::string> stringForObjectValue(const foundation::Value &value) const override {
        const std::optional<double> number = value.asDouble();
        if (!number || !std::isfinite(*number))
            return std::nullopt;
        return QLocale().toString(*number, 'f', 2).toStdString();
    }
    // Parses in the current locale after trimming spaces; the range is inclusive, so with a range
    // of 0 to 1 the text 1 is taken and 1.5 is refused.
    std::optional<foundation::Value> objectValueForString(const std::string &string) const override {
        bool ok = false;
        const double number = QLocale().toDouble(QString::fromStdString(string).trimmed(), &ok);
        if (!ok || !std::isfinite(number) || number < minimum_ || number > maximum_)
            return std::nullopt;
        return foundation::Value(number);
    }

private:
    avfaudio::AUValue minimum_;
    avfaudio::AUValue maximum_;
};

// Only decibels have a label; every other unit leaves the fourth column empty.
std::string unitLabel(avfaudio::AudioUnitParameterUnit unit) {
    switch (unit) {
    case avfaudio::kAudioUnitParameterUnit_Decibels: return "dB";
    default: return {};
    }
}

} // namespace

// The controls of one parameter, and the target of their actions.
struct AUGenericView::Row final : appkit::Object {
    Row(AUGenericView &view, std::shared_ptr<avfaudio::AUParameter> parameter)
        : view(view), parameter(std::move(parameter)) {
        // Both controls share one action, and any sender that is not this row's slider is taken
        // for the field.
        setActionHandler("takeParameterValueFrom:", [this](appkit::Object *sender) {
            if (sender == slider)
                this->view.sliderMoved(*this);
            else
                this->view.valueEntered(*this);
        });
    }

    AUGenericView &view;
    std::shared_ptr<avfaudio::AUParameter> parameter;
    QPointer<appkit::Slider> slider;
    QPointer<appkit::TextField> field;
};

AUGenericView::AUGenericView(std::shared_ptr<avfaudio::AUAudioUnit> audioUnit, AUGenericViewDisplayFlags displayFlags,
                             QWidget *parent)
    : QWidget(parent), audioUnit_(std::move(audioUnit)), displayFlags_(displayFlags) {
    // The grid is made before the early return, so even a view without rows has its layout; addRow
    // finds this grid through layout().
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    // Column 1 holds the sliders, which take any extra width.
    grid->setColumnStretch(1, 1);
    if ((displayFlags_ & AUViewParametersDisplayFlag) == 0 || audioUnit_ == nullptr ||
        audioUnit_->parameterTree() == nullptr)
        return;
    for (const std::shared_ptr<avfaudio::AUParameter> &parameter : audioUnit_->parameterTree()->allParameters())
        addRow(parameter);
    // An empty stretching row after the last one keeps the rows at the top.
    grid->setRowStretch(grid->rowCount(), 1);
}

AUGenericView::~AUGenericView() = default;

void AUGenericView::addRow(const std::shared_ptr<avfaudio::AUParameter> &parameter) {
    auto *grid = static_cast<QGridLayout *>(layout());
    // This is read before the push_back, so a row's grid line equals its index in rows_ and in the
    // tree's parameter list.
    const int line = static_cast<int>(rows_.size());
    auto row = std::make_unique<Row>(*this, parameter);

    appkit::TextField *name = appkit::TextField::labelWithString(
        parameter->displayName().empty() ? parameter->identifier() : parameter->displayName());
    name->setParent(this);
    grid->addWidget(name, line, 0);

    row->slider = new appkit::Slider(this);
    row->slider->setMinValue(parameter->minValue());
    row->slider->setMaxValue(parameter->maxValue());
    row->slider->setContinuous(true);
    row->slider->setMinimumWidth(160);
    row->slider->setTarget(row.get());
    row->slider->setAction("takeParameterValueFrom:");
    grid->addWidget(row->slider, line, 1);

    row->field = appkit::TextField::textFieldWithString("");
    row->field->setParent(this);
    row->field->setFormatter(std::make_shared<ParameterFormatter>(parameter->minValue(), parameter->maxValue()));
    row->field->setTextAlignment(appkit::TextAlignment::right);
    row->field->setFixedWidth(64);
    row->field->setTarget(row.get());
    row->field->setAction("takeParameterValueFrom:");
    grid->addWidget(row->field, line, 2);

    appkit::TextField *unit = appkit::TextField::labelWithString(unitLabel(parameter->unit()));
    unit->setParent(this);
    grid->addWidget(unit, line, 3);

    // Fills both controls with the parameter's current value before the row is stored.
    show(*row);
    rows_.push_back(std::move(row));
}

appkit::Slider *AUGenericView::sliderAtIndex(std::size_t index) const {
    return index < rows_.size() ? rows_[index]->slider.data() : nullptr;
}

appkit::TextField *AUGenericView::valueFieldAtIndex(std::size_t index) const {
    return index < rows_.size() ? rows_[index]->field.data() : nullptr;
}

void AUGenericView::refresh() {
    for (const std::unique_ptr<Row> &row : rows_)
        show(*row);
}

// The QPointer checks skip a control that has already been destroyed.
void AUGenericView::show(Row &row) {
    const avfaudio::AUValue value = row.parameter->value();
    if (row.slider)
        row.slider->setDoubleValue(value);
    if (row.field)
        row.field->setObjectValue(foundation::Value(static_cast<double>(value)));
}

void AUGenericView::sliderMoved(Row &row) {
    // The value is read back through show, so both controls display what the parameter reports
    // after the set rather than the raw slider position.
    row.parameter->setValue(static_cast<avfaudio::AUValue>(row.slider->doubleValue()));
    show(row);
}

void AUGenericView::valueEntered(Row &row) {
    // There is no value when the formatter refused the text; the parameter is then left alone and
    // show puts its value back in the field.
    const std::optional<double> value = row.field->objectValue().asDouble();
    if (value)
        row.parameter->setValue(static_cast<avfaudio::AUValue>(*value));
    show(row);
}

} // namespace coreaudiokit
