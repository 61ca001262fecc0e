#pragma once

// Runs a reference command-line tool (ffmpeg, flac, ...) and captures what it writes to standard
// output, for tests that compare our decoders with the format's own tools.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Whether `tool` is found on the PATH.
inline bool ToolAvailable(const std::string &tool) {
    const std::string command = "command -v '" + tool + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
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
