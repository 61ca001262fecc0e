#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace appkit {

// Type-select's typing: the text typed since the last pause, forgotten 750 ms after the last key. The
// clock can be replaced (tests). Main thread only.
class TypeSelect {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds resetInterval{750};

    TypeSelect();

    // Appends the text (after a pause, it starts the string anew) and answers the whole string.
    const std::string &insertText(const std::string &text);
    // Whether a string is being typed: a key came less than 750 ms ago. A space typed then joins it; a
    // space at any other time is no type-select.
    bool isPending() const;
    // The string being typed, or none.
    std::optional<std::string> string() const;
    void reset() { string_.reset(); }

    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    Clock clock_;
    std::optional<std::string> string_;
    std::chrono::steady_clock::time_point lastKey_;
};

// Whether `text` begins with `prefix`, ignoring case and diacritics ("Beyoncé" begins with "bey", "Édith"
// with "ed").
bool hasTypeSelectPrefix(const std::string &text, const std::string &prefix);

} // namespace appkit
