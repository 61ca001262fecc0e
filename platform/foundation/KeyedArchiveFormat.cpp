/*
 * Writes and reads the archive byte form described in the header. Writer appends little-endian
 * fields to a growing byte vector. Reader walks a pointer over the archive and checks every length
 * and count against the bytes left before it copies or reserves anything. write emits the header
 * and then the top-level fields. read checks the header, parses the fields and then refuses any
 * trailing bytes. Both sides call enter only for arrays, dictionaries and objects, so scalars
 * never count towards maximumDepth.
 */
#include "platform/foundation/KeyedArchiveFormat.h"

#include "platform/foundation/NSCoding.h"

#include <bit>
#include <cstring>
#include <limits>

namespace foundation::keyedarchive {

namespace {

constexpr std::uint8_t magic[4] = {'L', 'X', 'K', 'A'};

enum Tag : std::uint8_t {
    tagNull = 0,
    tagFalse = 1,
    tagTrue = 2,
    tagInt64 = 3,
    tagReal = 4,
    tagString = 5,
    tagData = 6,
    tagDate = 7,
    tagArray = 8,
    tagDictionary = 9,
    tagObject = 10,
};

// The smallest encodings of an element and of a keyed entry (an empty key and a one-byte value), which
// bound how many of them the remaining bytes can hold.
constexpr std::size_t minimumValueSize = 1;
// An entry needs at least a 4-byte key length with an empty key and a 1-byte tag, so 5 bytes; for
// example, 20 remaining bytes can hold at most 4 entries.
constexpr std::size_t minimumEntrySize = 4 + minimumValueSize;

class Writer {
public:
    Data finish() { return Data(std::move(bytes_)); }

    void header() {
        bytes_.insert(bytes_.end(), std::begin(magic), std::end(magic));
        unsigned16(currentVersion);
    }

    // Keys are written in the order given and never sorted here; the reader rejects keys that are
    // not strictly ascending, so callers must pass sorted Fields.
    void fields(const Fields &fields, int depth) {
        count(fields.size());
        for (const auto &[key, node] : fields) {
            text(key);
            value(node, depth);
        }
    }

private:
    void value(const Node &node, int depth) {
        switch (node.kind()) {
        case Node::Kind::null: tag(tagNull); break;
        case Node::Kind::boolean: tag(std::get<bool>(node.value) ? tagTrue : tagFalse); break;
        case Node::Kind::int64:
            tag(tagInt64);
            // The two's-complement bit pattern is stored, and the reader casts it back, so
            // negative values round-trip.
            unsigned64(static_cast<std::uint64_t>(std::get<std::int64_t>(node.value)));
            break;
        case Node::Kind::real:
            tag(tagReal);
            // bit_cast keeps the exact IEEE bits, so every double, including NaN and negative
            // zero, reads back unchanged.
            unsigned64(std::bit_cast<std::uint64_t>(std::get<double>(node.value)));
            break;
        case Node::Kind::string:
            tag(tagString);
            text(std::get<std::string>(node.value));
            break;
        case Node::Kind::data: {
            const Data &data = std::get<Data>(node.value);
            tag(tagData);
            count(data.size());
            bytes_.insert(bytes_.end(), data.begin(), data.end());
            break;
        }
        case Node::Kind::date:
            tag(tagDate);
            unsigned64(std::bit_cast<std::uint64_t>(std::get<Date>(node.value).timeIntervalSinceReferenceDate()));
            break;
        case Node::Kind::array: {
            // The depth check comes before the container's tag is written; an exception abandons
            // the whole writer anyway.
            enter(depth);
            const auto &elements = std::get<Node::Array>(node.value);
            tag(tagArray);
            count(elements.size());
            for (const Node &element : elements)
                value(element, depth + 1);
            break;
        }
        case Node::Kind::dictionary:
            enter(depth);
            tag(tagDictionary);
            // Top-level entries are at depth 0. Each container checks its own depth and passes
            // depth + 1 to its contents, so the 128th nested container is at depth 127 and passes,
            // while a 129th at depth 128 throws.
            fields(std::get<Node::Dictionary>(node.value).entries, depth + 1);
            break;
        case Node::Kind::object: {
            enter(depth);
            const auto &object = std::get<Node::Object>(node.value);
            // The reader rejects an empty class name too, so both sides agree on which archives
            // are well formed.
            if (object.className.empty())
                throw NSInvalidArchiveOperationException("an object has no class name");
            tag(tagObject);
            text(object.className);
            fields(object.fields, depth + 1);
            break;
        }
        }
    }

    static void enter(int depth) {
        if (depth >= maximumDepth)
            throw NSInvalidArchiveOperationException("values are nested more than " + std::to_string(maximumDepth) +
                                                     " levels deep");
    }

    void tag(Tag tag) { bytes_.push_back(tag); }

    void count(std::size_t count) {
        // Up to 4294967295 fits the u32 field. The value is written low byte first, so 258 becomes
        // 02 01 00 00.
        if (count > std::numeric_limits<std::uint32_t>::max())
            throw NSInvalidArchiveOperationException("a value holds more than 4294967295 bytes or elements");
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<std::uint8_t>(count >> shift));
    }

    void text(std::string_view text) {
        count(text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }

    void unsigned16(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }

    void unsigned64(std::uint64_t value) {
        for (int shift = 0; shift < 64; shift += 8)
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }

    std::vector<std::uint8_t> bytes_;
};

class Reader {
public:
    // The reader keeps raw pointers into the archive's bytes, so the Data must outlive the reader.
    explicit Reader(const Data &archive) : next_(archive.bytes()), end_(archive.bytes() + archive.size()) {}

    void header() {
        // The size check comes first so that memcmp never reads past a short archive.
        if (remaining() < sizeof magic || std::memcmp(next_, magic, sizeof magic) != 0)
            fail("the data is not an archive");
        next_ += sizeof magic;
        const std::uint16_t version = unsigned16();
        if (version != currentVersion)
            fail("the archive has the unsupported version " + std::to_string(version));
    }

    Fields fields(int depth) {
        // The count is bounded by remaining bytes divided by 5, so the reserve below cannot be
        // inflated by a forged count.
        const std::uint32_t entries = count(minimumEntrySize);
        Fields fields;
        fields.reserve(entries);
        for (std::uint32_t i = 0; i < entries; ++i) {
            std::string key = text();
            // Each key must be strictly greater than the one before, which rejects both repeats
            // and disorder and keeps find's binary search valid.
            if (!fields.empty() && !(fields.back().first < key))
                fail("the key \"" + key + "\" is out of order or repeated");
            Node node = value(depth);
            fields.emplace_back(std::move(key), std::move(node));
        }
        return fields;
    }

    // Called only after the top-level fields, so any trailing bytes make the whole archive
    // invalid.
    void end() const {
        if (next_ != end_)
            fail("the archive is followed by " + std::to_string(remaining()) + " more bytes");
    }

private:
    Node value(int depth) {
        const std::uint8_t tag = byte();
        switch (tag) {
        case tagNull: return Node{};
        case tagFalse:
        // Both Boolean tags share this case, and the tag itself gives the value.
        case tagTrue: return Node{tag == tagTrue};
        case tagInt64: return Node{static_cast<std::int64_t>(unsigned64())};
        case tagReal: return Node{std::bit_cast<double>(unsigned64())};
        case tagString: return Node{text()};
        case tagData: {
            // Raw data is one byte per item, so its length may not exceed the bytes that remain.
            const std::uint32_t length = count(1);
            Data data(next_, length);
            next_ += length;
            return Node{std::move(data)};
        }
        case tagDate: return Node{Date(std::bit_cast<double>(unsigned64()))};
        case tagArray: {
            enter(depth);
            // Every element takes at least its 1-byte tag, which bounds the count before reserve.
            const std::uint32_t elements = count(minimumValueSize);
            Node::Array array;
            array.reserve(elements);
            for (std::uint32_t i = 0; i < elements; ++i)
                array.push_back(value(depth + 1));
            return Node{std::move(array)};
        }
        case tagDictionary: enter(depth); return Node{Node::Dictionary{fields(depth + 1)}};
        case tagObject: {
            enter(depth);
            std::string className = text();
            if (className.empty())
                fail("an object has no class name");
            return Node{Node::Object{std::move(className), fields(depth + 1)}};
        }
        // fail never returns, so the switch needs no return after it.
        default: fail("unknown value tag " + std::to_string(tag));
        }
    }

    static void enter(int depth) {
        if (depth >= maximumDepth)
            fail("values are nested more than " + std::to_string(maximumDepth) + " levels deep");
    }

    // Every read error funnels through here as NSInvalidUnarchiveOperationException.
    [[noreturn]] static void fail(const std::string &reason) { throw NSInvalidUnarchiveOperationException(reason); }

    std::size_t remaining() const noexcept { return static_cast<std::size_t>(end_ - next_); }

    void need(std::size_t bytes) const {
        if (remaining() < bytes)
            fail("the archive is truncated");
    }

    // A length or count, refused unless the remaining bytes can hold that many items of the given size.
    std::uint32_t count(std::size_t itemSize) {
        std::uint32_t count = 0;
        need(4);
        for (int shift = 0; shift < 32; shift += 8)
            count |= static_cast<std::uint32_t>(*next_++) << shift;
        // Dividing instead of multiplying avoids overflow. For example, a count of 1000 with item
        // size 5 and 4000 bytes left gives 4000 / 5 = 800, which is less than 1000, so it fails.
        if (count > remaining() / itemSize)
            fail("the archive is truncated");
        return count;
    }

    std::string text() {
        const std::uint32_t length = count(1);
        // The bytes are copied as they are; nothing checks that they are UTF-8.
        std::string text(reinterpret_cast<const char *>(next_), length);
        next_ += length;
        return text;
    }

    std::uint8_t byte() {
        need(1);
        return *next_++;
    }

    std::uint16_t unsigned16() {
        need(2);
        // The first byte is the low one, matching the writer's unsigned16.
        const std::uint16_t value = static_cast<std::uint16_t>(next_[0] | next_[1] << 8);
        next_ += 2;
        return value;
    }

    std::uint64_t unsigned64() {
        need(8);
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 8)
            value |= static_cast<std::uint64_t>(*next_++) << shift;
        return value;
    }

    const std::uint8_t *next_;
    const std::uint8_t *end_;
};

} // namespace

Data write(const Fields &topLevel) {
    Writer writer;
    writer.header();
    writer.fields(topLevel, 0);
    return writer.finish();
}

// header, fields and end must run in this order because each advances the same cursor.
Fields read(const Data &archive) {
    Reader reader(archive);
    reader.header();
    Fields fields = reader.fields(0);
    reader.end();
    return fields;
}

} // namespace foundation::keyedarchive
