#pragma once

#include "platform/appkit/AttributedString.h"
#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"
#include "platform/appkit/Image.h"
#include "platform/appkit/LevelIndicator.h"
#include "platform/foundation/Value.h"

#include <optional>
#include <string>

namespace appkit {

// What a table cell's text field shows: the text (or, while it is empty, the placeholder) in its font,
// colour and alignment.
struct CellTextField {
    std::string stringValue;
    std::string placeholderString;
    std::optional<Font> font;
    std::optional<Color> textColor;
    TextAlignment alignment = TextAlignment::natural;
    bool hidden = false;

    // The text of a value: a string as it is, a number in decimal, nothing for null.
    void setObjectValue(const foundation::Value &value);
};

struct CellImageView {
    Image image;
    bool hidden = false;
};

struct CellLevelIndicator {
    double doubleValue = 0;
    double minValue = 0;
    double maxValue = 5;
    LevelIndicator::Style style = LevelIndicator::Style::rating;
    bool hidden = false;
};

// What a table cell shows, as a value: the table paints it with one delegate for all its cells, rather
// than keeping a widget per cell. A part that is not there is an outlet the cell does not have.
struct CellContent {
    foundation::Value objectValue;
    std::optional<CellTextField> textField;
    std::optional<CellImageView> imageView;
    std::optional<CellLevelIndicator> levelIndicator;
};

} // namespace appkit
