/*
 * Implements the base the editor's panes share and the helpers they use: setting the tag record
 * refreshes the controls, value looks keys up in that record, and two formatters convert between
 * field text and integer or 32-bit float values. updateFields runs on setMetadata only while the
 * view is loaded, and otherwise on viewWillAppear after the base class's call. LXAddPaneRow lays
 * out one localized label and its control per grid row.
 */
#include "ui/editors/LXTrackMetadataEditorPane.h"

#include "platform/foundation/Bundle.h"

#include <QGridLayout>
#include <QLabel>

#include <charconv>
#include <cmath>
#include <regex>

LXTrackMetadataEditorPane::LXTrackMetadataEditorPane(std::string interfaceName)
    : ViewController(std::move(interfaceName)) {}

void LXTrackMetadataEditorPane::setMetadata(std::shared_ptr<LXTagMetadata> metadata) {
    metadata_ = std::move(metadata);
    // Before the view is loaded there are no controls to fill; viewWillAppear fills them later.
    if (isViewLoaded()) {
        updateFields();
    }
}

void LXTrackMetadataEditorPane::viewWillAppear() {
    ViewController::viewWillAppear();
    updateFields();
}

std::optional<LXMetadataValue> LXTrackMetadataEditorPane::value(const KMRAudioMetadataKey &key) const {
    return metadata_ ? metadata_->value(key) : std::nullopt;
}

std::string LXLocalized(const char *text) {
    return foundation::Bundle::localizedString(text);
}

std::optional<std::string> LXTrackMetadataIntegerFormatter::stringForObjectValue(const foundation::Value &value) const {
    const std::optional<std::int64_t> number = value.asInt64();
    return number ? std::optional<std::string>(std::to_string(*number)) : std::nullopt;
}

std::optional<foundation::Value>
LXTrackMetadataIntegerFormatter::objectValueForString(const std::string &string) const {
    std::string_view text(string);
    // One leading plus is dropped because std::from_chars accepts only '-'; a second '+' or a lone
    // '-' is then refused.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || (text.front() == '-' && text.size() == 1)) {
        return std::nullopt;
    }
    std::int64_t number = 0;
    // Parses the whole text: "12a" leaves end short of the text and a number beyond int64 reports
    // out of range, so both give nothing. Example: "+42" gives 42.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return foundation::Value(number);
}

std::optional<std::string> LXTrackMetadataFloatFormatter::stringForObjectValue(const foundation::Value &value) const {
    const std::optional<double> number = value.asDouble();
    if (!number) {
        return std::nullopt;
    }
    char buffer[64];
    // The value is narrowed to float first; std::to_chars without a precision writes the shortest
    // text that reads back as that float.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(*number));
    return error == std::errc() ? std::optional<std::string>(std::string(buffer, end)) : std::nullopt;
}

std::optional<foundation::Value> LXTrackMetadataFloatFormatter::objectValueForString(const std::string &string) const {
    // The pattern refuses text that from_chars would otherwise take, such as "inf", "nan" or hex
    // digits, and guarantees a non-empty string before front() is read. Example: "1.5e3" passes
    // and gives 1500.
    static const std::regex decimal(R"([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)");
    if (!std::regex_match(string, decimal)) {
        return std::nullopt;
    }
    std::string_view text(string);
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    float number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Values too large for a float fail with an error, and non-finite results are refused as well.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return foundation::Value(number);
}

void LXAddPaneRow(QGridLayout &grid, int row, const char *label, QWidget *control, int columnSpan) {
    // Label in column 0, right aligned and vertically centred; the control sits in column 1 across
    // columnSpan columns.
    auto *title = new QLabel(QString::fromStdString(LXLocalized(label)));
    title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid.addWidget(title, row, 0);
    grid.addWidget(control, row, 1, 1, columnSpan);
}
