/*
 * Maps each track sort column to its stored raw name, and turns a sort order into SQL terms and an
 * ORDER BY clause. Only the first term follows the chosen direction, and the tie-breaking terms
 * after it run ascending. Every order except the two playlist orders ends with the track's file,
 * so no two tracks tie. The same terms feed both the clause text and the key reading that sorts
 * tracks in memory.
 */
#include "library/LXTrackSortOrder.h"

#include <array>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// In the order of the enumeration.
constexpr std::array<std::string_view, 24> rawValues = {
    "title",         "track_number", "disc_number",      "artist_name", "album_artist_name", "album_title",
    "composer_name", "genre_name",   "beats_per_minute", "duration",    "format_name",       "channel_count",
    "bit_depth",     "sample_rate",  "bitrate",          "rating",      "date_added",        "first_played",
    "last_played",   "play_count",   "last_skipped",     "skip_count",  "playlist_entry_id", "smart_playlist_entry_id",
};
// The check ties the table's size to smartPlaylist's value plus one, so a column added after
// smartPlaylist without a raw name fails to build.
static_assert(rawValues.size() == static_cast<std::size_t>(LXTrackSortColumn::smartPlaylist) + 1);

constexpr std::string_view albumTitle = "ifnull(track.album_sort_title, track.album_title)";
constexpr std::string_view discNumber = "track.disc_number";
constexpr std::string_view trackNumber = "track.track_number";
constexpr std::string_view title = "ifnull(track.sort_title, track.title)";
constexpr std::string_view file = "track.url";

// The album artist of a compilation track, the track artist of any other: a compilation's tracks stay
// together under its album artist.
std::string compilationArtist(bool qualified) {
    // Only the WHEN column depends on qualified; the THEN and ELSE columns always go through
    // track.
    std::string expression = "CASE\n         WHEN ";
    expression += qualified ? "track.part_of_compilation" : "part_of_compilation";
    expression += "\n         THEN ifnull(track.album_artist_sort_name, track.album_artist_name)"
                  "\n         ELSE ifnull(track.artist_sort_name, track.artist_name)"
                  "\n          END";
    return expression;
}

// Collects the terms of an order; the clause text is made from them.
class Clause {
public:
    Clause &term(std::string_view expression, std::string_view direction, bool nullsLast = true) {
        // Only the exact text "DESC" makes a term descending; any other text makes it ascending.
        terms_.push_back({std::string(expression), direction == "DESC", nullsLast});
        return *this;
    }

    // Ascending, missing values last.
    Clause &secondary(std::initializer_list<std::string_view> expressions) {
        for (std::string_view expression : expressions) {
            term(expression, "ASC");
        }
        return *this;
    }

    // A file is never missing, and two tracks never share one: the last key makes the order total.
    std::vector<LXTrackSortOrder::Term> byFile(std::string_view direction = "ASC") {
        // Moving terms_ out leaves this Clause spent, so each Clause is made, filled and taken in
        // one expression.
        term(file, direction, false);
        return std::move(terms_);
    }

    std::vector<LXTrackSortOrder::Term> take() { return std::move(terms_); }

private:
    std::vector<LXTrackSortOrder::Term> terms_;
};

} // namespace

std::string_view LXTrackSortColumnRawValue(LXTrackSortColumn column) noexcept {
    return rawValues[static_cast<std::size_t>(column)];
}

std::optional<LXTrackSortColumn> LXTrackSortColumnFromRawValue(std::string_view rawValue) noexcept {
    // The search is linear and needs an exact, case-sensitive match. "rating" gives the column of
    // value 15, and an unknown name gives nothing.
    for (std::size_t index = 0; index < rawValues.size(); ++index) {
        if (rawValues[index] == rawValue) {
            return static_cast<LXTrackSortColumn>(index);
        }
    }
    return std::nullopt;
}

std::vector<LXTrackSortOrder::Term> LXTrackSortOrder::terms() const {
    // Only first terms use this direction. The title order's file term uses it too.
    const std::string_view direction = ascending ? "ASC" : "DESC";
    // artist tests the unqualified part_of_compilation column, while qualifiedArtist tests it
    // through track.
    const std::string artist = compilationArtist(false);
    const std::string qualifiedArtist = compilationArtist(true);

    // A value column (beats per minute, play count, ...) then album, artist, disc, number and title.
    const auto standard = [&](std::string_view firstKey) {
        return Clause()
            .term(firstKey, direction)
            .secondary({albumTitle, qualifiedArtist, discNumber, trackNumber, title})
            .byFile();
    };

    switch (sortColumn) {
    case LXTrackSortColumn::title:
        // The only clause whose file order follows the chosen direction.
        return Clause()
            .term(title, direction)
            .secondary({albumTitle, artist, discNumber, trackNumber})
            .byFile(direction);
    case LXTrackSortColumn::track:
        // Track and disc orders break ties by album, artist, the other number and title, in that
        // order.
        return Clause().term(trackNumber, direction).secondary({albumTitle, artist, discNumber, title}).byFile();
    case LXTrackSortColumn::disc:
        return Clause().term(discNumber, direction).secondary({albumTitle, artist, trackNumber, title}).byFile();
    case LXTrackSortColumn::artist:
        return Clause()
            .term("ifnull(artist_sort_name, track.artist_name)", direction)
            .secondary({albumTitle, discNumber, trackNumber, title})
            .byFile();
    case LXTrackSortColumn::albumArtist:
        return Clause()
            .term("ifnull(track.album_artist_sort_name, track.album_artist_name)", direction)
            .secondary({albumTitle, discNumber, trackNumber, title})
            .byFile();
    case LXTrackSortColumn::album:
        return Clause()
            .term(albumTitle, direction)
            .secondary({qualifiedArtist, discNumber, trackNumber, title})
            .byFile();
    case LXTrackSortColumn::composer: return standard("ifnull(track.composer_sort_name, track.composer_name)");
    case LXTrackSortColumn::genre: return standard("ifnull(track.genre_sort_name, track.genre_name)");
    case LXTrackSortColumn::bpm: return standard("track.beats_per_minute");
    case LXTrackSortColumn::duration: return standard("track.duration");
    case LXTrackSortColumn::formatName: return standard("track.format_name");
    case LXTrackSortColumn::channelCount: return standard("track.channel_count");
    case LXTrackSortColumn::bitDepth: return standard("track.bit_depth");
    case LXTrackSortColumn::sampleRate: return standard("track.sample_rate");
    case LXTrackSortColumn::bitrate: return standard("track.bitrate");
    case LXTrackSortColumn::rating: return standard("track.rating");
    case LXTrackSortColumn::dateAdded: return standard("track.date_added");
    case LXTrackSortColumn::firstPlayed: return standard("track.first_played");
    case LXTrackSortColumn::lastPlayed: return standard("track.last_played");
    case LXTrackSortColumn::playCount: return standard("track.play_count");
    case LXTrackSortColumn::lastSkipped: return standard("track.last_skipped");
    case LXTrackSortColumn::skipCount: return standard("track.skip_count");
    case LXTrackSortColumn::playlist:
        // Entries are stored in list order, so their rowids give it; a rowid is never missing.
        return Clause().term("playlist_entry.id", direction, false).take();
    // The smart playlist order works like the playlist order: neither adds secondary terms or the
    // file.
    case LXTrackSortColumn::smartPlaylist: return Clause().term("smart_playlist_entry.id", direction, false).take();
    }
    // An enumerator that no case names gives no terms, and orderByClause then gives an empty
    // string.
    return {};
}

// Every term after the first starts a new line below the first.
std::string LXTrackSortOrder::orderByClause() const {
    // For the ascending track order, the text starts with "ORDER BY track.track_number ASC NULLS
    // LAST,". It ends with "track.url ASC" and no NULLS LAST, because byFile marks the file term
    // as not nulls-last.
    std::string text;
    for (const Term &term : terms()) {
        text += text.empty() ? "ORDER BY " : ",\n         ";
        text += term.expression;
        text += term.descending ? " DESC" : " ASC";
        if (term.nullsLast) {
            text += " NULLS LAST";
        }
    }
    return text;
}
