#pragma once

// What a text field shows of a text longer than itself, read from its pixels.

#include "platform/appkit/TextField.h"

#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

namespace test_support {

// Whether the field shows the beginning of its text, which is wider than the field: drawn over the width of
// `words` (the text's first words) as it draws those words alone. The field's text is put back afterwards.
inline ::testing::AssertionResult showsBeginning(appkit::TextField &field, const std::string &words) {
    const std::string text = field.stringValue();
    if (text.rfind(words, 0) != 0)
        return ::testing::AssertionFailure() << "\"" << text << "\" does not begin with \"" << words << "\"";
    const QFontMetrics metrics = field.fontMetrics();
    if (metrics.horizontalAdvance(QString::fromStdString(text)) <= field.width())
        return ::testing::AssertionFailure() << "\"" << text << "\" fits the field";
    const QImage whole = field.grab().toImage();
    field.setStringValue(words);
    const QImage start = field.grab().toImage();
    field.setStringValue(text);
    // Short of the last glyph, which may sit differently beside the next one.
    const QRect area(0, 0, metrics.horizontalAdvance(QString::fromStdString(words)) - 4, field.height());
    if (whole.copy(area) == start.copy(area))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" does not show \"" << words << "\" at its start";
}

} // namespace test_support
