/*
 * Formats row ids for logs as a bracketed, comma-separated list, giving "[]" when empty.
 */
#include "playback/LXPlaySequenceOrigin.h"

std::string LXRowIDListDescription(const std::vector<std::int64_t> &ids) {
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(ids[i]);
    }
    return text + "]";
}
