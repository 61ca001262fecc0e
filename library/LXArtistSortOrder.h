#pragma once

#include <optional>
#include <string_view>

// The column by which the artist list is sorted; its raw value is "name".
enum class LXArtistSortColumn { name };

constexpr std::string_view LXArtistSortColumnRawValue(LXArtistSortColumn column) noexcept {
    switch (column) {
    case LXArtistSortColumn::name: return "name";
    }
    return {};
}

// The column of a raw value, compared exactly: "Name" is none.
constexpr std::optional<LXArtistSortColumn> LXArtistSortColumnFromRawValue(std::string_view rawValue) noexcept {
    if (rawValue == "name") {
        return LXArtistSortColumn::name;
    }
    return std::nullopt;
}

// How the artist list is sorted: by sort name, else name, in the given direction.
struct LXArtistSortOrder {
    LXArtistSortColumn sortColumn = LXArtistSortColumn::name;
    bool ascending = true;

    bool operator==(const LXArtistSortOrder &) const = default;
};
