#pragma once

namespace dispatch {

// What a wait with a deadline answers.
enum class DispatchTimeoutResult {
    success,
    timedOut,
};

} // namespace dispatch
