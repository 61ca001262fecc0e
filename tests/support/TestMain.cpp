#include "platform/dispatch/DispatchSource.h"
#include "tests/support/IsolatedUserFolders.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    const test_support::IsolatedUserFolders userFolders;
    // Caches empty on memory pressure: a stall caused by the other work on the machine must not empty
    // them under a test's checks. Tests deliver the events they need themselves.
    dispatch::DispatchSource::ignoreSystemMemoryPressure();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
