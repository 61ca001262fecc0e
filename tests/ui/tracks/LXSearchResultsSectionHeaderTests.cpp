/*
 * Checks the section header text: the count is formatted with the default locale's digit grouping,
 * and the noun is singular for 1 and plural otherwise, including 0. The default locale is saved
 * first and restored at the end, so later tests see the locale they started with.
 */
#include "ui/tracks/LXSearchResultsSectionHeader.h"

#include <QLocale>

#include <gtest/gtest.h>

TEST(LXSearchResultsSectionHeader, CountsInTheUsersLocaleSingularForOne) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        LXSearchResultsSection section;
        std::int64_t count;
        const char *text;
    };
    for (const Case &entry :
         {Case{LXSearchResultsSection::track, 1, "1 Track"}, Case{LXSearchResultsSection::album, 1, "1 Album"},
          Case{LXSearchResultsSection::artist, 1, "1 Artist"}, Case{LXSearchResultsSection::track, 0, "0 Tracks"},
          Case{LXSearchResultsSection::album, 0, "0 Albums"}, Case{LXSearchResultsSection::artist, 0, "0 Artists"},
          Case{LXSearchResultsSection::track, 1234, "1,234 Tracks"},
          Case{LXSearchResultsSection::artist, 2, "2 Artists"},
          Case{LXSearchResultsSection::album, 100000, "100,000 Albums"}})
        EXPECT_EQ(LXSearchResultsSectionHeader::text(entry.section, entry.count), entry.text) << entry.text;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German groups thousands with a dot; the noun stays English, since only the number follows
    // the locale.
    EXPECT_EQ(LXSearchResultsSectionHeader::text(LXSearchResultsSection::track, 1234), "1.234 Tracks");
    QLocale::setDefault(saved);
}
