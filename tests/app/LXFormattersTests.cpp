/*
 * Checks the app's shared duration and number formatters against tables of inputs and the exact
 * strings expected, with each case traced so that a failure names its input. The clock formatter
 * gives an empty string for durations it cannot show, while the components formatter gives no
 * value. The decimal formatter is checked under several default locales, which the test sets and
 * then restores.
 */
#include "app/LXFormatters.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

TEST(LXAudioDurationFormatter, DurationsAsAClockShowsThem) {
    // Seconds truncate rather than round: 59.9 gives "0:59" and 3725 gives 1 h 2 min 5 s, so
    // "1:02:05". Negatives take the U+2212 minus sign, even when they truncate to zero.
    const std::vector<std::pair<double, std::string>> cases{
        {0.0, "0:00"},
        {0.4, "0:00"},
        {-0.4, "\u22120:00"},
        {7.0, "0:07"},
        {59.9, "0:59"},
        {60.0, "1:00"},
        {125.0, "2:05"},
        {-125.0, "\u22122:05"},
        {3599.0, "59:59"},
        {3600.0, "1:00:00"},
        {3725.0, "1:02:05"},
        {86400.0, "24:00:00"},
        {0x1p62, "1281023894007607:45:04"},
        // Durations that no clock shows: the one guard for every duration on screen.
        {std::nan(""), ""},
        {infinity, ""},
        {-infinity, ""},
        {0x1p63, ""},
        {-0x1p63, ""},
    };
    for (const auto &[interval, expected] : cases) {
        SCOPED_TRACE(interval);
        EXPECT_EQ(sharedAudioDurationFormatter().stringFromTimeInterval(interval), expected);
    }
}

TEST(DurationComponentsFormatter, AtMostTwoFullUnitsLargestFirstTruncated) {
    // Only the two largest nonzero units appear, so 3605 drops its zero minutes to give "1 hour, 5
    // seconds".
    const std::vector<std::pair<double, std::optional<std::string>>> cases{
        {0.0, "0 seconds"},
        {1.0, "1 second"},
        {59.0, "59 seconds"},
        {59.99, "59 seconds"},
        {3725.0, "1 hour, 2 minutes"},
        {3605.0, "1 hour, 5 seconds"},
        {7200.0, "2 hours"},
        {90061.0, "1 day, 1 hour"},
        {-125.0, "-2 minutes, 5 seconds"},
        {std::nan(""), std::nullopt},
        {-infinity, std::nullopt},
        {0x1p63, std::nullopt},
    };
    for (const auto &[interval, expected] : cases) {
        SCOPED_TRACE(interval);
        EXPECT_EQ(sharedDurationComponentsFormatter().stringFromTimeInterval(interval), expected);
    }
    // An integer passed as an object value formats the same as the time interval 3725.
    EXPECT_EQ(sharedDurationComponentsFormatter().stringForObjectValue(foundation::Value(3725)), "1 hour, 2 minutes");
}

TEST(DecimalNumberFormatter, GroupsDigitsInTheUsersLocale) {
    // Saves the process-wide default locale so that later tests do not run under the last case's
    // German locale.
    const QLocale previous;
    struct Case {
        QLocale locale;
        double number;
        std::string expected;
    };
    const std::vector<Case> cases{
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234567, "1,234,567"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234.5678, "1,234.568"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 2.50, "2.5"},
        {QLocale(QLocale::English, QLocale::UnitedStates), -0.0001, "0"},
        {QLocale(QLocale::German, QLocale::Germany), 1234567.25, "1.234.567,25"},
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.expected);
        // The same shared formatter is reused after each locale change, so it must read the
        // default locale at call time.
        QLocale::setDefault(entry.locale);
        EXPECT_EQ(sharedDecimalNumberFormatter().stringFromNumber(entry.number), entry.expected);
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(sharedDecimalNumberFormatter().stringForObjectValue(foundation::Value(std::int64_t{12000})), "12,000");
    // A non-numeric value yields no string.
    EXPECT_EQ(sharedDecimalNumberFormatter().stringForObjectValue(foundation::Value("text")), std::nullopt);
    QLocale::setDefault(previous);
}

} // namespace
