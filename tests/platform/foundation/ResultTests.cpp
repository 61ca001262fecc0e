/*
 * Checks that Result holds either a callable's return value or the exception it threw. capturing
 * runs the lambda at once. get returns the value, or rethrows the captured exception with its own
 * type. This holds for both value and void results.
 */
#include "platform/foundation/Result.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using foundation::Result;

TEST(Result, CarriesAValueOrRethrowsTheError) {
    auto success = Result<std::string>::capturing([] { return std::string("value"); });
    EXPECT_TRUE(success.isSuccess());
    EXPECT_EQ(success.get(), "value");
    EXPECT_FALSE(success.error());

    // The explicit return type gives the throwing lambda a std::string result, so capturing yields
    // a Result<std::string>.
    auto failure = Result<std::string>::capturing([]() -> std::string { throw std::runtime_error("boom"); });
    EXPECT_TRUE(failure.isFailure());
    EXPECT_TRUE(failure.error());
    EXPECT_THROW(failure.get(), std::runtime_error);

    auto voidFailure = Result<void>::capturing([] { throw std::invalid_argument("bad"); });
    EXPECT_THROW(voidFailure.get(), std::invalid_argument);
    EXPECT_NO_THROW(Result<void>::success().get());

    // A failure always has an error to rethrow.
    EXPECT_THROW(Result<int>::failure(nullptr).get(), std::logic_error);
    EXPECT_THROW(Result<void>::failure(nullptr).get(), std::logic_error);
}
