#include "library/LXAlbumSortOrder.h"

namespace {

// An album stores the empty text for a missing title; it counts as missing so that it sorts last.
constexpr std::string_view albumTitle = "ifnull(album.sort_title, iif(length(album.title) == 0, NULL, album.title))";
constexpr std::string_view albumArtist = "ifnull(album.artist_sort_name, album.artist_name)";

} // namespace

std::string_view LXAlbumSortColumnRawValue(LXAlbumSortColumn column) noexcept {
    switch (column) {
    case LXAlbumSortColumn::title: return "title";
    case LXAlbumSortColumn::artist: return "artist_name";
    }
    return {};
}

std::optional<LXAlbumSortColumn> LXAlbumSortColumnFromRawValue(std::string_view rawValue) noexcept {
    if (rawValue == "title") {
        return LXAlbumSortColumn::title;
    }
    if (rawValue == "artist_name") {
        return LXAlbumSortColumn::artist;
    }
    return std::nullopt;
}

std::string LXAlbumSortOrder::orderByClause() const {
    const bool byTitle = sortColumn == LXAlbumSortColumn::title;
    std::string clause = "ORDER BY ";
    clause += byTitle ? albumTitle : albumArtist;
    clause += ascending ? " ASC" : " DESC";
    clause += " NULLS LAST,\n         ";
    clause += byTitle ? albumArtist : albumTitle;
    clause += " ASC NULLS LAST";
    return clause;
}
