#pragma once

// Tiny WAVE files whose INFO chunk names their title, for the watcher's tests and benchmark.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace watcher_test {

namespace fs = std::filesystem;

// A mono 8 kHz 16-bit WAVE file of 10 ms whose INFO chunk holds the title.
inline std::string waveWithTitle(const std::string &title) {
    const auto u32 = [](std::string &out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    const auto u16 = [](std::string &out, std::uint16_t value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>(value >> 8));
    };
    std::string name = title + '\0';
    if (name.size() % 2 != 0)
        name.push_back('\0');
    std::string body = "WAVE";
    body += "fmt ";
    u32(body, 16);
    u16(body, 1);
    u16(body, 1);
    u32(body, 8000);
    u32(body, 16000);
    u16(body, 2);
    u16(body, 16);
    body += "LIST";
    u32(body, static_cast<std::uint32_t>(4 + 8 + name.size()));
    body += "INFOINAM";
    u32(body, static_cast<std::uint32_t>(title.size() + 1));
    body += name;
    body += "data";
    u32(body, 160);
    for (int i = 0; i < 80; ++i)
        u16(body, static_cast<std::uint16_t>(i * 300));
    std::string file = "RIFF";
    u32(file, static_cast<std::uint32_t>(body.size()));
    return file + body;
}

inline void writeTrack(const fs::path &path, const std::string &title) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << waveWithTitle(title);
}

} // namespace watcher_test
