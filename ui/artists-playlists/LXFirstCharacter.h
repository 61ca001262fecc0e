#pragma once

#include <optional>
#include <string>
#include <string_view>

// The first character of a UTF-8 text as a reader sees it: a whole grapheme cluster (a letter with its
// combining marks, a flag's two regional indicators, an emoji sequence), or nothing for the empty text.
// The key handling of the browsers compares it with the Return and Space of a key event. Any thread.
std::optional<std::string> firstCharacter(std::string_view text);
