/*
 * Tests Date, which counts seconds from the 2001 reference date. It covers conversion to and from
 * the Unix epoch 978307200 seconds earlier, formatting in UTC, arithmetic and order, and agreement
 * of now with the system clock within five seconds.
 */
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <ctime>

using foundation::Date;

TEST(Date, ConvertsBetweenReferenceDateAndUnixEpoch) {
    EXPECT_EQ(Date::fromUnix(0).timeIntervalSinceReferenceDate(), -978307200.0);
    EXPECT_EQ(Date(0).timeIntervalSince1970(), 978307200.0);
    EXPECT_EQ(Date(0).description(), "2001-01-01 00:00:00 +0000");
    EXPECT_EQ(Date::fromUnix(0).description(), "1970-01-01 00:00:00 +0000");
    // Half a second before the reference date formats as the second before, rounding down.
    EXPECT_EQ(Date(-0.5).description(), "2000-12-31 23:59:59 +0000");
}

TEST(Date, ArithmeticAndOrder) {
    Date start(100);
    EXPECT_EQ((start + 2.5).timeIntervalSinceReferenceDate(), 102.5);
    EXPECT_EQ((start + 2.5) - start, 2.5);
    EXPECT_LT(start, start + 1);
    Date later = start;
    later += 10;
    EXPECT_EQ(later.timeIntervalSince(start), 10);
}

TEST(Date, NowMatchesTheSystemClock) {
    double unixNow = static_cast<double>(std::time(nullptr));
    EXPECT_NEAR(Date::now().timeIntervalSince1970(), unixNow, 5.0);
}
