#pragma once

#include <atomic>
#include <cstdint>

namespace dispatch {

namespace detail {
inline std::atomic<std::uint64_t> nextSpecificKeyIdentifier{1};
} // namespace detail

// The key of a value that a queue carries (DispatchQueue::setSpecific). Each key object is distinct from
// every other, even one made at the same address after it: code asserts that it runs on a queue by
// looking up a key only that queue carries.
template <typename T>
class DispatchSpecificKey {
public:
    DispatchSpecificKey() noexcept : identifier_(detail::nextSpecificKeyIdentifier.fetch_add(1)) {}
    DispatchSpecificKey(const DispatchSpecificKey &) = delete;
    DispatchSpecificKey &operator=(const DispatchSpecificKey &) = delete;

    std::uint64_t identifier() const noexcept { return identifier_; }

private:
    const std::uint64_t identifier_;
};

} // namespace dispatch
