#pragma once

#include <cstdint>

namespace appkit {

// AppKit's drag operations, with their values; a mask combines them.
using DragOperation = std::uint64_t;
namespace DragOperations {
inline constexpr DragOperation none = 0;
inline constexpr DragOperation copy = 1;
inline constexpr DragOperation link = 2;
inline constexpr DragOperation generic = 4;
inline constexpr DragOperation privateOperation = 8;
inline constexpr DragOperation move = 16;
inline constexpr DragOperation deleteOperation = 32;
inline constexpr DragOperation every = ~DragOperation{0};
} // namespace DragOperations

} // namespace appkit
