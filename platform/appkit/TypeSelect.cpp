#include "platform/appkit/TypeSelect.h"

#include <algorithm>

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

TypeSelectPrefix::TypeSelectPrefix(const std::string &prefix) : folded_(folded(prefix)) {
    const std::string utf8 = folded_.toStdString();
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        ascii_ = utf8;
}

// Folding leaves ASCII letters lower-cased and every other ASCII character as it is, and what follows an
// ASCII character (a combining mark included) never moves before it: a text whose first bytes are ASCII
// begins with an ASCII prefix exactly when those bytes, lower-cased, are the prefix.
bool TypeSelectPrefix::matches(const std::string &text) const {
    if (ascii_ && text.size() >= ascii_->size()) {
        bool ascii = true;
        bool equal = true;
        for (std::size_t index = 0; index < ascii_->size() && ascii; ++index) {
            const auto byte = static_cast<unsigned char>(text[index]);
            ascii = byte < 0x80;
            equal =
                equal && static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte) == (*ascii_)[index];
        }
        if (ascii)
            return equal;
    }
    return folded(text).startsWith(folded_);
}

} // namespace appkit
