#pragma once

#include <QString>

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

// Whether texts begin with a typed prefix, ignoring case and diacritics ("Beyoncé" begins with "bey", "Édith"
// with "ed"). The prefix is folded once for all the texts a type-select tries; a text whose beginning is
// ASCII is compared as it is, without folding it whole.
class TypeSelectPrefix {
public:
    explicit TypeSelectPrefix(const std::string &prefix);
    bool matches(const std::string &text) const;

private:
    QString folded_;
    // The folded prefix when it is ASCII, for comparing ASCII texts byte by byte.
    std::optional<std::string> ascii_;
};

} // namespace appkit
