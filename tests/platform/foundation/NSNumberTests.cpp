/*
 * Tests that an NSNumber remembers the kind it was made with, prints and converts values,
 * truncates floating values toward zero and clamps them to the long long range when converting,
 * and compares integers with reals by exact value. Each test builds numbers through the factory
 * methods and checks one accessor or comparison at a time.
 */
#include "platform/foundation/NSNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace foundation;

TEST(NSNumber, RemembersItsKind) {
    EXPECT_EQ(NSNumber::numberWithInt(42).numberType(), CFNumberType::sInt32);
    EXPECT_EQ(NSNumber::numberWithLongLong(42).numberType(), CFNumberType::sInt64);
    EXPECT_EQ(NSNumber::numberWithDouble(42).numberType(), CFNumberType::float64);
    EXPECT_EQ(NSNumber::numberWithFloat(42).numberType(), CFNumberType::float32);
    EXPECT_TRUE(NSNumber::numberWithBool(true).isBoolean());
    EXPECT_EQ(NSNumber::numberWithDouble(2.5).stringValue(), "2.5");
    EXPECT_EQ(NSNumber::numberWithInt(-7).stringValue(), "-7");
    EXPECT_EQ(NSNumber::numberWithDouble(2.5).value().type(), Value::Type::real);
    EXPECT_EQ(NSNumber::numberWithInt(2).value().type(), Value::Type::int64);
    // fromValue keeps the kind of the Value, so a real Value becomes a float64 number; a text
    // Value, even one that reads as a number, gives an empty optional.
    EXPECT_EQ(NSNumber::fromValue(Value(2.0))->numberType(), CFNumberType::float64);
    EXPECT_FALSE(NSNumber::fromValue(Value("2")).has_value());
}

TEST(NSNumber, ConvertsFloatsTowardZeroAndSaturates) {
    EXPECT_EQ(NSNumber::numberWithDouble(-2.9).longLongValue(), -2);
    EXPECT_EQ(NSNumber::numberWithDouble(1e300).longLongValue(), std::numeric_limits<long long>::max());
    EXPECT_EQ(NSNumber::numberWithDouble(-1e300).longLongValue(), std::numeric_limits<long long>::min());
    // NaN converts to 0 rather than to either bound.
    EXPECT_EQ(NSNumber::numberWithDouble(std::nan("")).longLongValue(), 0);
}

TEST(NSNumber, ComparesExactlyAcrossKinds) {
    EXPECT_EQ(NSNumber::numberWithInt(3), NSNumber::numberWithDouble(3.0));
    // (1 << 53) + 1 has no exact double, so converting it to double would round it to 2^53 and
    // make the two compare equal; greater and less below show the comparison does not go through
    // double.
    const NSNumber big = NSNumber::numberWithLongLong((1LL << 53) + 1);
    EXPECT_EQ(big.compare(NSNumber::numberWithDouble(0x1p53)), std::partial_ordering::greater);
    EXPECT_EQ(NSNumber::numberWithDouble(0x1p53).compare(big), std::partial_ordering::less);
    EXPECT_EQ(NSNumber::numberWithDouble(2.5).compare(NSNumber::numberWithInt(2)), std::partial_ordering::greater);
    EXPECT_EQ(NSNumber::numberWithInt(-3).compare(NSNumber::numberWithDouble(-2.5)), std::partial_ordering::less);
    // A NaN operand makes the result unordered, as std::partial_ordering defines for NaN.
    EXPECT_EQ(NSNumber::numberWithDouble(std::nan("")).compare(NSNumber::numberWithInt(0)),
              std::partial_ordering::unordered);
}
