#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/KeyedArchiveNode.h"

namespace foundation::keyedarchive {

// The byte form of our keyed archives (the platform's own archive format is not read or written here).
//
//   archive   := magic "LXKA", version u16 (1), fields, and nothing after them
//   fields    := count u32, then count × (key, value), keys in strictly ascending byte order
//   key, text := length u32, then that many bytes
//   value     := tag u8, then by tag:
//                0 null | 1 false | 2 true | 3 int64 (8 bytes) | 4 real (IEEE double, 8 bytes)
//                5 string (text) | 6 data (length u32, bytes) | 7 date (seconds since 2001 as a double)
//                8 array (count u32, count × value) | 9 dictionary (fields)
//                10 object (class name text, not empty; then its fields)
// All integers are little-endian. Reading checks every length and count against the bytes that remain
// before it allocates anything, and limits nesting to maximumDepth arrays, dictionaries and objects, so
// no archive can make the reader allocate much more than its own size or recurse without bound.

inline constexpr std::uint16_t currentVersion = 1;
inline constexpr int maximumDepth = 128;

// Throws NSInvalidArchiveOperationException when the tree is nested deeper than maximumDepth or holds a
// text or collection too long for the format.
Data write(const Fields &topLevel);

// Throws NSInvalidUnarchiveOperationException for anything that is not a well-formed archive.
Fields read(const Data &archive);

} // namespace foundation::keyedarchive
