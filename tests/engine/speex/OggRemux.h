#pragma once

// Takes the packets of an Ogg stream apart and puts streams back together with libogg, so that
// tests can make the Speex streams that speexenc does not: changed header fields, extra header
// packets, pages of other logical streams, chained streams, a missing end-of-stream flag.

#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ogg_remux {

using Bytes = std::vector<std::uint8_t>;

// The packets of the stream's first logical stream, in order.
inline std::vector<Bytes> Packets(const Bytes &file) {
    std::vector<Bytes> packets;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.data(), file.size());
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_stream_state stream{};
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
        }
        if (ogg_page_serialno(&page) != stream.serialno)
            continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
    }
    if (started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

// Writes packets as one logical stream, each packet on a page of its own.
class StreamWriter {
public:
    explicit StreamWriter(int serial) { ogg_stream_init(&stream_, serial); }
    ~StreamWriter() { ogg_stream_clear(&stream_); }
    StreamWriter(const StreamWriter &) = delete;
    StreamWriter &operator=(const StreamWriter &) = delete;

    // The page bytes of the packet.
    Bytes Page(const Bytes &data, bool endOfStream = false) {
        ogg_packet packet{};
        packet.packet = const_cast<unsigned char *>(data.data());
        packet.bytes = long(data.size());
        packet.b_o_s = number_ == 0;
        packet.e_o_s = endOfStream;
        packet.granulepos = number_ * 160;
        packet.packetno = number_++;
        ogg_stream_packetin(&stream_, &packet);
        Bytes out;
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
        return out;
    }

private:
    ogg_stream_state stream_{};
    std::int64_t number_ = 0;
};

inline void Append(Bytes &to, const Bytes &from) {
    to.insert(to.end(), from.begin(), from.end());
}

// A whole stream of the packets, the last flagged end-of-stream when asked.
inline Bytes Stream(const std::vector<Bytes> &packets, int serial, bool endOfStream = true) {
    StreamWriter writer(serial);
    Bytes out;
    for (std::size_t i = 0; i < packets.size(); ++i)
        Append(out, writer.Page(packets[i], endOfStream && i + 1 == packets.size()));
    return out;
}

// Sets a little-endian 32-bit field of a packet.
inline void SetField(Bytes &packet, std::size_t offset, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        packet[offset + i] = std::uint8_t(std::uint32_t(value) >> (8 * i));
}

} // namespace ogg_remux
