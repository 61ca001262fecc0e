#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The columns by which the album grid is sorted; raw values "title" and "artist_name".
enum class LXAlbumSortColumn { title, artist };

std::string_view LXAlbumSortColumnRawValue(LXAlbumSortColumn column) noexcept;

// The column of a raw value, compared exactly: "Title" is none.
std::optional<LXAlbumSortColumn> LXAlbumSortColumnFromRawValue(std::string_view rawValue) noexcept;

// How the album grid is sorted: a column and a direction.
struct LXAlbumSortOrder {
    LXAlbumSortColumn sortColumn = LXAlbumSortColumn::artist;
    bool ascending = true;

    // The ORDER BY clause, without a trailing ";" or line break, for a SELECT over `album`: by the chosen
    // key, then by the other one ascending. Missing values, and an empty title without a sort title, come
    // last in both directions.
    std::string orderByClause() const;

    // The keys of orderByClause(), in its order; every one puts missing values last.
    struct Term {
        std::string_view expression;
        bool descending = false;
    };
    std::vector<Term> terms() const;

    bool operator==(const LXAlbumSortOrder &) const = default;
};

// A column hashes as its raw value.
template <>
struct std::hash<LXAlbumSortColumn> {
    std::size_t operator()(LXAlbumSortColumn column) const noexcept {
        return std::hash<std::string_view>{}(LXAlbumSortColumnRawValue(column));
    }
};
