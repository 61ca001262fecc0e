#include "tests/support/IsolatedUserFolders.h"

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    const test_support::IsolatedUserFolders userFolders;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
