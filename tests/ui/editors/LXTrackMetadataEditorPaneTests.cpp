/*
 * Tests of the editor's basic, sorting and replay gain panes. They check how records reach each
 * pane, which text and placeholder a field shows for shared, differing and missing values, and
 * what each commit, Backspace or click records in the editor metadata's change map. change()
 * separates three outcomes: nothing recorded (nullopt), a recorded empty string, and a recorded
 * removal. Across the tests, re-entering a shared value records nothing, emptying a shared value
 * records removal, an empty commit over differing values keeps them, and Backspace over differing
 * values records an empty string for text keys and removal for numeric ones. ComboBoxListTest
 * checks the combo box item lists read from the library and what a failed read leaves in place.
 */
#include "ui/editors/LXTrackMetadataEditorBasicPane.h"
#include "ui/editors/LXTrackMetadataEditorReplayGainPane.h"
#include "ui/editors/LXTrackMetadataEditorSortingPane.h"

#include "tests/ui/editors/LXTrackMetadataEditorFixture.h"

#include "platform/log/Logger.h"

#include <QStringListModel>

namespace {

using Values = LXTagMetadata::Values;
// Marker for a key whose tracks differ; fields show it as the "<Multiple>" placeholder.
const LXMetadataValue multiple = LXMetadataMultipleValues();
// The change recorded when a key is to be removed from every track, as opposed to an empty string
// written to every track.
const LXMetadataValue removal = LXMetadataNilValue();

// Tab positions as the tab view orders them; pane<T>(index) fetches the pane at that position.
constexpr int basicTab = 0;
constexpr int sortingTab = 1;
constexpr int replayGainTab = 2;

class TrackMetadataPaneTest : public TrackMetadataEditorTest {
protected:
    // Looks the key up in the editor metadata's changes. A missing entry gives nullopt, so
    // "recorded nothing" differs from a recorded empty or removal value.
    std::optional<LXMetadataValue> change(const std::string &key) {
        const auto &changes = editor->metadata()->changes();
        const auto found = changes.find(key);
        return found == changes.end() ? std::nullopt : std::optional<LXMetadataValue>(found->second);
    }
    // Reads only the placeholder, which shows the shared, differing or unknown state while the
    // text stays empty.
    static std::string placeholder(appkit::TextField *field) { return field->placeholderString(); }
};

// The sorting and replay gain tabs are selected before their panes are read, so both have appeared
// once before the new records arrive.
TEST_F(TrackMetadataPaneTest, RecordsReachThePanesAtAppearanceAndRefillWhenSet) {
    present({{KMRAudioMetadataKeyTitle, std::string("One")},
             {KMRAudioMetadataKeyTitleSortOrder, std::string("One, The")},
             {KMRAudioMetadataKeyReplayGainTrackGain, -3.5f}});
    auto basic = pane<LXTrackMetadataEditorBasicViewController>(basicTab);
    EXPECT_EQ(basic->metadata(), editor->metadata());
    EXPECT_EQ(basic->trackTitleTextField()->stringValue(), "One");
    selectTab(sortingTab);
    selectTab(replayGainTab);
    auto sorting = pane<LXTrackMetadataEditorSortingViewController>(sortingTab);
    auto replayGain = pane<LXTrackMetadataEditorReplayGainViewController>(replayGainTab);
    EXPECT_EQ(sorting->sortTitleTextField()->stringValue(), "One, The");
    // A stored float of -3.5 is shown as "-3.5" with no trailing zeros.
    EXPECT_EQ(replayGain->trackGainTextField()->stringValue(), "-3.5");

    // New records while every pane is loaded: each shows them at once.
    editor->setMetadata(std::make_shared<LXTagMetadata>(
        Values{{KMRAudioMetadataKeyTitle, std::string("Two")}, {KMRAudioMetadataKeyReplayGainTrackGain, 1.25f}}));
    // After setMetadata every loaded pane holds the new metadata object. The sort title field is
    // empty with the new title "Two" as its placeholder.
    EXPECT_EQ(basic->metadata(), editor->metadata());
    EXPECT_EQ(sorting->metadata(), editor->metadata());
    EXPECT_EQ(basic->trackTitleTextField()->stringValue(), "Two");
    EXPECT_EQ(sorting->sortTitleTextField()->stringValue(), "");
    EXPECT_EQ(placeholder(sorting->sortTitleTextField()), "Two");
    EXPECT_EQ(replayGain->trackGainTextField()->stringValue(), "1.25");
}

TEST_F(TrackMetadataPaneTest, SortingFields) {
    present({{KMRAudioMetadataKeyTitle, multiple},
             {KMRAudioMetadataKeyArtist, std::string("Ann")},
             {KMRAudioMetadataKeyArtistSortOrder, multiple},
             {KMRAudioMetadataKeyAlbumTitle, std::string("Alpha")},
             {KMRAudioMetadataKeyAlbumTitleSortOrder, std::string("Alpha, The")}},
            {}, sortingTab);
    auto sorting = pane<LXTrackMetadataEditorSortingViewController>(sortingTab);
    // Differing titles, no sort titles: empty, no placeholder. No composer at all: the unknown placeholder.
    EXPECT_EQ(placeholder(sorting->sortTitleTextField()), "");
    EXPECT_EQ(placeholder(sorting->composerSortNameTextField()), "Unknown Composer");
    // The tracks have no album artist either, so this field shows the same unknown-artist
    // placeholder.
    EXPECT_EQ(placeholder(sorting->albumArtistSortNameTextField()), "Unknown Artist");

    // Differing sort names: an empty commit keeps them, Backspace gives every track the empty text.
    EXPECT_EQ(placeholder(sorting->artistSortNameTextField()), "<Multiple>");
    // With differing sort names, an empty commit records nothing.
    commit(sorting->artistSortNameTextField(), "");
    EXPECT_EQ(change(KMRAudioMetadataKeyArtistSortOrder), std::nullopt);
    backspace(sorting->artistSortNameTextField());
    // Backspace over differing text records an empty string, not removal. The placeholder then
    // turns to "Unknown Artist", not the shared artist name.
    EXPECT_EQ(change(KMRAudioMetadataKeyArtistSortOrder), LXMetadataValue(std::string()));
    EXPECT_EQ(placeholder(sorting->artistSortNameTextField()), "Unknown Artist");

    // A shared sort title: the same text again records nothing; the empty field removes it.
    commit(sorting->albumSortTitleTextField(), "Alpha, The");
    EXPECT_EQ(change(KMRAudioMetadataKeyAlbumTitleSortOrder), std::nullopt);
    commit(sorting->albumSortTitleTextField(), "");
    // Contrast with the Backspace above: an emptied shared value records removal, not an empty
    // string.
    EXPECT_EQ(change(KMRAudioMetadataKeyAlbumTitleSortOrder), removal);
    // A typed text is recorded; an empty commit where no track has one records nothing.
    commit(sorting->sortTitleTextField(), "B");
    EXPECT_EQ(change(KMRAudioMetadataKeyTitleSortOrder), LXMetadataValue(std::string("B")));
    commit(sorting->composerSortNameTextField(), "");
    EXPECT_EQ(change(KMRAudioMetadataKeyComposerSortOrder), std::nullopt);
}

// The title differs, artist and album are shared, and the release date is "2001"; each field's
// placeholder follows from that.
TEST_F(TrackMetadataPaneTest, BasicTextFields) {
    present({{KMRAudioMetadataKeyTitle, multiple},
             {KMRAudioMetadataKeyArtist, std::string("Ann")},
             {KMRAudioMetadataKeyAlbumTitle, std::string("Caf\xc3\xa9")},
             {KMRAudioMetadataKeyReleaseDate, std::string("2001")}});
    auto basic = pane<LXTrackMetadataEditorBasicViewController>(basicTab);
    appkit::TextField *title = basic->trackTitleTextField();
    EXPECT_EQ(placeholder(title), "<Multiple>");
    EXPECT_EQ(title->stringValue(), "");
    EXPECT_EQ(placeholder(basic->artistNameComboBox()->textField()), "Unknown Artist");
    EXPECT_EQ(basic->artistNameComboBox()->stringValue(), "Ann");
    EXPECT_EQ(placeholder(basic->genreComboBox()->textField()), "Unknown Genre");

    // Over differing titles the empty commit records nothing. Backspace then records the empty
    // string and swaps "<Multiple>" for "Unknown Title", and a later empty commit keeps that empty
    // string.
    commit(title, "");
    EXPECT_EQ(change(KMRAudioMetadataKeyTitle), std::nullopt);
    backspace(title);
    EXPECT_EQ(placeholder(title), "Unknown Title");
    EXPECT_EQ(change(KMRAudioMetadataKeyTitle), LXMetadataValue(std::string()));
    commit(title, "");
    EXPECT_EQ(change(KMRAudioMetadataKeyTitle), LXMetadataValue(std::string()));
    commit(title, "New");
    EXPECT_EQ(change(KMRAudioMetadataKeyTitle), LXMetadataValue(std::string("New")));

    // Backspace in a field with text deletes a character, and records nothing by itself.
    clickOn(basic->releaseDateTextField());
    key(Qt::Key_End);
    key(Qt::Key_Backspace);
    EXPECT_EQ(basic->releaseDateTextField()->stringValue(), "200");
    EXPECT_EQ(change(KMRAudioMetadataKeyReleaseDate), std::nullopt);
    // Return commits the shortened text "200", which is then recorded as a change.
    key(Qt::Key_Return);
    EXPECT_EQ(change(KMRAudioMetadataKeyReleaseDate), LXMetadataValue(std::string("200")));
    // Typing back the shared value drops the change.
    commit(basic->releaseDateTextField(), "2001");
    EXPECT_EQ(change(KMRAudioMetadataKeyReleaseDate), std::nullopt);
    // An emptied shared value is removed from every track.
    commit(basic->artistNameComboBox()->textField(), "");
    EXPECT_EQ(change(KMRAudioMetadataKeyArtist), removal);

    // The decomposed form of the album title is the same title.
    clickOn(basic->albumTitleComboBox()->textField());
    // setText inserts the decomposed characters as given, which typing key by key could not
    // produce. The comparison with the stored title must treat both forms as equal.
    basic->albumTitleComboBox()->textField()->setText(QString::fromUtf8("Cafe\xcc\x81"));
    key(Qt::Key_Return);
    EXPECT_EQ(change(KMRAudioMetadataKeyAlbumTitle), std::nullopt);
}

// Track and disc numbers differ and the track total is 12. The disc total is missing.
TEST_F(TrackMetadataPaneTest, BasicNumberFieldsHoldIntegersOnly) {
    present({{KMRAudioMetadataKeyTrackNumber, multiple},
             {KMRAudioMetadataKeyTrackTotal, std::int64_t{12}},
             {KMRAudioMetadataKeyDiscNumber, multiple}});
    auto basic = pane<LXTrackMetadataEditorBasicViewController>(basicTab);
    // A differing track number shows "-" as its placeholder, while a missing disc total shows "?".
    EXPECT_EQ(placeholder(basic->trackNumberTextField()), "-");
    EXPECT_EQ(basic->trackTotalTextField()->stringValue(), "12");
    EXPECT_EQ(placeholder(basic->discTotalTextField()), "?");

    commit(basic->trackNumberTextField(), "");
    EXPECT_EQ(change(KMRAudioMetadataKeyTrackNumber), std::nullopt);
    // Backspace over differing numbers removes them: no text under an integer key.
    backspace(basic->trackNumberTextField());
    EXPECT_EQ(placeholder(basic->trackNumberTextField()), "?");
    EXPECT_EQ(change(KMRAudioMetadataKeyTrackNumber), removal);
    // After the removal is recorded, the metadata's current value for the key is nullopt too.
    EXPECT_EQ(editor->metadata()->value(KMRAudioMetadataKeyTrackNumber), std::nullopt);

    // A numeric field records an int64, so "3" becomes the integer 3.
    commit(basic->discNumberTextField(), "3");
    EXPECT_EQ(change(KMRAudioMetadataKeyDiscNumber), LXMetadataValue(std::int64_t{3}));
    // Re-entering the shared total records nothing, emptying it records removal, and text that is
    // not an integer ("x") records nothing.
    commit(basic->trackTotalTextField(), "12");
    EXPECT_EQ(change(KMRAudioMetadataKeyTrackTotal), std::nullopt);
    commit(basic->trackTotalTextField(), "");
    EXPECT_EQ(change(KMRAudioMetadataKeyTrackTotal), removal);
    commit(basic->discTotalTextField(), "x");
    EXPECT_EQ(change(KMRAudioMetadataKeyDiscTotal), std::nullopt);
}

TEST_F(TrackMetadataPaneTest, CompilationAndRating) {
    // Compilation differs and the stored rating is 9, above the five-level scale.
    present({{KMRAudioMetadataKeyCompilation, multiple}, {KMRAudioMetadataKeyRating, std::int64_t{9}}});
    auto basic = pane<LXTrackMetadataEditorBasicViewController>(basicTab);
    EXPECT_EQ(basic->partOfCompilationButton()->state(), appkit::ControlStateValue::mixed);
    // From the mixed state the first click records true and the second records false.
    clickOn(basic->partOfCompilationButton());
    EXPECT_EQ(basic->partOfCompilationButton()->state(), appkit::ControlStateValue::on);
    EXPECT_EQ(change(KMRAudioMetadataKeyCompilation), LXMetadataValue(true));
    clickOn(basic->partOfCompilationButton());
    EXPECT_EQ(change(KMRAudioMetadataKeyCompilation), LXMetadataValue(false));

    // A stored value above the scale shows full and is kept until a level is picked.
    appkit::LevelIndicator *rating = basic->ratingLevelIndicator();
    EXPECT_EQ(rating->doubleValue(), 5.0);
    EXPECT_EQ(change(KMRAudioMetadataKeyRating), std::nullopt);
    // Trace: each star is a fifth of the width. With a width of 100, a star is 20 points and the
    // click lands at x 50, inside the third star, so the level and recorded rating are 3.
    const double star = rating->width() / 5.0;
    clickOn(rating, QPoint(static_cast<int>(star * 2.5), rating->height() / 2));
    EXPECT_EQ(rating->doubleValue(), 3.0);
    EXPECT_EQ(change(KMRAudioMetadataKeyRating), LXMetadataValue(std::int64_t{3}));
}

TEST_F(TrackMetadataPaneTest, DifferingRatingsShowNone) {
    present({{KMRAudioMetadataKeyRating, multiple}});
    auto basic = pane<LXTrackMetadataEditorBasicViewController>(basicTab);
    // Differing ratings show level 0. A click near the left edge records an explicit integer 0 for
    // every track.
    EXPECT_EQ(basic->ratingLevelIndicator()->doubleValue(), 0.0);
    clickOn(basic->ratingLevelIndicator(), QPoint(1, 8));
    EXPECT_EQ(change(KMRAudioMetadataKeyRating), LXMetadataValue(std::int64_t{0}));
}

TEST_F(TrackMetadataPaneTest, ReplayGainFields) {
    // Pairs each key with the pointer to its field's accessor, so one loop checks all seven fields
    // the same way.
    struct Field {
        const char *key;
        appkit::TextField *(LXTrackMetadataEditorReplayGainViewController::*field)() const;
    };
    const std::vector<Field> fields{
        {KMRAudioMetadataKeyReplayGainTrackGain, &LXTrackMetadataEditorReplayGainViewController::trackGainTextField},
        {KMRAudioMetadataKeyReplayGainTrackPeak, &LXTrackMetadataEditorReplayGainViewController::trackPeakTextField},
        {KMRAudioMetadataKeyReplayGainAlbumGain, &LXTrackMetadataEditorReplayGainViewController::albumGainTextField},
        {KMRAudioMetadataKeyReplayGainAlbumPeak, &LXTrackMetadataEditorReplayGainViewController::albumPeakTextField},
        {KMRAudioMetadataKeyReplayGainReferenceLoudness,
         &LXTrackMetadataEditorReplayGainViewController::referenceLoudnessTextField},
        {LXMetadataKeyPlaybackStartTime, &LXTrackMetadataEditorReplayGainViewController::startTimeTextField},
        {LXMetadataKeyPlaybackStopTime, &LXTrackMetadataEditorReplayGainViewController::stopTimeTextField},
    };
    // Every one of the seven keys is set to differ across the tracks.
    Values differing;
    for (const Field &field : fields) {
        differing.emplace(field.key, multiple);
    }
    present(differing, {}, replayGainTab);
    auto replayGain = pane<LXTrackMetadataEditorReplayGainViewController>(replayGainTab);
    for (const Field &field : fields) {
        // Calls the accessor through the member pointer on the loaded pane.
        appkit::TextField *text = (replayGain.get()->*field.field)();
        EXPECT_EQ(placeholder(text), "<Multiple>") << field.key;
        // Returning through the field keeps every track's value; Backspace removes them.
        commit(text, "");
        EXPECT_EQ(change(field.key), std::nullopt) << field.key;
        backspace(text);
        EXPECT_EQ(change(field.key), removal) << field.key;
        // These keys hold numbers, so unlike text keys Backspace records removal. The placeholder
        // becomes "Unknown".
        EXPECT_EQ(placeholder(text), "Unknown") << field.key;
    }
}

TEST_F(TrackMetadataPaneTest, ReplayGainNumbersAreFloats) {
    present({{KMRAudioMetadataKeyReplayGainTrackGain, -6.47f}, {KMRAudioMetadataKeyReplayGainTrackPeak, 0.3f}}, {},
            replayGainTab);
    auto replayGain = pane<LXTrackMetadataEditorReplayGainViewController>(replayGainTab);
    // A float of -6.47 shows as "-6.47". Committing that text back must give the same float, so no
    // change is recorded.
    EXPECT_EQ(replayGain->trackGainTextField()->stringValue(), "-6.47");
    // The shown text typed back is the same value.
    commit(replayGain->trackGainTextField(), "-6.47");
    EXPECT_EQ(change(KMRAudioMetadataKeyReplayGainTrackGain), std::nullopt);
    commit(replayGain->trackPeakTextField(), "0.1");
    EXPECT_EQ(change(KMRAudioMetadataKeyReplayGainTrackPeak), LXMetadataValue(0.1f));
    // A leading plus and an exponent are accepted: "+1e1" is recorded as 10.0f.
    commit(replayGain->albumGainTextField(), "+1e1");
    EXPECT_EQ(change(KMRAudioMetadataKeyReplayGainAlbumGain), LXMetadataValue(10.0f));
    commit(replayGain->trackGainTextField(), "");
    EXPECT_EQ(change(KMRAudioMetadataKeyReplayGainTrackGain), removal);
}

class ComboBoxListTest : public TrackMetadataPaneTest {
protected:
    // Copies every item of the box in display order, including empty names.
    static QStringList items(appkit::ComboBox *box) {
        QStringList list;
        for (int index = 0; index < box->numberOfItems(); ++index) {
            list.append(QString::fromStdString(box->itemObjectValueAtIndex(index)));
        }
        return list;
    }
    // Spins the loop until the album box has the given number of items. The test uses that count
    // as the sign that the lists have arrived.
    bool listsArrived(LXTrackMetadataEditorBasicViewController &basic, int albums) {
        return test_support::runUntil([&] { return basic.albumTitleComboBox()->numberOfItems() == albums; });
    }
};

TEST_F(ComboBoxListTest, NamesInSortOrderWithDuplicatesKept) {
    // Three artists, a duplicated album title "Same", and a third track with no genre.
    addTrack({.url = "file:///1.flac", .artist = "Zed", .albumTitle = "Same", .genre = "Rock"});
    addTrack({.url = "file:///2.flac", .artist = "Abe", .albumTitle = "Same", .genre = "Jazz"});
    addTrack({.url = "file:///3.flac", .artist = "The Band", .albumTitle = "Able"});
    // The tracks without composer or album artist give the empty name rows, listed last.
    write([](vantordb::Database &db) { db.execute("UPDATE artist SET sort_name = 'Band' WHERE name = 'The Band';"); });
    present({});
    auto basic = pane<LXTrackMetadataEditorBasicViewController>(basicTab);
    // Three album items are expected because duplicate titles are kept: "Able", "Same", "Same".
    ASSERT_TRUE(listsArrived(*basic, 3));
    EXPECT_EQ(items(basic->artistNameComboBox()), (QStringList{"Abe", "The Band", "Zed", ""}));
    EXPECT_EQ(items(basic->albumArtistNameComboBox()), items(basic->artistNameComboBox()));
    EXPECT_EQ(items(basic->albumTitleComboBox()), (QStringList{"Able", "Same", "Same"}));
    EXPECT_EQ(items(basic->genreComboBox()), (QStringList{"Jazz", "Rock", ""}));
    EXPECT_EQ(items(basic->composerComboBox()), QStringList{""});

    // A read that fails leaves the lists of the earlier appearance.
    oslog::CaptureSink log;
    // Adds "Pop" on the collection's connection; it would appear in the genre list if the lists
    // were reread.
    write([](vantordb::Database &db) { db.execute("INSERT INTO genre (name) VALUES ('Pop');"); });
    // An album row without a title, as the window's connection sees it.
    library->databaseQueue()->sync([](vantordb::Database &db) {
        db.execute("CREATE TEMP VIEW album AS SELECT NULL AS title, NULL AS sort_title;");
    });
    // Leaving the basic tab and returning makes the pane appear again, which starts a new read of
    // the lists.
    selectTab(sortingTab);
    selectTab(basicTab);
    ASSERT_TRUE(log.waitFor([](const oslog::Entry &entry) {
        return entry.message.find("Error retrieving combo box items: ") != std::string::npos;
    }));
    settle();
    // Neither "Pop" nor any album change shows: the failed read leaves all earlier lists in place,
    // not just the album list.
    EXPECT_EQ(items(basic->genreComboBox()), (QStringList{"Jazz", "Rock", ""}));
    EXPECT_EQ(items(basic->albumTitleComboBox()), (QStringList{"Able", "Same", "Same"}));
}

} // namespace
