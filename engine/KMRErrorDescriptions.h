#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace kmr {

// Gives the errors of an engine domain their descriptions on demand: an error of the domain that
// carries no description of its own is described by the text listed for its code. Other keys and
// unlisted codes get nothing. Each component installs its table once, when its code is loaded.
void installErrorDescriptions(const std::string &domain,
                              std::initializer_list<std::pair<std::int64_t, const char *>> descriptions);

} // namespace kmr
