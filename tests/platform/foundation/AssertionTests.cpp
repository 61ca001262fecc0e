/*
 * Death tests for the assertion macros. NSParameterAssert prints the function, file, line and
 * failed condition, NSAssert prints its description, and both end the process.
 */
#include "platform/foundation/Assertion.h"

#include <gtest/gtest.h>

namespace {

int checkedLength(const char *text) {
    NSParameterAssert(text != nullptr);
    return static_cast<int>(std::char_traits<char>::length(text));
}

} // namespace

TEST(NSParameterAssertDeathTest, NamesTheConditionAndAborts) {
    EXPECT_EQ(checkedLength("abc"), 3);
    // The message names the enclosing function and the condition as written.
    EXPECT_DEATH(checkedLength(nullptr), "\\*\\*\\* Assertion failure in checkedLength, .*AssertionTests\\.cpp:[0-9]+\n"
                                         "Invalid parameter not satisfying: text != nullptr\n");
}

TEST(NSAssertDeathTest, PrintsTheDescriptionAndAborts) {
    const int channels = 0;
    EXPECT_DEATH(NSAssert(channels > 0, "Unsupported channel count"),
                 "\\*\\*\\* Assertion failure in .*AssertionTests\\.cpp:[0-9]+\nUnsupported channel count\n");
}
