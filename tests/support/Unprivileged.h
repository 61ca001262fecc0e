#pragma once

// Tests of files that cannot be read or written run as root, to whom every file is open: such a test runs
// itself again as an unprivileged user and passes when that run passes.

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace test_support {

inline constexpr uid_t kUnprivilegedUser = 65534;

// As root: runs the current test in this test binary as the unprivileged user, with the environment
// changed by `environment`, checks that it passed and answers true; the caller then returns. False when
// this process is not root, which runs the test itself.
inline bool RanAsUnprivilegedUser(std::map<std::string, std::string> environment = {{"TMPDIR", "/tmp"}}) {
    if (::geteuid() != 0)
        return false;
    const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
    const std::string id = std::to_string(kUnprivilegedUser);
    ChildProcess child("/usr/bin/setpriv",
                       {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                        std::filesystem::read_symlink("/proc/self/exe").string(),
                        std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()},
                       environment);
    EXPECT_TRUE(child.started());
    std::string output;
    while (const std::optional<std::string> line = child.readLine(std::chrono::seconds(120)))
        output += *line + "\n";
    EXPECT_EQ(child.waitForExit(), 0) << "the unprivileged run failed:\n" << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return true;
}

} // namespace test_support
