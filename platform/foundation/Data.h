#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// A byte buffer with value semantics. Absence is not a state of Data: where "no data" differs
// from "empty data" (a NULL column against a zero-length BLOB), use std::optional<Data>.
class Data {
public:
    Data() = default;
    Data(const void *bytes, std::size_t length);
    explicit Data(std::vector<std::uint8_t> bytes) noexcept : bytes_(std::move(bytes)) {}
    Data(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}

    // The bytes of the text, without a terminating NUL.
    static Data fromString(std::string_view text);

    const std::uint8_t *bytes() const noexcept { return bytes_.data(); }
    const std::uint8_t *data() const noexcept { return bytes_.data(); }
    std::uint8_t *mutableBytes() noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    std::size_t length() const noexcept { return bytes_.size(); }
    bool empty() const noexcept { return bytes_.empty(); }

    const std::vector<std::uint8_t> &vector() const noexcept { return bytes_; }
    std::vector<std::uint8_t> &vector() noexcept { return bytes_; }
    std::string_view stringView() const noexcept {
        return {reinterpret_cast<const char *>(bytes_.data()), bytes_.size()};
    }

    std::uint8_t operator[](std::size_t index) const noexcept { return bytes_[index]; }
    std::uint8_t &operator[](std::size_t index) noexcept { return bytes_[index]; }
    auto begin() const noexcept { return bytes_.begin(); }
    auto end() const noexcept { return bytes_.end(); }

    void append(const void *bytes, std::size_t length);
    void append(const Data &other) { append(other.bytes(), other.size()); }
    void resize(std::size_t length) { bytes_.resize(length); }

    // The bytes [offset, offset + length); throws std::out_of_range when the range leaves the buffer.
    Data subdata(std::size_t offset, std::size_t length) const;

    // "{length = 4, bytes = 0x01020304}"; longer buffers show their first and last 8 bytes.
    std::string description() const;

    bool operator==(const Data &) const = default;
    auto operator<=>(const Data &) const = default;

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace foundation

template <>
struct std::hash<foundation::Data> {
    std::size_t operator()(const foundation::Data &data) const noexcept {
        return std::hash<std::string_view>{}(data.stringView());
    }
};
