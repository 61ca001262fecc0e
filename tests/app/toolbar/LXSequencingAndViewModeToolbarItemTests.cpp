/*
 * Checks the library window's two segmented toolbar controls. The sequencing control's shuffle and
 * repeat segments follow the player controller, and the view-mode control's four segments switch
 * the library content. Each test reads a segment back as a Segment of selection, symbol name and
 * tool tip, so expectations compare what the user would see. Clicks are real mouse events on the
 * segment buttons; where a test sets controller state directly, validateToolbar has to run before
 * the segments show it.
 */
#include "app/LXLibraryViewModeToolbarItem.h"
#include "app/LXTrackSequencingControlsToolbarItem.h"

#include "playback/LXPlayerController.h"

#include "platform/appkit/Menu.h"
#include "platform/appkit/MenuItem.h"
#include "platform/appkit/SegmentedControl.h"
#include "platform/appkit/SymbolImages.h"

#include "tests/app/toolbar/ToolbarFixture.h"

#include <QToolButton>

namespace toolbar_tests {
namespace {

// Builds the system symbol image the items are expected to show, so segment images can be compared
// by equality; value() assumes the symbol exists.
appkit::Image largeSymbol(const std::string &name) {
    return appkit::SymbolImages::systemSymbol(name, 13, appkit::SymbolScale::large).value();
}

// A segment as the tests compare it; the defaulted equality lets EXPECT_EQ check all three fields
// at once.
struct Segment {
    bool selected;
    std::string image;
    std::string toolTip;
    friend bool operator==(const Segment &, const Segment &) = default;
};

// GoogleTest finds this through argument-dependent lookup, so a failed comparison prints the
// segment readably instead of as raw bytes.
void PrintTo(const Segment &segment, std::ostream *os) {
    *os << (segment.selected ? "selected, " : "not selected, ") << segment.image << ", \"" << segment.toolTip << "\"";
}

class SequencingAndViewMode : public ToolbarTest {
protected:
    appkit::SegmentedControl *sequencing() const { return item<LXTrackSequencingControlsToolbarItem>()->control(); }
    appkit::SegmentedControl *viewMode() const { return item<LXLibraryViewModeToolbarItem>()->control(); }

    // A segment as the user sees it; the image by the name of the large symbol it shows.
    static Segment segment(const appkit::SegmentedControl *control, int index, std::vector<std::string> names) {
        // Stays "<other>" when the image matches none of the given names; if more than one
        // matched, the last in the list would win.
        std::string image = "<other>";
        for (const std::string &name : names) {
            if (control->imageForSegment(index) == largeSymbol(name))
                image = name;
        }
        return {control->isSelectedForSegment(index), image, control->segmentButton(index)->toolTip().toStdString()};
    }
    // Shuffle is segment 0 with one symbol; repeat is segment 1 and shows either "repeat" or
    // "repeat.1", so both names are tried.
    Segment shuffle() const { return segment(sequencing(), 0, {"shuffle"}); }
    Segment repeat() const { return segment(sequencing(), 1, {"repeat", "repeat.1"}); }

    void clickSegment(appkit::SegmentedControl *control, int index) { click(control->segmentButton(index)); }
};

TEST_F(SequencingAndViewMode, TheSegmentsAndTheirMenus) {
    auto *item = this->item<LXTrackSequencingControlsToolbarItem>();
    EXPECT_EQ(item->label(), "Sequencing");
    EXPECT_TRUE(item->isNavigational());
    EXPECT_EQ(sequencing()->trackingMode(), appkit::SegmentedControl::TrackingMode::selectAny);
    EXPECT_EQ(shuffle(), (Segment{false, "shuffle", "Shuffle Off"}));
    EXPECT_EQ(repeat(), (Segment{false, "repeat", "Repeat Off"}));
    // Expected title and action of each menu item, in order, for segment 0 (shuffle) and segment 1
    // (repeat).
    const std::vector<std::vector<std::pair<std::string, std::string>>> menus = {
        {{"Shuffle By Track", "shuffleByTrack:"},
         {"Shuffle By Album", "shuffleByAlbum:"},
         {"Shuffle By Artist", "shuffleByArtist:"}},
        {{"Repeat Off", "repeatOff:"}, {"Repeat All", "repeatAll:"}, {"Repeat One", "repeatOne:"}},
    };
    for (int index = 0; index < 2; ++index) {
        const std::shared_ptr<appkit::Menu> menu = sequencing()->menuForSegment(index);
        ASSERT_NE(menu, nullptr);
        std::vector<std::pair<std::string, std::string>> items;
        for (const std::shared_ptr<appkit::MenuItem> &entry : menu->items()) {
            items.emplace_back(entry->title(), entry->action());
            // Every item carries no target and no key equivalent, so only title and action tell
            // them apart.
            EXPECT_EQ(entry->target(), nullptr);
            EXPECT_EQ(entry->keyEquivalent(), "");
        }
        EXPECT_EQ(items, menus[index]);
    }

    auto *mode = this->item<LXLibraryViewModeToolbarItem>();
    EXPECT_EQ(mode->label(), "View");
    EXPECT_FALSE(mode->isNavigational());
    EXPECT_EQ(viewMode()->trackingMode(), appkit::SegmentedControl::TrackingMode::selectOne);
    // Segment i of the view-mode control pairs images[i] with toolTips[i]: albums, tracks,
    // artists, playlists.
    const char *images[] = {"square.grid.2x2", "list.dash", "person.fill", "music.note.list"};
    const char *toolTips[] = {"View Albums", "View Tracks", "View Artists", "View Playlists"};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(viewMode()->imageForSegment(index), largeSymbol(images[index]));
        EXPECT_EQ(viewMode()->segmentButton(index)->toolTip().toStdString(), toolTips[index]);
    }
}

// Starting from repeat off, each click on segment 1 moves one step through all, one, then back to
// off, and the third step also clears the segment's selection.
TEST_F(SequencingAndViewMode, ThreeClicksOnRepeatStepThroughTheModes) {
    const struct {
        LXPlayerRepeatMode mode;
        Segment shown;
    } steps[] = {
        {LXPlayerRepeatMode::all, {true, "repeat", "Repeating All Tracks"}},
        {LXPlayerRepeatMode::one, {true, "repeat.1", "Repeating One Track"}},
        {LXPlayerRepeatMode::off, {false, "repeat", "Repeat Off"}},
    };
    for (const auto &step : steps) {
        // The flag is cleared before every click so that each step shows its own click raised it
        // again.
        controller->setPlaySequenceNeedsUpdating(false);
        clickSegment(sequencing(), 1);
        EXPECT_EQ(controller->repeatMode(), step.mode);
        EXPECT_TRUE(controller->playSequenceNeedsUpdating());
        EXPECT_EQ(repeat(), step.shown);
        // The next validation shows the same.
        validateToolbar();
        EXPECT_EQ(repeat(), step.shown);
    }
    EXPECT_FALSE(controller->isShuffling());
}

// The shuffle segment's look is checked only after validateToolbar, which is when it takes the
// controller's state.
TEST_F(SequencingAndViewMode, ShufflingShowsItsModeAfterTheNextValidation) {
    // Preset so the test shows that a click turns shuffling on without changing the chosen mode;
    // the tool tip then reads "Shuffling by Album".
    controller->setShuffleMode(LXPlayerShuffleMode::byAlbum);
    clickSegment(sequencing(), 0);
    EXPECT_TRUE(controller->isShuffling());
    EXPECT_TRUE(controller->playSequenceNeedsUpdating());
    EXPECT_EQ(controller->shuffleMode(), LXPlayerShuffleMode::byAlbum);
    validateToolbar();
    EXPECT_EQ(shuffle(), (Segment{true, "shuffle", "Shuffling by Album"}));
    clickSegment(sequencing(), 0);
    EXPECT_FALSE(controller->isShuffling());
    validateToolbar();
    EXPECT_EQ(shuffle(), (Segment{false, "shuffle", "Shuffle Off"}));
    // Shuffle clicks leave repeat untouched.
    EXPECT_EQ(controller->repeatMode(), LXPlayerRepeatMode::off);
}

TEST_F(SequencingAndViewMode, ChangesMadeElsewhereShowAtTheNextValidation) {
    const struct {
        bool shuffling;
        LXPlayerShuffleMode shuffleMode;
        LXPlayerRepeatMode repeatMode;
        Segment shuffle;
        Segment repeat;
    } cases[] = {
        {true,
         LXPlayerShuffleMode::byTrack,
         LXPlayerRepeatMode::one,
         {true, "shuffle", "Shuffling by Track"},
         {true, "repeat.1", "Repeating One Track"}},
        {true,
         LXPlayerShuffleMode::byArtist,
         LXPlayerRepeatMode::all,
         {true, "shuffle", "Shuffling by Artist"},
         {true, "repeat", "Repeating All Tracks"}},
        {false,
         LXPlayerShuffleMode::byArtist,
         LXPlayerRepeatMode::off,
         {false, "shuffle", "Shuffle Off"},
         {false, "repeat", "Repeat Off"}},
    };
    // Each case sets the controller directly, not by a click; the third keeps byArtist as the mode
    // yet shows "Shuffle Off", because the mode is not shown while shuffling is off.
    for (const auto &c : cases) {
        controller->setShuffling(c.shuffling);
        controller->setShuffleMode(c.shuffleMode);
        controller->setRepeatMode(c.repeatMode);
        validateToolbar();
        EXPECT_EQ(shuffle(), c.shuffle);
        EXPECT_EQ(repeat(), c.repeat);
    }
}

TEST_F(SequencingAndViewMode, ViewModeSegmentsSwitchTheContentAndTheSelectedOneSendsAgain) {
    auto content = std::dynamic_pointer_cast<LXLibraryViewController>(windowController->contentViewController());
    ASSERT_NE(content, nullptr);
    const char *actions[] = {
        "selectAlbumViewMode:", "selectTrackViewMode:", "selectArtistViewMode:", "selectPlaylistViewMode:"};
    // Index 0 comes twice in a row: the second click lands on the segment already selected and
    // must still send its action and keep the same content.
    for (int index : {1, 3, 2, 0, 0}) {
        listen();
        clickSegment(viewMode(), index);
        // The action reaches the recorder as first responder, and content->children() is indexed
        // in the same order as the segments.
        EXPECT_EQ(recorder->actions, std::vector<std::string>{actions[index]}) << index;
        EXPECT_EQ(content->displayedLibraryContentViewController(), content->children().at(index)) << index;
        // With selectOne tracking, exactly the clicked segment is selected after each click.
        for (int other = 0; other < 4; ++other)
            EXPECT_EQ(viewMode()->isSelectedForSegment(other), other == index) << index;
    }
}

} // namespace
} // namespace toolbar_tests
