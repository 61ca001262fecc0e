/*
 * Checks how stored ReplayGain values and the user's settings become a linear gain factor, and
 * that those values are read back per track from the library database. The first test runs a table
 * of cases through the gain function. The second writes three of the four columns on a fixture
 * track, then reads that track and an id that has no row.
 */
#include "playback/LXReplayGain.h"

#include "tests/library/window/WindowFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// These short aliases keep each case on one line. The settings braces hold, in order: enabled,
// preamplification in dB, preferred gain and clipping prevention.
constexpr auto reduce = LXReplayGainClippingPrevention::reduceGain;
constexpr auto limit = LXReplayGainClippingPrevention::hardLimit;
constexpr auto track = LXReplayGainPreferredGain::track;
constexpr auto album = LXReplayGainPreferredGain::album;

TEST(ReplayGainTest, GainFromStoredValuesAndSettings) {
    struct Case {
        std::string name;
        LXReplayGainValues values;
        LXReplayGainSettings settings;
        float gain;
    };
    // The stored 3 dB plus 6 dB of preamplification gives 10^(9/20) ≈ 2.818, the expected result
    // wherever nothing reduces the gain.
    const float nineDB = std::pow(10.0f, 9.0f / 20.0f);
    // The values braces are track gain, track peak, album gain and album peak, and {} leaves one
    // absent. In "reduced to the peak", 9 dB gives 2.818; times the 0.5 peak that is 1.41, at
    // least one, so the gain drops to 1/0.5 = 2.0. In the raised case, 1 dB gives 1.122; times
    // 0.89 that is about 0.9986, below one, so the gain stays.
    const std::vector<Case> cases{
        {"off", {-8.5f, 0.5f, -3.0f, 0.5f}, {false, 6.0f, track, reduce}, 1.0f},
        {"preamplification cancels the gain", {-6.0f, {}, {}, {}}, {true, 6.0f, track, reduce}, 1.0f},
        {"-2.5 dB", {-8.5f, {}, {}, {}}, {true, 6.0f, track, reduce}, 0.74989421f},
        {"reduced to the peak", {3.0f, 0.5f, {}, {}}, {true, 6.0f, track, reduce}, 2.0f},
        {"hard limit keeps the gain", {3.0f, 0.5f, {}, {}}, {true, 6.0f, track, limit}, nineDB},
        {"no peak keeps the gain", {3.0f, {}, {}, {}}, {true, 6.0f, track, reduce}, nineDB},
        {"nothing stored ignores the preamplification", {}, {true, 6.0f, track, reduce}, 1.0f},
        {"album preferred falls back to the track", {3.0f, 0.5f, {}, {}}, {true, 6.0f, album, reduce}, 2.0f},
        {"track preferred falls back to the album", {{}, {}, -6.0f, {}}, {true, 0.0f, track, reduce}, 0.50118723f},
        {"album preferred", {0.0f, {}, -6.0f, {}}, {true, 0.0f, album, reduce}, 0.50118723f},
        // The peak goes with the gain chosen: the album's, absent here, not the track's.
        {"the chosen gain's peak", {3.0f, 0.5f, 3.0f, {}}, {true, 6.0f, album, reduce}, nineDB},
        // A product of exactly 1.0 is reduced (to the same gain); a negative peak counts by its size.
        {"product of one", {0.0f, 1.0f, {}, {}}, {true, 0.0f, track, reduce}, 1.0f},
        {"negative peak", {3.0f, -0.5f, {}, {}}, {true, 6.0f, track, reduce}, 2.0f},
        {"product just below one", {0.0f, 0.999f, {}, {}}, {true, 0.0f, track, reduce}, 1.0f},
        {"product just below one, raised", {1.0f, 0.89f, {}, {}}, {true, 0.0f, track, reduce}, 1.1220185f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The 1e-5 tolerance absorbs float rounding in the dB-to-linear conversion.
        EXPECT_NEAR(LXReplayGainLinearGain(c.values, c.settings), c.gain, 1e-5f);
    }
}

class ReplayGainReadTest : public WindowLibraryTest {};

TEST_F(ReplayGainReadTest, ReadsTheFourColumnsOfTheTrackAndNothingForAnotherTrack) {
    const std::int64_t id = addTrack({.url = "file:///t"});
    write([&](vantordb::Database &db) {
        db.execute("UPDATE track SET replay_gain_track_gain = -8.5, replay_gain_album_gain = 1.25, "
                   "replay_gain_album_peak = 0.75 WHERE id = ?1;",
                   {vantordb::DatabaseValue(id)});
    });
    const LXReplayGainValues values = sync([&](vantordb::Database &db) { return LXReplayGainValues::read(id, db); });
    EXPECT_EQ(values.trackGain, -8.5f);
    // The track peak column was never set, so it reads back as absent rather than as zero.
    EXPECT_EQ(values.trackPeak, std::nullopt);
    EXPECT_EQ(values.albumGain, 1.25f);
    EXPECT_EQ(values.albumPeak, 0.75f);
    // No track has id + 1, so every field comes back empty.
    const LXReplayGainValues none = sync([&](vantordb::Database &db) { return LXReplayGainValues::read(id + 1, db); });
    EXPECT_FALSE(none.trackGain || none.trackPeak || none.albumGain || none.albumPeak);
}

} // namespace
