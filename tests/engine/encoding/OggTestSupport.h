#pragma once

// Reading back the Ogg streams the encoders write, page by page and packet by packet, with libogg.

#include "tests/support/CommandOutput.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <filesystem>

#include <cstdint>
#include <string>
#include <vector>

namespace encoder_tests {

struct OggPacket {
    std::vector<std::uint8_t> bytes;
    std::int64_t granulePosition;
    std::int64_t packetNumber;
    bool beginningOfStream;
    bool endOfStream;
    // The index of the page on which the packet ends.
    int page;
};

struct OggPageInfo {
    std::int64_t granulePosition;
    bool continued;
    bool endOfStream;
    // The packets that end on the page.
    int packets;
};

struct OggStream {
    std::vector<OggPageInfo> pages;
    std::vector<OggPacket> packets;
};

// The pages and packets of the first logical stream of the bytes.
inline OggStream ReadOggStream(const std::vector<std::uint8_t> &bytes) {
    OggStream stream;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), buffer);
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state state;
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&state, ogg_page_serialno(&page));
            started = true;
        }
        stream.pages.push_back({ogg_page_granulepos(&page), ogg_page_continued(&page) != 0, ogg_page_eos(&page) != 0,
                                ogg_page_packets(&page)});
        ogg_stream_pagein(&state, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&state, &packet) == 1)
            stream.packets.push_back({std::vector<std::uint8_t>(packet.packet, packet.packet + packet.bytes),
                                      packet.granulepos, packet.packetno, packet.b_o_s != 0, packet.e_o_s != 0,
                                      static_cast<int>(stream.pages.size()) - 1});
    }
    if (started)
        ogg_stream_clear(&state);
    ogg_sync_clear(&sync);
    return stream;
}

inline std::uint32_t LE32(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    return std::uint32_t(bytes.at(at)) | std::uint32_t(bytes.at(at + 1)) << 8 | std::uint32_t(bytes.at(at + 2)) << 16 |
           std::uint32_t(bytes.at(at + 3)) << 24;
}

inline std::uint16_t LE16(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

// ogginfo's report on the file, warnings and errors included, whatever its exit status.
inline std::string OggInfo(const std::filesystem::path &path) {
    const auto output =
        test_support::CommandOutput("ogginfo " + test_support::ShellQuote(path.string()) + " 2>&1; true");
    return output ? std::string(output->begin(), output->end()) : "";
}

} // namespace encoder_tests
