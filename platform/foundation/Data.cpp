/*
 * The constructors and fromString all pass through append, which copies bytes into the vector.
 * subdata builds a new Data from a range it checks first.
 */
#include "platform/foundation/Data.h"

#include <cstring>
#include <stdexcept>

namespace foundation {

Data::Data(const void *bytes, std::size_t length) {
    append(bytes, length);
}

Data Data::fromString(std::string_view text) {
    return Data(text.data(), text.size());
}

void Data::append(const void *bytes, std::size_t length) {
    // Returning early for zero length means a null pointer with length 0 is never used for pointer
    // arithmetic.
    if (length == 0)
        return;
    auto start = static_cast<const std::uint8_t *>(bytes);
    bytes_.insert(bytes_.end(), start, start + length);
}

Data Data::subdata(std::size_t offset, std::size_t length) const {
    // Offset is checked first so the subtraction cannot underflow. Comparing length with size -
    // offset, rather than offset + length with size, means a huge length cannot wrap around.
    if (offset > bytes_.size() || length > bytes_.size() - offset)
        throw std::out_of_range("Data::subdata range outside the buffer");
    return Data(bytes_.data() + offset, length);
}

std::string Data::description() const {
    static constexpr char digits[] = "0123456789abcdef";
    auto hex = [this](std::string &out, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            out += digits[bytes_[i] >> 4];
            out += digits[bytes_[i] & 0xF];
        }
    };
    std::string text = "{length = " + std::to_string(bytes_.size()) + ", bytes = 0x";
    constexpr std::size_t shown = 24, edge = 8;
    if (bytes_.size() <= shown) {
        hex(text, 0, bytes_.size());
    } else {
        hex(text, 0, edge);
        text += " ... ";
        hex(text, bytes_.size() - edge, bytes_.size());
    }
    text += "}";
    return text;
}

} // namespace foundation
