/*
 * Tests Data's range check in subdata, where an offset plus length past the end throws even when
 * the sum would overflow. Also tests its description, which shows only the first and last eight
 * bytes of longer data.
 */
#include "platform/foundation/Data.h"

#include <gtest/gtest.h>

#include <stdexcept>

using foundation::Data;

TEST(Data, SubdataChecksItsRange) {
    Data data{1, 2, 3, 4};
    EXPECT_EQ(data.subdata(1, 2), (Data{2, 3}));
    EXPECT_EQ(data.subdata(4, 0), Data());
    EXPECT_THROW(data.subdata(3, 2), std::out_of_range);
    EXPECT_THROW(data.subdata(5, 0), std::out_of_range);
    EXPECT_THROW(data.subdata(1, SIZE_MAX), std::out_of_range);
}

TEST(Data, Description) {
    EXPECT_EQ((Data{0x01, 0xAB}).description(), "{length = 2, bytes = 0x01ab}");
    Data large;
    for (int i = 0; i < 32; ++i)
        large.append(&i, 1);
    EXPECT_EQ(large.description(), "{length = 32, bytes = 0x0001020304050607 ... 18191a1b1c1d1e1f}");
}
