/*
 * Unit tests of the album detail's parts: the row content function for a track summary, the track
 * item that applies it, the summary line text, and the database functions that build sections,
 * totals and type-select matches. The content and item tests need no library. The sections fixture
 * adds tracks, makes the library, prepares its own statement keys and runs each query on the
 * library's database through onLibrary. Tables of cases pair each input with the text expected.
 */
#include "ui/albums/LXAlbumDetailViewControllerSections.h"
#include "ui/albums/LXAlbumTrackItem.h"

#include "tests/ui/albums/LXAlbumDetailFixture.h"

#include "platform/appkit/Font.h"
#include "platform/log/Logger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using State = KMRAudioPlayerPlaybackState;

LXTrackSummary summary(std::optional<std::string> title, std::optional<std::int64_t> number,
                       std::optional<double> duration, const std::string &path = "/music/Song One.flac") {
    // The file url comes from the path; the default path's last component is what an untitled row
    // shows as its placeholder.
    return {foundation::URL::fileURL(path), std::move(title), number, duration};
}

TEST(LXAlbumTrackItemContent, ShowsTheRoundedDurationTheNumberAndTheTitle) {
    struct Case {
        std::optional<double> duration;
        std::string shown;
    };
    // Durations round to the nearest second, halves up here: 61.5 s gives 62 s, shown 1:02; 0.5
    // gives 0:01 and 0.4 gives 0:00. Missing, infinite and NaN durations all show nothing.
    const std::vector<Case> cases = {{61.5, "1:02"},     {59.4, "0:59"},
                                     {0.4, "0:00"},      {0.5, "0:01"},
                                     {std::nullopt, ""}, {std::numeric_limits<double>::infinity(), ""},
                                     {std::nan(""), ""}};
    for (const Case &c : cases) {
        const LXAlbumTrackItemContent content =
            LXAlbumTrackItemContentFor(summary("Title", 7, c.duration), false, State::playing);
        // -1 in the failure message stands for a missing duration.
        EXPECT_EQ(content.duration, c.shown) << (c.duration ? *c.duration : -1);
        EXPECT_EQ(content.number, "7");
        EXPECT_FALSE(content.numberIsGlyph);
        EXPECT_EQ(content.title, "Title");
        EXPECT_EQ(content.titlePlaceholder, "");
    }
}

TEST(LXAlbumTrackItemContent, PlaceholdersForAMissingTitleOrSummary) {
    const LXAlbumTrackItemContent untitled =
        LXAlbumTrackItemContentFor(summary(std::nullopt, std::nullopt, std::nullopt), false, State::stopped);
    EXPECT_EQ(untitled.title, "");
    // With no title, the title text is empty and the file name, extension kept, becomes the
    // placeholder.
    EXPECT_EQ(untitled.titlePlaceholder, "Song One.flac");
    EXPECT_EQ(untitled.number, "");

    // With no summary at all, every text is empty and the placeholder is "Unknown Track".
    const LXAlbumTrackItemContent none = LXAlbumTrackItemContentFor(std::nullopt, false, State::stopped);
    EXPECT_EQ(none, (LXAlbumTrackItemContent{false, "", "", "Unknown Track", ""}));
}

TEST(LXAlbumTrackItemContent, TheNowPlayingTrackShowsTheGlyphOfTheStateAndItsNumberWhenStopped) {
    struct Case {
        bool nowPlaying;
        State state;
        bool glyph;
        std::string number;
    };
    // Only a now-playing track that is playing or paused shows a glyph; stopped, it shows its
    // number 3, like any track that is not now playing.
    const std::vector<Case> cases = {
        {true, State::paused, true, LXAlbumTrackPausedGlyph},
        {true, State::playing, true, LXAlbumTrackPlayingGlyph},
        {true, State::stopped, false, "3"},
        {false, State::paused, false, "3"},
        {false, State::playing, false, "3"},
    };
    for (const Case &c : cases) {
        const LXAlbumTrackItemContent content =
            LXAlbumTrackItemContentFor(summary("Title", 3, 10.0), c.nowPlaying, c.state);
        EXPECT_EQ(content.numberIsGlyph, c.glyph) << static_cast<int>(c.state) << c.nowPlaying;
        EXPECT_EQ(content.number, c.number) << static_cast<int>(c.state) << c.nowPlaying;
    }
    // The glyph constants are pinned to their exact bytes, so any change to them fails here.
    EXPECT_EQ(std::string(LXAlbumTrackPausedGlyph), "\xEF\x80\xA6");
    EXPECT_EQ(std::string(LXAlbumTrackPlayingGlyph), "\xEF\x80\xA8");
}

TEST(LXAlbumTrackItem, AReusedItemShowsItsOwnTrack) {
    const auto item = std::make_shared<LXAlbumTrackItem>();
    // Configured first as the playing track, so the number field holds the glyph in its glyph
    // font.
    item->configure(summary("Playing", 1, 100.0), true, State::playing);
    EXPECT_EQ(item->trackTextField()->stringValue(), LXAlbumTrackPlayingGlyph);
    // The font check runs only where that font is installed.
    if (appkit::Font::named("FontAwesome", appkit::Font::systemFontSize())) {
        EXPECT_EQ(item->trackTextField()->textFont()->familyName(), "FontAwesome");
    }

    // Stopped: the row shows its own track, as one not now playing.
    item->configure(summary("Other", 9, 61.5), true, State::stopped);
    EXPECT_EQ(item->trackTextField()->stringValue(), "9");
    // Reconfiguring must restore the system font, or a reused row would show its number in the
    // glyph font.
    EXPECT_EQ(item->trackTextField()->textFont(), appkit::Font::systemFont(appkit::Font::systemFontSize()));
    EXPECT_EQ(item->textField()->stringValue(), "Other");
    EXPECT_EQ(item->durationTextField()->stringValue(), "1:02");

    // No summary clears every field, leaving only the placeholder.
    item->configure(std::nullopt, false, State::stopped);
    EXPECT_EQ(item->trackTextField()->stringValue(), "");
    EXPECT_EQ(item->textField()->stringValue(), "");
    EXPECT_EQ(item->textField()->placeholderString(), "Unknown Track");
    EXPECT_EQ(item->durationTextField()->stringValue(), "");
}

TEST(LXAlbumTrackItem, DimsTheNumberAndDurationUnlessEmphasised) {
    const auto item = std::make_shared<LXAlbumTrackItem>();
    item->configure(summary("Title", 1, 1.0), false, State::stopped);
    item->setSelected(true);
    // A selected item outside a focused collection view is not emphasised.
    EXPECT_EQ(item->trackTextField()->textColor(), appkit::Color::secondaryLabelColor());
    // Both number and duration keep the secondary colour while the item is selected but not
    // emphasised.
    EXPECT_EQ(item->durationTextField()->textColor(), appkit::Color::secondaryLabelColor());
}

TEST(LXAlbumDetailSummaryLine, CountsAlbumsTracksAndTheDuration) {
    struct Case {
        LXAlbumDetailTotals totals;
        std::string line;
    };
    // 200 s reads 3 minutes, 20 seconds; 3725 s is 1 hour, 2 minutes, 5 seconds but only hours and
    // minutes show. A missing duration drops the third part, and each count picks singular or
    // plural.
    const std::vector<Case> cases = {
        {{1, 1, 200.0}, "1 album  |  1 track  |  3 minutes, 20 seconds"},
        {{2, 0, std::nullopt}, "2 albums  |  0 tracks"},
        {{2, 5, std::nullopt}, "2 albums  |  5 tracks"},
        {{3, 2, 3725.0}, "3 albums  |  2 tracks  |  1 hour, 2 minutes"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(albumDetailSummaryLine(c.totals), c.line);
    }
}

class AlbumDetailSectionsTest : public AlbumDetailTest {
protected:
    // Filled by prepare(); build and typeSelect depend on it, so prepare must run first, as the
    // unprepared-statements test shows.
    LXAlbumDetailStatementKeys keys;

    void prepare() {
        onLibrary(*library, [&](vantordb::Database &db) { prepareAlbumDetailStatements(db, keys); });
    }

    LXAlbumDetailSnapshot build(const std::vector<std::int64_t> &albums) {
        return onLibrary(*library, [&](vantordb::Database &db) {
            // The library's own statement keys are passed along with the fixture's prepared ones.
            return buildAlbumDetailSnapshot(db, library->selectTracksOnAlbumsSQLKey,
                                            library->selectArtworkThumbnailsForAlbumIDSQLKey, keys, albums);
        });
    }

    LXAlbumDetailTotals totals(const std::vector<std::int64_t> &albums) {
        return onLibrary(*library, [&](vantordb::Database &db) { return albumDetailTotals(db, albums); });
    }

    std::optional<std::int64_t> typeSelect(const std::vector<std::int64_t> &albums, const std::string &text) {
        return onLibrary(*library,
                         [&](vantordb::Database &db) { return albumDetailTypeSelect(db, keys, albums, text); });
    }
};

TEST_F(AlbumDetailSectionsTest, SectionsFollowTheGivenAlbumsWithTracksInDisplayOrder) {
    // Inserted out of order: discs, numbers, sort titles and urls decide, missing ones last.
    const std::int64_t noDisc = add({"A", "No disc", std::nullopt, 1, 10.0, "file:///a/1.wav"});
    const std::int64_t d2n1 = add({"A", "Two one", 2, 1, 10.0, "file:///a/2.wav"});
    const std::int64_t d1noNumber = add({"A", "One none", 1, std::nullopt, 10.0, "file:///a/3.wav"});
    const std::int64_t d1n2 = add({"A", "One two", 1, 2, std::nullopt, "file:///a/4.wav"});
    const std::int64_t d1n1b = add({"A", "b", 1, 1, 10.0, "file:///a/5.wav"});
    const std::int64_t d1n1a = add({"A", "a", 1, 1, 10.0, "file:///a/6.wav"});
    const std::int64_t d1n1untitled2 = add({"A", std::nullopt, 1, 1, 10.0, "file:///a/8.wav"});
    const std::int64_t d1n1untitled1 = add({"A", std::nullopt, 1, 1, 10.0, "file:///a/7.wav"});
    const std::int64_t b1 =
        add({"B", "B one", std::nullopt, std::nullopt, std::nullopt, "file:///b/1.wav", std::nullopt});
    const std::int64_t albumA = albumOf(noDisc);
    const std::int64_t albumB = albumOf(b1);
    makeLibrary();
    prepare();

    // 999999 names no album and adds no section; sections follow the given order, so B comes
    // before A.
    const LXAlbumDetailSnapshot snapshot = build({albumB, albumA, 999999});
    ASSERT_EQ(snapshot.numberOfSections(), 2);
    const std::vector<LXAlbumDetailSection> sections = snapshot.sectionIdentifiers();
    EXPECT_EQ(sections[0].album, albumB);
    EXPECT_EQ(sections[1].album, albumA);
    EXPECT_EQ(snapshot.itemIdentifiers(sections[0]), std::vector<std::int64_t>{b1});
    // Disc 1 number 1 comes first: titles a and b, then the two untitled tracks by url, 7.wav
    // before 8.wav although they were inserted the other way round. Then come disc 1 number 2,
    // disc 1 with no number, disc 2, and last the track with no disc.
    EXPECT_EQ(snapshot.itemIdentifiers(sections[1]),
              (std::vector<std::int64_t>{d1n1a, d1n1b, d1n1untitled1, d1n1untitled2, d1n2, d1noNumber, d2n1, noDisc}));

    const LXArtistAlbumSummary &a = sections[1].summary;
    EXPECT_EQ(a.albumTitle, "A");
    EXPECT_EQ(a.artistName, "Artist");
    // Seven tracks of 10 s each; d1n2 has no duration and adds nothing, giving 70.
    EXPECT_EQ(a.duration, 70.0);
    EXPECT_EQ(a.totalDiscs, 2);
    EXPECT_EQ(a.totalTracks, 8);
    const LXArtistAlbumSummary &b = sections[0].summary;
    EXPECT_EQ(b.albumTitle, "B");
    // The album's artist row has an empty name: shown empty.
    EXPECT_EQ(b.artistName, "");
    EXPECT_EQ(b.duration, std::nullopt);
    // B has no disc numbers, so its disc count is 0, and no durations, so its duration is missing
    // rather than 0.
    EXPECT_EQ(b.totalDiscs, 0);
    EXPECT_EQ(b.totalTracks, 1);

    EXPECT_EQ(build({}).numberOfSections(), 0);
    // Reversing the given albums reverses the sections.
    EXPECT_EQ(build({albumA, albumB}).sectionIdentifiers().front().album, albumA);
}

TEST_F(AlbumDetailSectionsTest, AnAlbumWithoutFilteredTracksHasNoSectionButCountsInTheSummaryLine) {
    const std::int64_t a1 = add({"A", "Keep", 1, 1, 200.0});
    const std::int64_t b1 = add({"B", "Hidden", 1, 1, 50.0});
    const std::int64_t albumA = albumOf(a1);
    const std::int64_t albumB = albumOf(b1);
    makeLibrary();
    prepare();
    library->setFilter("Keep");
    // Settling applies the filter before the build reads tracks.
    settle(*library);

    const LXAlbumDetailSnapshot snapshot = build({albumA, albumB});
    ASSERT_EQ(snapshot.numberOfSections(), 1);
    EXPECT_EQ(snapshot.sectionIdentifiers().front().album, albumA);
    // Both given albums count, but only the track shown under the filter counts, with its
    // duration: 2 albums, 1 track, 200 s.
    EXPECT_EQ(totals({albumA, albumB}), (LXAlbumDetailTotals{2, 1, 200.0}));
    EXPECT_EQ(albumDetailSummaryLine(totals({albumA})), "1 album  |  1 track  |  3 minutes, 20 seconds");
    // albumB has no track shown under the filter and albumB + 1000 names no album, yet the line
    // counts two albums.
    EXPECT_EQ(albumDetailSummaryLine(totals({albumB, albumB + 1000})), "2 albums  |  0 tracks");
    EXPECT_EQ(totals({}), (LXAlbumDetailTotals{0, 0, std::nullopt}));
}

TEST_F(AlbumDetailSectionsTest, TypeSelectMatchesTitlePrefixesLiterally) {
    const std::int64_t fifty = add({"A", "50% Off", 1, 1});
    const std::int64_t five = add({"A", "500 Miles", 1, 2});
    const std::int64_t the = add({"A", "THE End", 1, 3});
    add({"B", "The Other Album", 1, 1});
    const std::int64_t albumA = albumOf(fifty);
    makeLibrary();
    prepare();

    // % and _ match only themselves: "5_0" finds nothing, though as a wildcard pattern it would
    // match "500 Miles".
    EXPECT_EQ(typeSelect({albumA}, "50%"), fifty);
    EXPECT_EQ(typeSelect({albumA}, "500"), five);
    EXPECT_EQ(typeSelect({albumA}, "5_0"), std::nullopt);
    // Case is ignored, so "the" matches "THE End", while the title in album B is outside the
    // albums searched.
    EXPECT_EQ(typeSelect({albumA}, "the"), the);
    EXPECT_EQ(typeSelect({albumA}, "xyz"), std::nullopt);
    EXPECT_EQ(typeSelect({}, "the"), std::nullopt);
}

TEST_F(AlbumDetailSectionsTest, UnpreparedStatementsFailTheBuildAndTypeSelectLogs) {
    add({"A", "Title", 1, 1});
    makeLibrary();
    // The single track added has id 1 here.
    const std::int64_t album = albumOf(1);
    // Without prepare() the keys are unset: the build throws, while type select returns nothing
    // and logs the error.
    EXPECT_ANY_THROW(build({album}));
    oslog::CaptureSink log;
    EXPECT_EQ(typeSelect({album}, "T"), std::nullopt);
    EXPECT_TRUE(log.contains(oslog::Level::error, "Error selecting row for type select: "));
}

} // namespace
