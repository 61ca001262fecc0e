#include "engine/decoding/musepack/SV8Packets.h"

#include "engine/decoding/KMRContentTypeMethods.h"
#include "engine/decoding/musepack/SourceBytes.h"

#include <algorithm>
#include <vector>

namespace kmr::musepack {

namespace {

// The largest seek table that libmpcdec keeps: it drops entries of a larger one.
constexpr std::uint64_t kMaxSeekTableSize = 65536;
// libmpcdec shifts its int frame length by the seek distance; a larger shift overflows.
constexpr unsigned kMaxSeekPower = 20;
// The bytes of the file that libmpcdec holds after a packet among the header packets.
constexpr std::int64_t kHeldAfterHeaderPacket = 11;
// Enough bytes of a stream header's payload for the fields up to the block power.
constexpr std::int64_t kStreamHeaderFieldsLength = 32;

struct PacketHeader {
    char key[2];
    // The bytes of the key and the size.
    std::int64_t headerLength;
    // As libmpcdec steps over the packet: it adds the header to a stated size smaller than the
    // header.
    std::uint64_t length;

    bool is(const char *other) const { return key[0] == other[0] && key[1] == other[1]; }
};

// The header of the packet at the position of a file of the length: a key of two capital letters,
// then the packet's size (which counts the key and itself) in 7-bit groups, the high bit set on all
// but the last. Nothing when the file holds none there.
std::optional<PacketHeader> ReadPacketHeader(KMRInputSource &input, std::int64_t position, std::int64_t length) {
    if (position < 0 || position >= length)
        return std::nullopt;
    const std::vector<std::uint8_t> bytes = readAt(input, position, std::min<std::int64_t>(2 + 9, length - position));
    if (bytes.size() < 3 || bytes[0] < 'A' || bytes[0] > 'Z' || bytes[1] < 'A' || bytes[1] > 'Z')
        return std::nullopt;
    PacketHeader header{{char(bytes[0]), char(bytes[1])}, 2, 0};
    std::uint64_t size = 0;
    do {
        size = size << 7 | (bytes[header.headerLength] & 0x7F);
    } while ((bytes[header.headerLength++] & 0x80) && header.headerLength < std::int64_t(bytes.size()));
    if (bytes[header.headerLength - 1] & 0x80)
        return std::nullopt;
    header.length = size >= std::uint64_t(header.headerLength) ? size : size + header.headerLength;
    return header;
}

// Reads bits from the high bit of each byte down, as libmpcdec does; a read past the end reads
// zeros and is remembered.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t> &bytes) : bytes_(bytes) {}

    bool overran() const { return overran_; }
    std::size_t bitsRead() const { return position_; }

    std::uint32_t read(unsigned count) {
        std::uint32_t value = 0;
        for (; count > 0; --count, ++position_) {
            overran_ = overran_ || position_ >= bytes_.size() * 8;
            const unsigned bit = overran_ ? 0 : bytes_[position_ / 8] >> (7 - position_ % 8) & 1;
            value = value << 1 | bit;
        }
        return value;
    }

    // A size as the packet headers write it, here at any bit position.
    std::uint64_t size() {
        std::uint64_t size = 0;
        std::uint32_t byte = 0;
        do {
            byte = read(8);
            size = size << 7 | (byte & 0x7F);
        } while ((byte & 0x80) && !overran_);
        return size;
    }

    // A Golomb code of parameter 12: the count of zeros before a one, then 12 bits.
    std::uint32_t golomb() {
        std::uint32_t zeros = 0;
        while (!overran_ && read(1) == 0)
            ++zeros;
        return zeros << 12 | read(12);
    }

private:
    const std::vector<std::uint8_t> &bytes_;
    std::size_t position_ = 0;
    bool overran_ = false;
};

// libmpcdec's seek table: bit positions in the file, entry j for audio packet j << packetShift.
struct SeekTable {
    std::vector<std::uint32_t> entries;
    unsigned packetShift = 0;
    // Whether libmpcdec made it within its int arithmetic and the bytes it holds; no entries when not.
    bool withinBounds = true;
};

// What libmpcdec's seek table uses of a stream header ("SH").
struct StreamHeader {
    std::uint64_t samples = 0;
    unsigned blockPower = 0;
};

// After the CRC and the stream version: the sample count, the beginning silence, 3 bits of sample
// frequency, 5 of bands, 4 of channels and 1 of mid-side, then the block power halved.
StreamHeader ReadStreamHeader(const std::vector<std::uint8_t> &payload) {
    BitReader bits(payload);
    bits.read(32);
    bits.read(8);
    StreamHeader header;
    header.samples = bits.size();
    bits.size();
    bits.read(13);
    header.blockPower = bits.read(3) * 2;
    return header;
}

// The entries of libmpcdec's table of the samples with an entry for every 2^seekPower Musepack frames.
std::uint64_t TableCapacity(unsigned seekPower, std::uint64_t samples) {
    return 2 + samples / (std::uint64_t{MPC_FRAME_LENGTH} << seekPower);
}

// The seek power that libmpcdec settles on from the one given: it adds to it while its table of the
// samples would be too long. Nothing when it would shift its int frame length past an int on the way
// (which from 2^25 on is 0 in 32 bits, and a division by zero).
std::optional<unsigned> SettledSeekPower(unsigned seekPower, std::uint64_t samples) {
    for (; seekPower <= kMaxSeekPower; ++seekPower)
        if (TableCapacity(seekPower, samples) <= kMaxSeekTableSize)
            return seekPower;
    return std::nullopt;
}

// The seek table that libmpcdec makes of an ST packet, from the bytes it holds from the packet's
// payload on, in its own arithmetic (32-bit positions in bits, entries dropped from a table it finds
// too long). It decodes as many entries as the packet states. A size that it reads past the bytes it
// holds ends within its buffer, but a Golomb code skips the buffer's zeros to its end and beyond: that,
// like a shift of its frame length past an int, leaves the table not within bounds. No entries either
// when it reads past the payload or keeps no entry: libmpcdec then seeks from entries that are not in
// the file, or from far outside its table.
SeekTable ReadSeekTable(const std::vector<std::uint8_t> &held, std::size_t payloadSize, const StreamHeader &header,
                        std::int64_t headerPosition) {
    BitReader bits(held);
    std::uint32_t fileEntries = static_cast<std::uint32_t>(bits.size());
    const unsigned fileSeekPower = header.blockPower + bits.read(4);
    const std::optional<unsigned> seekPower = SettledSeekPower(fileSeekPower, header.samples);
    if (!seekPower)
        return SeekTable{{}, 0, false};
    const unsigned dropped = *seekPower - fileSeekPower;
    const std::uint64_t capacity = TableCapacity(*seekPower, header.samples);
    if ((fileEntries >> dropped) > capacity)
        fileEntries = static_cast<std::uint32_t>(capacity << dropped);
    const std::uint32_t kept = (fileEntries + ((1u << dropped) - 1)) >> dropped;

    // The first two entries are offsets from the stream's header; each further one is given by its
    // second difference, in bytes, with the sign in the low bit.
    const auto readOffset = [&] { return static_cast<std::uint32_t>((bits.size() + headerPosition) * 8); };
    SeekTable table{{readOffset()}, *seekPower - header.blockPower};
    if (kept != 1) {
        std::uint32_t last[2] = {table.entries[0], readOffset()};
        if (dropped == 0)
            table.entries.push_back(last[1]);
        for (std::uint32_t i = 2; i < fileEntries && !bits.overran(); ++i) {
            std::uint32_t code = bits.golomb();
            if (code & 1)
                code = 0u - (code & ~1u);
            last[i & 1] = (code << 2) + 2 * last[(i - 1) & 1] - last[i & 1];
            if ((i & ((1u << dropped) - 1)) == 0)
                table.entries.push_back(last[i & 1]);
        }
    }
    if (bits.overran() && kept != 1 && fileEntries > 2)
        return SeekTable{{}, 0, false};
    if (kept == 0 || bits.bitsRead() > payloadSize * 8)
        return {};
    return table;
}

// What libmpcdec reads of the packets before the first audio packet.
struct HeaderPackets {
    // The last stream header there.
    StreamHeader streamHeader;
    std::optional<SeekTable> table;
};

// The seek table that libmpcdec reads while it walks the packets before the first audio packet:
// the first ST packet that comes there or that a stream offset packet ("SO") points at, read with
// what the stream header before it says. It holds the 11 bytes after a table among the header
// packets, and nothing after one that it seeks to. No entries when no stream header comes before the
// table, or one comes after it, as libmpcdec then seeks with values other than those it read it with.
HeaderPackets ReadHeaderPackets(KMRInputSource &input, std::int64_t length, std::int64_t headerPosition) {
    HeaderPackets packets;
    bool streamHeaderRead = false;
    std::int64_t position = headerPosition + 4;
    for (;;) {
        const auto header = ReadPacketHeader(input, position, length);
        if (!header || header->is("AP") || header->length > std::uint64_t(length - position))
            return packets;
        if (header->is("SH")) {
            if (packets.table) {
                packets.table->entries.clear();
                return packets;
            }
            packets.streamHeader =
                ReadStreamHeader(readAt(input, position + header->headerLength, kStreamHeaderFieldsLength));
            streamHeaderRead = true;
        }
        std::int64_t tablePosition = -1;
        std::int64_t heldAfter = 0;
        if (!packets.table && header->is("ST")) {
            tablePosition = position;
            heldAfter = kHeldAfterHeaderPacket;
        } else if (!packets.table && header->is("SO")) {
            // The ST packet's offset from the SO packet, added as libmpcdec adds it: to a position
            // in bits, kept in 32 bits.
            const std::vector<std::uint8_t> field = readAt(input, position + header->headerLength, 10);
            BitReader bits(field);
            const std::uint64_t pointer = bits.size();
            if (bits.overran()) {
                packets.table = SeekTable{};
                return packets;
            }
            tablePosition = static_cast<std::uint32_t>((pointer - header->headerLength) * 8 +
                                                       std::uint64_t(position + header->headerLength) * 8) >>
                            3;
        }
        const auto tableHeader = tablePosition < 0 ? std::nullopt : ReadPacketHeader(input, tablePosition, length);
        if (tableHeader && tableHeader->is("ST")) {
            const std::int64_t start = tablePosition + tableHeader->headerLength;
            const std::uint64_t size = tableHeader->length - std::uint64_t(tableHeader->headerLength);
            if (!streamHeaderRead || size > std::uint64_t(length - start)) {
                packets.table = SeekTable{};
                return packets;
            }
            packets.table = ReadSeekTable(readAt(input, start, std::int64_t(size) + heldAfter), size,
                                          packets.streamHeader, headerPosition);
        }
        position += std::int64_t(header->length);
    }
}

// Where libmpcdec reads the stream's magic: after the ID3v2 tag at the start, if any, whose size it
// reads without looking at the tag's version. Nothing when it refuses the tag.
std::optional<std::int64_t> StreamPosition(KMRInputSource &input) {
    const std::vector<std::uint8_t> tag = readAt(input, 0, KMRID3v2HeaderSize);
    if (tag.size() < 3 || tag[0] != 'I' || tag[1] != 'D' || tag[2] != '3')
        return 0;
    if (tag.size() < KMRID3v2HeaderSize || (tag[5] & 0x0F) || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80))
        return std::nullopt;
    return static_cast<std::int64_t>(id3v2TagTotalSize(foundation::Data(tag)));
}

} // namespace

std::optional<SV8PacketWalk> walkSV8Packets(KMRInputSource &input, const mpc_streaminfo &info) {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    if (!input.supportsSeeking() || !input.getOffset(&offset, nullptr) || !input.getLength(&length, nullptr))
        return std::nullopt;

    const std::optional<SeekTable> table = ReadHeaderPackets(input, length, info.header_position).table;
    SV8PacketWalk walk;
    walk.seekTableMatches = !table || !table->entries.empty();
    // Whether the entry for the packet, if the table has one, is the position.
    const auto entryMatches = [&](std::uint64_t packet, std::int64_t position) {
        if (!table || packet & ((std::uint64_t{1} << table->packetShift) - 1) ||
            (packet >> table->packetShift) >= table->entries.size())
            return true;
        return table->entries[packet >> table->packetShift] == std::uint64_t(position) * 8;
    };
    std::int64_t position = info.header_position + 4;
    while (!walk.streamEndFollows) {
        const auto header = ReadPacketHeader(input, position, length);
        if (!header)
            break;
        walk.streamEndFollows = header->is("SE");
        if (header->is("AP") || walk.streamEndFollows)
            walk.seekTableMatches = walk.seekTableMatches && entryMatches(walk.audioPackets, position);
        if (header->is("AP"))
            ++walk.audioPackets;
        // A packet that the file cuts short is the last that can be reached; it decodes up to the cut.
        if (header->length > std::uint64_t(length - position))
            break;
        position += std::int64_t(header->length);
    }
    if (!input.seekToOffset(offset, nullptr))
        return std::nullopt;
    return walk;
}

bool headerPacketsAreWithinBounds(KMRInputSource &input) {
    std::int64_t offset = 0;
    if (!input.supportsSeeking())
        return true;
    if (!input.getOffset(&offset, nullptr))
        return false;

    bool withinBounds = true;
    const std::optional<std::int64_t> position = StreamPosition(input);
    if (position && readAt(input, *position, 4) == std::vector<std::uint8_t>{'M', 'P', 'C', 'K'}) {
        std::int64_t length = 0;
        withinBounds = input.getLength(&length, nullptr);
        if (withinBounds) {
            const HeaderPackets packets = ReadHeaderPackets(input, length, *position);
            // Without a table in the file, libmpcdec starts its own at an entry for every 2^6
            // Musepack frames, or for every block when its blocks are longer.
            withinBounds = packets.table ? packets.table->withinBounds
                                         : SettledSeekPower(std::max(6u, packets.streamHeader.blockPower),
                                                            packets.streamHeader.samples)
                                               .has_value();
        }
    }
    return input.seekToOffset(offset, nullptr) && withinBounds;
}

} // namespace kmr::musepack
