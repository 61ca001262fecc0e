#pragma once

#include "platform/appkit/Color.h"
#include "platform/appkit/Font.h"

#include <optional>
#include <string>

namespace appkit {

// AppKit's text alignments.
enum class TextAlignment { natural, left, center, right };

// Text with one font, one colour and one alignment for all of it: what the application's attributed
// strings hold. Compared by value, as isEqualToAttributedString: compares.
struct AttributedString {
    std::string string;
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    TextAlignment alignment = TextAlignment::natural;

    bool operator==(const AttributedString &) const = default;
};

} // namespace appkit
