#pragma once

#include "engine/files/KMRAudioMetadata.h"
#include "engine/files/TagText.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The field table that Xiph comments and APE tags share (APE item keys are the Xiph field names),
// with the rules that turn a field's text into the model's value and back.
namespace kmr::tags {

// numberWithTotal: an integer that may carry its total ("TRACKNUMBER" 3/12).
enum class FieldKind { text, integer, numberWithTotal, compilation, decimal };

struct Field {
    const char *name;
    const char *key;
    FieldKind kind;
    // The other half of a number and its total ("TRACKNUMBER" and "TRACKTOTAL"): the two compare
    // together when a writer decides whether they changed.
    const char *pairedKey = nullptr;
    DecimalFormat format = DecimalFormat::peak;
};

// "ALBUM" to "GROUPING", then the five ReplayGain fields, in table order.
inline constexpr std::array<Field, 31> kFields = {{
    {"ALBUM", KMRAudioMetadataKeyAlbumTitle, FieldKind::text},
    {"ARTIST", KMRAudioMetadataKeyArtist, FieldKind::text},
    {"ALBUMARTIST", KMRAudioMetadataKeyAlbumArtist, FieldKind::text},
    {"COMPOSER", KMRAudioMetadataKeyComposer, FieldKind::text},
    {"GENRE", KMRAudioMetadataKeyGenre, FieldKind::text},
    {"DATE", KMRAudioMetadataKeyReleaseDate, FieldKind::text},
    {"DESCRIPTION", KMRAudioMetadataKeyComment, FieldKind::text},
    {"TITLE", KMRAudioMetadataKeyTitle, FieldKind::text},
    {"TRACKNUMBER", KMRAudioMetadataKeyTrackNumber, FieldKind::numberWithTotal, KMRAudioMetadataKeyTrackTotal},
    {"TRACKTOTAL", KMRAudioMetadataKeyTrackTotal, FieldKind::integer, KMRAudioMetadataKeyTrackNumber},
    {"COMPILATION", KMRAudioMetadataKeyCompilation, FieldKind::compilation},
    {"DISCNUMBER", KMRAudioMetadataKeyDiscNumber, FieldKind::numberWithTotal, KMRAudioMetadataKeyDiscTotal},
    {"DISCTOTAL", KMRAudioMetadataKeyDiscTotal, FieldKind::integer, KMRAudioMetadataKeyDiscNumber},
    {"LYRICS", KMRAudioMetadataKeyLyrics, FieldKind::text},
    {"BPM", KMRAudioMetadataKeyBPM, FieldKind::integer},
    {"RATING", KMRAudioMetadataKeyRating, FieldKind::integer},
    {"ISRC", KMRAudioMetadataKeyISRC, FieldKind::text},
    {"MCN", KMRAudioMetadataKeyMCN, FieldKind::text},
    {"MUSICBRAINZ_ALBUMID", KMRAudioMetadataKeyMusicBrainzReleaseID, FieldKind::text},
    {"MUSICBRAINZ_TRACKID", KMRAudioMetadataKeyMusicBrainzRecordingID, FieldKind::text},
    {"TITLESORT", KMRAudioMetadataKeyTitleSortOrder, FieldKind::text},
    {"ALBUMTITLESORT", KMRAudioMetadataKeyAlbumTitleSortOrder, FieldKind::text},
    {"ARTISTSORT", KMRAudioMetadataKeyArtistSortOrder, FieldKind::text},
    {"ALBUMARTISTSORT", KMRAudioMetadataKeyAlbumArtistSortOrder, FieldKind::text},
    {"COMPOSERSORT", KMRAudioMetadataKeyComposerSortOrder, FieldKind::text},
    {"GROUPING", KMRAudioMetadataKeyGrouping, FieldKind::text},
    {"REPLAYGAIN_REFERENCE_LOUDNESS", KMRAudioMetadataKeyReplayGainReferenceLoudness, FieldKind::decimal, nullptr,
     DecimalFormat::referenceLoudness},
    {"REPLAYGAIN_TRACK_GAIN", KMRAudioMetadataKeyReplayGainTrackGain, FieldKind::decimal, nullptr,
     DecimalFormat::signedGain},
    {"REPLAYGAIN_TRACK_PEAK", KMRAudioMetadataKeyReplayGainTrackPeak, FieldKind::decimal, nullptr, DecimalFormat::peak},
    {"REPLAYGAIN_ALBUM_GAIN", KMRAudioMetadataKeyReplayGainAlbumGain, FieldKind::decimal, nullptr,
     DecimalFormat::signedGain},
    {"REPLAYGAIN_ALBUM_PEAK", KMRAudioMetadataKeyReplayGainAlbumPeak, FieldKind::decimal, nullptr, DecimalFormat::peak},
}};
static_assert(kFields.back().name != nullptr, "every row of the table is filled in");
inline constexpr std::size_t kFirstReplayGainField = 26;

// The row of a field name, ignoring letter case; null for a name outside the table.
const Field *fieldNamed(std::string_view name);

// Sets the row's key from the field's text: text as it is; integers by the integer rule (0 when the
// text has none), except "TRACKNUMBER" and "DISCNUMBER", read as "number/total" where a part
// without a leading number sets nothing; "COMPILATION" by the boolean rule; the ReplayGain fields by
// the decimal rule (0 when the text has none).
void readField(KMRAudioMetadata &self, const Field &field, std::string_view text);

// Writes through set(name, text or nothing) the table rows "ALBUM" to "GROUPING", the entries of
// the model's additional metadata and the ReplayGain rows, in that order, leaving out every row
// (or number and total) and every additional entry whose value the tag's own reading already has.
// A ReplayGain row that an additional entry of its name overwrote is written all the same.
void writeFields(const KMRAudioMetadata &reading, const KMRAudioMetadata &model,
                 const std::function<void(const std::string &name, const std::optional<std::string> &text)> &set);

} // namespace kmr::tags
