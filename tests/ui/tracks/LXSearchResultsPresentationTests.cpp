/*
 * Tests how the search popover presents its three sections: header texts that follow each search's
 * counts, where the track band places its rows, and how few item views and track loads a huge band
 * needs. The fixture's giveArtwork stores a PNG as an image row and links it to a track, so those
 * tracks have artwork to draw. The first test also saves a grab of the popover panel. The second
 * test fills the collection with fifty thousand matching tracks, counts the track items made
 * through a replaced registration, and checks that the track cache holds only rows near what is
 * shown, before and after the band scrolls sideways.
 */
#include "tests/ui/tracks/LXSearchResultsFixture.h"

#include "ui/tracks/LXSearchResultsSectionHeader.h"
#include "ui/tracks/LXSearchResultsTrackViewItem.h"

#include "platform/appkit/BandLayout.h"

#include <QBuffer>
#include <QWheelEvent>
#include <QPainter>

namespace search_tests {
namespace {

// A PNG thumbnail of one colour.
QByteArray thumbnail(QColor colour) {
    // The whole 200 by 200 image gets the colour, then a 120 by 120 square inset 40 from each edge
    // gets a darker shade, so the picture has an inner square and a border.
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(QRect(40, 40, 120, 120), colour.darker(160));
    painter.end();
    QByteArray png;
    // The buffer writes into png, so the PNG bytes that image.save encodes end up in the returned
    // array.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class SearchPresentationTest : public SearchResultsTest {
protected:
    // The same PNG is bound as both the full data and the thumbnail data (both use ?2); the hash
    // is supplied by the caller, and each call in the tests passes a different one.
    void giveArtwork(std::int64_t track, QColor colour, std::int64_t hash) {
        const QByteArray png = thumbnail(colour);
        write([&](vantordb::Database &db) {
            const foundation::Data data(reinterpret_cast<const std::uint8_t *>(png.constData()),
                                        static_cast<std::size_t>(png.size()));
            db.prepare("INSERT INTO image (hash, data, thumbnail_data) VALUES (?1, ?2, ?2);")
                ->bind(hash, 1)
                .bind(data, 2)
                .execute();
            // The new image's row id is read inside the same write, right after its insert, and
            // then links the track to that image.
            const std::int64_t image = *db.lastInsertRowid();
            db.prepare("INSERT INTO artwork (track_id, image_id) VALUES (?1, ?2);")
                ->bind(track, 1)
                .bind(image, 2)
                .execute();
        });
    }
};

TEST_F(SearchPresentationTest, ThePopoverShowsThreeBandsUnderTheirCounts) {
    giveArtwork(a1, QColor(200, 60, 60), 1);
    giveArtwork(a2, QColor(60, 120, 200), 2);
    // Reads the header views of sections 0 to 2; a missing header becomes "no header", so the
    // comparison fails with readable text instead of dereferencing null.
    const auto headers = [&] {
        std::vector<std::string> texts;
        for (int section = 0; section < 3; ++section) {
            auto *header = dynamic_cast<LXSearchResultsSectionHeader *>(
                resultsView()->supplementaryView(appkit::collectionElementKindSectionHeader, {section, 0}));
            texts.push_back(header != nullptr ? header->textField()->stringValue() : "no header");
        }
        return texts;
    };
    startSearching();
    // The headers shown for the first letter keep their views and follow each later snapshot's counts.
    type("A");
    ASSERT_TRUE(popover().isShown());
    settle();
    const std::vector<std::string> first = headers();
    // "A" must match more than four tracks so that narrowing to "Alph" (four tracks) really
    // changes the first header's count.
    ASSERT_GT(shown(Section::track).size(), 4u);
    EXPECT_EQ(first, (std::vector<std::string>{
                         LXSearchResultsSectionHeader::text(Section::track, shown(Section::track).size()),
                         LXSearchResultsSectionHeader::text(Section::album, shown(Section::album).size()),
                         LXSearchResultsSectionHeader::text(Section::artist, shown(Section::artist).size())}));
    type("lph");
    settle();
    EXPECT_EQ(headers(), (std::vector<std::string>{"4 Tracks", "1 Album", "1 Artist"}));

    // Tracks in columns of three, two columns across; the album and the artist in their own bands.
    const std::optional<QRectF> firstTrack = resultsView()->frameForItem({0, 0});
    const std::optional<QRectF> fourthTrack = resultsView()->frameForItem({0, 3});
    ASSERT_TRUE(firstTrack && fourthTrack);
    // Each track row is 44 high and starts 32 from the top, below the section header.
    EXPECT_EQ(firstTrack->top(), 32);
    EXPECT_EQ(firstTrack->height(), 44);
    EXPECT_EQ(fourthTrack->top(), 32);
    // With columns of three, the fourth track (index 3) starts the second column: it sits on the
    // same top line, about half the viewport's width to the right, within one pixel.
    EXPECT_NEAR(fourthTrack->left() - firstTrack->left(), resultsView()->viewport()->width() / 2.0, 1);

    QWidget *panel = popover().panel();
    ASSERT_NE(panel, nullptr);
    // Saves the panel's image so the popover's look can be inspected outside the test.
    test_support::saveTestArtefact(panel->grab().toImage(), "search-results-popover");
}

TEST_F(SearchPresentationTest, ABandOfFiftyThousandTracksMakesFewItemsAndLoadsOnlyThoseShownOrPrefetched) {
    write([&](vantordb::Database &db) {
        // The recursive CTE yields k = 1 to 50000; each k inserts a track titled "Needle k" at its
        // own URL, copying g1's artist, album and other ids.
        db.execute("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 50000) "
                   "INSERT INTO track (url, title, artist_name, album_title, part_of_compilation, artist_id, album_id, "
                   "album_artist_id, composer_id, genre_id) "
                   "SELECT 'file:///needles/' || k, 'Needle ' || k, artist_name, album_title, 0, artist_id, album_id, "
                   "album_artist_id, composer_id, genre_id FROM n, track WHERE track.id = ?1;",
                   {vantordb::DatabaseValue(g1)});
    });
    startSearching();
    // The counting factory is registered only after "N" shows results, so made counts just the
    // items built for the later keystrokes.
    type("N");
    int made = 0;
    resultsView()->registerItem(LXSearchResultsViewController::trackItemIdentifier, [&made] {
        ++made;
        return std::make_shared<LXSearchResultsTrackViewItem>();
    });
    type("eedle");
    const std::vector<std::int64_t> tracks = shown(Section::track);
    ASSERT_EQ(tracks.size(), 50'000u);
    // Fifty thousand rows must be served by at most 30 item views and at most 20 visible items.
    EXPECT_LE(made, 30);
    EXPECT_LE(resultsView()->indexPathsForVisibleItems().size(), 20u);
    // The items shown show their own tracks.
    for (const appkit::IndexPath &path : resultsView()->indexPathsForVisibleItems()) {
        // Only the track section is checked; album and artist items are not track items.
        if (path.section != 0)
            continue;
        const auto item = std::dynamic_pointer_cast<LXSearchResultsTrackViewItem>(resultsView()->itemAtIndexPath(path));
        ASSERT_NE(item, nullptr);
        // rfind with position 0 returns 0 only when the title starts with "Needle ".
        EXPECT_EQ(item->textField()->stringValue().rfind("Needle ", 0), 0u) << path.item;
    }
    // Rows 60, 1000 and 49999 lie far from the visible and prefetched rows, so none of them may
    // have been loaded.
    for (std::size_t k : {60u, 1000u, 49'999u})
        EXPECT_FALSE(results()->trackCache()->value(tracks[k]).has_value()) << k;

    // Shift turns the wheel sideways over the band; without it the wheel scrolls the view.
    auto *layout = dynamic_cast<appkit::BandLayout *>(resultsView()->collectionViewLayout().get());
    ASSERT_NE(layout, nullptr);
    // A y of 60 lies inside the first track row, which spans 32 to 76, so the wheel lands over the
    // track band.
    const QPointF overTracks(100, 60);
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        // An angle delta of (0, -120) is one wheel notch downwards.
        QWheelEvent wheel(overTracks, resultsView()->viewport()->mapToGlobal(overTracks), QPoint(), QPoint(0, -120),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(resultsView()->viewport(), &wheel);
        // The plain pass runs first and must leave the band's offset at 0; only the Shift pass
        // moves it above 0.
        EXPECT_EQ(layout->scrollOffset(0) > 0, modifiers == Qt::ShiftModifier);
    }

    // Scrolled sideways far along, the band loads what it shows there.
    layout->setScrollOffset(0, 10'000 * layout->groupWidth(0));
    // The layout is invalidated so that it recomputes the visible items at the new offset before
    // settling.
    layout->invalidateLayout();
    settle();
    EXPECT_TRUE(results()->trackCache()->value(tracks[30'000]).has_value());
    // Track 1000 was never shown or prefetched in either position.
    EXPECT_FALSE(results()->trackCache()->value(tracks[1000]).has_value());
    // Scrolling far along may make a few more items, but the total stays at 60 or fewer.
    EXPECT_LE(made, 60);
}

} // namespace
} // namespace search_tests
