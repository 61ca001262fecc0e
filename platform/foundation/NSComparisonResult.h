#pragma once

namespace foundation {

// The answer of a three-way comparison: the first operand sorts before, with or after the second.
enum class NSComparisonResult : int { orderedAscending = -1, orderedSame = 0, orderedDescending = 1 };

} // namespace foundation
