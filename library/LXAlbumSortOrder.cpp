/*
 * Converts album sort columns to and from their raw strings, and builds the SQL sort keys. terms()
 * puts the chosen key first, in the chosen direction, and the other key second, always ascending.
 * orderByClause() renders those terms in order.
 */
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
    // Reached only for a value outside the enum; it yields an empty view.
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

std::vector<LXAlbumSortOrder::Term> LXAlbumSortOrder::terms() const {
    const bool byTitle = sortColumn == LXAlbumSortColumn::title;
    // Example: title, ascending false gives {title key, descending} then {artist key, ascending}.
    return {{byTitle ? albumTitle : albumArtist, !ascending}, {byTitle ? albumArtist : albumTitle, false}};
}

std::string LXAlbumSortOrder::orderByClause() const {
    std::string clause;
    for (const Term &term : terms()) {
        // The first term opens the clause; each later one is joined by a comma and an indented
        // line break.
        clause += clause.empty() ? "ORDER BY " : ",\n         ";
        clause += term.expression;
        clause += term.descending ? " DESC" : " ASC";
        clause += " NULLS LAST";
    }
    return clause;
}
