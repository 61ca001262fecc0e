/*
 * Checks the artist browser's text helpers against tables of cases. It covers the first grapheme
 * cluster of a string, the number or state glyph of a track row, the title placeholder, the
 * duration text, and the summary lines of the album header and artist detail. Each row pairs its
 * inputs with the exact expected string. The loops stream the input, so a failure shows which row
 * it came from.
 */
#include "ui/artists-playlists/LXArtistBrowserTexts.h"
#include "ui/artists-playlists/LXFirstCharacter.h"

#include "engine/player/KMRPlaybackValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using State = KMRAudioPlayerPlaybackState;

namespace {

LXTrackSummary summary(std::optional<std::string> title, std::optional<std::int64_t> number,
                       std::optional<double> duration) {
    // All summaries share this file URL; its last path component is the placeholder expected when
    // the title is missing.
    return {foundation::URL::fileURL("/music/Some Song.flac"), std::move(title), number, duration};
}

} // namespace

// An empty string gives nullopt rather than an empty string. Each other case expects its whole
// first cluster, which may span several bytes or code points.
TEST(LXFirstCharacterTest, IsTheWholeFirstGraphemeCluster) {
    const struct {
        std::string text;
        std::optional<std::string> first;
    } cases[] = {
        {"", std::nullopt},
        {"\r", "\r"},
        {" x", " "},
        {"abc", "a"},
        // e with a combining acute accent, then more.
        {"e\xCC\x81tude", "e\xCC\x81"},
        // The flag of Canada: two regional indicators.
        {"\xF0\x9F\x87\xA8\xF0\x9F\x87\xA6!", "\xF0\x9F\x87\xA8\xF0\x9F\x87\xA6"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9"},
    };
    for (const auto &[text, first] : cases)
        EXPECT_EQ(firstCharacter(text), first) << text;
}

// The glyph replaces the number only for the now-playing track while it is playing or paused. A
// stopped now-playing track shows its number, and a track without a number shows neither.
TEST(LXArtistTrackItemTextsTest, NumberShowsTheGlyphOnlyWhilePlayingOrPaused) {
    const LXTrackSummary numbered = summary("Song", 7, 60);
    const struct {
        std::optional<LXTrackSummary> summary;
        bool nowPlaying;
        State state;
        LXArtistTrackNumber shown;
    } cases[] = {
        {numbered, false, State::playing, {std::nullopt, 7}},
        {numbered, true, State::paused, {"\uF026", std::nullopt}},
        {numbered, true, State::playing, {"\uF028", std::nullopt}},
        // A reused item must not keep the number of the track it showed before.
        {numbered, true, State::stopped, {std::nullopt, 7}},
        {summary("Song", std::nullopt, 60), true, State::stopped, {std::nullopt, std::nullopt}},
        {std::nullopt, false, State::stopped, {std::nullopt, std::nullopt}},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(artistTrackNumber(testCase.summary, testCase.nowPlaying, testCase.state), testCase.shown)
            << testCase.nowPlaying << " " << static_cast<int>(testCase.state);
    }
}

TEST(LXArtistTrackItemTextsTest, TitlePlaceholderIsTheFileNameOrUnknownTrack) {
    // With no summary, the fixed "Unknown Track" is used. With a title present, there is no
    // placeholder at all.
    EXPECT_EQ(artistTrackTitlePlaceholder(std::nullopt), "Unknown Track");
    EXPECT_EQ(artistTrackTitlePlaceholder(summary(std::nullopt, 1, 1)), "Some Song.flac");
    EXPECT_EQ(artistTrackTitlePlaceholder(summary("Song", 1, 1)), std::nullopt);
}

// Durations round to the nearest second: 59.5 becomes 1:00, 59.4 becomes 0:59, and -0.4 becomes
// 0:00. Infinities, NaN and 1e300 give an empty string.
TEST(LXArtistTrackItemTextsTest, DurationIsRoundedAndEmptyWhenItCannotBeWritten) {
    const struct {
        std::optional<double> duration;
        std::string text;
    } cases[] = {
        {59.5, "1:00"},
        {59.4, "0:59"},
        {-0.4, "0:00"},
        {std::nullopt, ""},
        {std::numeric_limits<double>::infinity(), ""},
        {-std::numeric_limits<double>::infinity(), ""},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {1e300, ""},
    };
    for (const auto &[duration, text] : cases)
        EXPECT_EQ(artistTrackDurationText(summary("Song", 1, duration)), text) << duration.value_or(-1);
    EXPECT_EQ(artistTrackDurationText(std::nullopt), "");
}

// Discs are named only from two upward, so 0 or 1 disc leaves that part out. 7384 seconds = 2·3600
// + 3·60 + 4 reads "2 hours, 3 minutes", dropping the seconds. An infinite duration keeps the
// separator with an empty part after it.
TEST(LXArtistAlbumHeaderTextsTest, SummaryNamesDiscsFromTwoAndTheDurationWhenThereIsOne) {
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        std::int64_t tracks;
        std::int64_t discs;
        std::optional<double> duration;
        std::string text;
    } cases[] = {
        {1, 1, 185, "1 track  |  3 minutes, 5 seconds"},
        {24, 2, std::nullopt, "2 discs  |  24 tracks"},
        {0, 0, std::nullopt, "0 tracks"},
        {12, 1, std::nullopt, "12 tracks"},
        {30, 3, 7384, "3 discs  |  30 tracks  |  2 hours, 3 minutes"},
        {3, 0, infinity, "3 tracks  |  "},
        {3, 2, infinity, "2 discs  |  3 tracks  |  "},
    };
    for (const auto &[tracks, discs, duration, text] : cases)
        EXPECT_EQ(artistAlbumHeaderSummaryText(tracks, discs, duration), text);
}

// A count of one takes the singular word, as in 61 seconds = "1 minute, 1 second". 6720 seconds =
// 1·3600 + 52·60 reads "1 hour, 52 minutes".
TEST(LXArtistDetailTextsTest, SummaryLineCountsWithSingularWordsForOne) {
    const struct {
        std::size_t artists;
        std::int64_t albums;
        std::int64_t tracks;
        std::optional<double> duration;
        std::string text;
    } cases[] = {
        {1, 1, 1, 61, "1 artist  |  1 album  |  1 track  |  1 minute, 1 second"},
        {0, 0, 0, std::nullopt, "0 artists  |  0 albums  |  0 tracks"},
        {2, 3, 27, 6720, "2 artists  |  3 albums  |  27 tracks  |  1 hour, 52 minutes"},
        {2, 1, 2, std::numeric_limits<double>::infinity(), "2 artists  |  1 album  |  2 tracks  |  "},
    };
    for (const auto &[artists, albums, tracks, duration, text] : cases)
        EXPECT_EQ(artistDetailSummaryLine(artists, albums, tracks, duration), text);
}
