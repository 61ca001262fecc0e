#pragma once

// Runs a reference command-line tool (ffmpeg, flac, ...) and captures what it writes to standard
// output, for tests that compare our decoders with the format's own tools.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Whether `tool` is found on the PATH.
inline bool ToolAvailable(const std::string &tool) {
    const std::string command = "command -v '" + tool + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Whether a test that lacks a reference tool or server fails instead of skipping: CI sets
// LYRAFON_REQUIRE_TOOLS=1, so that a machine missing a package cannot pass by skipping its checks.
inline bool ToolsRequired() {
    const char *value = std::getenv("LYRAFON_REQUIRE_TOOLS");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

// A path quoted for the shell.
inline std::string ShellQuote(const std::string &text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The standard output of a shell command, or nothing when it cannot run or exits with failure.
inline std::optional<std::vector<uint8_t>> CommandOutput(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::vector<uint8_t> output;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.insert(output.end(), chunk, chunk + got);
    if (pclose(pipe) != 0)
        return std::nullopt;
    return output;
}

} // namespace test_support

// Skips the current test with the message, or fails it when tools are required (see ToolsRequired).
#define SKIP_OR_FAIL_WITHOUT(message)                                                                                  \
    do {                                                                                                               \
        if (test_support::ToolsRequired())                                                                             \
            FAIL() << (message) << " (LYRAFON_REQUIRE_TOOLS is set)";                                                  \
        else                                                                                                           \
            GTEST_SKIP() << (message);                                                                                 \
    } while (0)

// Skips (or fails, see ToolsRequired) the current test when a command-line tool it needs is not installed.
#define SKIP_WITHOUT_TOOL(tool)                                                                                        \
    do {                                                                                                               \
        if (!test_support::ToolAvailable(tool))                                                                        \
            SKIP_OR_FAIL_WITHOUT(std::string("The command-line tool \"") + (tool) +                                   \
                                 "\" is not installed; this test needs it (scripts/bootstrap installs it).");          \
    } while (0)
