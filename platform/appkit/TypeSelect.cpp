#include "platform/appkit/TypeSelect.h"

#include <QString>

namespace appkit {

namespace {

// Decomposed, without combining marks, case-folded.
QString folded(const std::string &text) {
    const QString decomposed = QString::fromStdString(text).normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const QChar character : decomposed) {
        if (!character.isMark())
            result.append(character);
    }
    return result.toCaseFolded();
}

} // namespace

TypeSelect::TypeSelect() : clock_([] { return std::chrono::steady_clock::now(); }) {}

const std::string &TypeSelect::insertText(const std::string &text) {
    if (!isPending())
        string_ = std::string();
    *string_ += text;
    lastKey_ = clock_();
    return *string_;
}

bool TypeSelect::isPending() const {
    return string_.has_value() && clock_() - lastKey_ < resetInterval;
}

std::optional<std::string> TypeSelect::string() const {
    return isPending() ? string_ : std::nullopt;
}

bool hasTypeSelectPrefix(const std::string &text, const std::string &prefix) {
    return folded(text).startsWith(folded(prefix));
}

} // namespace appkit
