/*
 * Tests errorFromException. An NSErrorException gives back the very error it carried, a
 * runtime_error gives an error in LXExceptionErrorDomain with its text, and a thrown int gives
 * "Unknown error".
 */
#include "platform/foundation/ErrorFromException.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ErrorFromException, AnNSErrorExceptionGivesItsOwnErrorAndOthersTheirText) {
    const foundation::NSErrorPtr thrown = foundation::NSError::make(foundation::NSPOSIXErrorDomain, 2);
    EXPECT_EQ(foundation::errorFromException(std::make_exception_ptr(foundation::NSErrorException(thrown))), thrown);

    const foundation::NSErrorPtr error =
        foundation::errorFromException(std::make_exception_ptr(std::runtime_error("Error opening the library")));
    EXPECT_EQ(error->domain(), foundation::LXExceptionErrorDomain);
    EXPECT_EQ(error->localizedDescription(), "Error opening the library");

    EXPECT_EQ(foundation::errorFromException(std::make_exception_ptr(42))->localizedDescription(), "Unknown error");
}

} // namespace
