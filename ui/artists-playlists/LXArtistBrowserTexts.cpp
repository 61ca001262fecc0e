/*
 * Builds the artist browser's display strings from track summaries and counts. Unit words and
 * format strings are looked up in the bundle's localizations, and durations are written by the
 * shared formatters. unitWord picks the singular only for a count of exactly 1, so 0 tracks reads
 * "0 tracks". The album header and the summary line each pick a format string by whether a
 * duration is present, and the header also by whether there are two discs or more. Every count is
 * passed as long to match %ld.
 */
#include "ui/artists-playlists/LXArtistBrowserTexts.h"

#include "app/LXFormatters.h"

#include "engine/player/KMRPlaybackValues.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <cmath>

namespace {

using foundation::Bundle;

// One of the unit words, localized.
std::string unitWord(std::int64_t count, const char *singular, const char *plural) {
    return Bundle::localizedString(count == 1 ? singular : plural);
}

// Formatters answer nothing for what they cannot write; the fields then show "".
std::string totalDurationText(double duration) {
    return sharedDurationComponentsFormatter().stringFromTimeInterval(duration).value_or("");
}

} // namespace

LXArtistTrackNumber artistTrackNumber(const std::optional<LXTrackSummary> &summary, bool isNowPlaying,
                                      KMRAudioPlayerPlaybackState state) {
    // The glyph checks come before any look at the summary, so the now-playing row shows its glyph
    // even while its summary is still unloaded.
    if (isNowPlaying && state == KMRAudioPlayerPlaybackState::paused)
        return {"\uF026", std::nullopt};
    if (isNowPlaying && state == KMRAudioPlayerPlaybackState::playing)
        return {"\uF028", std::nullopt};
    // With no summary loaded, or no number in it, both members are unset.
    return {std::nullopt, summary ? summary->number : std::nullopt};
}

std::optional<std::string> artistTrackTitlePlaceholder(const std::optional<LXTrackSummary> &summary) {
    // An unloaded summary and a loaded one without a title are told apart: the first gets the
    // localized "Unknown Track", the second its file's last path component.
    if (!summary)
        return Bundle::localizedString("Unknown Track");
    if (summary->title)
        return std::nullopt;
    return summary->url.lastPathComponent();
}

std::string artistTrackDurationText(const std::optional<LXTrackSummary> &summary) {
    // A missing summary or a missing duration gives "", the same text as a duration the formatter
    // rejects.
    if (!summary || !summary->duration)
        return "";
    // Rounded as a double: a cast to an integer of an infinite or huge duration is undefined.
    return sharedAudioDurationFormatter().stringFromTimeInterval(std::round(*summary->duration)).value_or("");
}

std::string artistAlbumHeaderSummaryText(std::int64_t totalTracks, std::int64_t totalDiscs,
                                         std::optional<double> duration) {
    // Only the track word follows the count. The disc word is always the plural "discs", because
    // the disc branches are taken only for 2 or more.
    const std::string tracks = unitWord(totalTracks, "track", "tracks");
    const long trackCount = static_cast<long>(totalTracks);
    const long discCount = static_cast<long>(totalDiscs);
    if (duration) {
        const std::string durationText = totalDurationText(*duration);
        // At 0 or 1 disc the disc part is left out. For example, 12 tracks on 1 disc with a
        // duration give "12 tracks  |  <duration>", and on 2 discs give "2 discs  |  12 tracks  |
        // <duration>".
        if (totalDiscs < 2)
            return foundation::stringWithFormat(Bundle::localizedString("%ld %@  |  %@"), trackCount, tracks,
                                                durationText);
        return foundation::stringWithFormat(Bundle::localizedString("%ld %@  |  %ld %@  |  %@"), discCount,
                                            Bundle::localizedString("discs"), trackCount, tracks, durationText);
    }
    // Without a duration the same two shapes are used with the duration part dropped entirely, not
    // left as an empty field.
    if (totalDiscs < 2)
        return foundation::stringWithFormat(Bundle::localizedString("%ld %@"), trackCount, tracks);
    return foundation::stringWithFormat(Bundle::localizedString("%ld %@  |  %ld %@"), discCount,
                                        Bundle::localizedString("discs"), trackCount, tracks);
}

std::string artistDetailSummaryLine(std::size_t artists, std::int64_t albums, std::int64_t tracks,
                                    std::optional<double> duration) {
    // The size_t artist count is converted so that unitWord's test of 1 applies to it as it does
    // to albums and tracks.
    const auto artistCount = static_cast<std::int64_t>(artists);
    const std::string artistWord = unitWord(artistCount, "artist", "artists");
    const std::string albumWord = unitWord(albums, "album", "albums");
    const std::string trackWord = unitWord(tracks, "track", "tracks");
    // A missing duration selects the three-part format. When a duration is present, the fourth
    // part is the formatter's text, which may be "".
    if (!duration)
        return foundation::stringWithFormat(Bundle::localizedString("%ld %@  |  %ld %@  |  %ld %@"),
                                            static_cast<long>(artistCount), artistWord, static_cast<long>(albums),
                                            albumWord, static_cast<long>(tracks), trackWord);
    return foundation::stringWithFormat(Bundle::localizedString("%ld %@  |  %ld %@  |  %ld %@  |  %@"),
                                        static_cast<long>(artistCount), artistWord, static_cast<long>(albums),
                                        albumWord, static_cast<long>(tracks), trackWord, totalDurationText(*duration));
}
