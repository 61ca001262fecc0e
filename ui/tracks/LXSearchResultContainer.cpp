/*
 * Names a result by its case and id: an album with id 42 gives "album(42)".
 */
#include "ui/tracks/LXSearchResultContainer.h"

std::string LXSearchResultContainer::description() const {
    static constexpr const char *names[] = {"track", "album", "artist"};
    return std::string(names[static_cast<int>(kind)]) + "(" + std::to_string(id) + ")";
}
