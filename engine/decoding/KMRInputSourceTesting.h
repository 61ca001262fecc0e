#pragma once

#include "engine/decoding/KMRInputSource.h"

#include <functional>
#include <memory>

// A seam for tests, which cannot reach the input sources that the engine makes for a URL inside an
// analysis or a conversion: a wrapper that every source of inputSourceForURL passes through, so that a
// test can make the reads of a real file fail.
namespace kmr::testing {

using InputSourceWrapper = std::function<std::shared_ptr<KMRInputSource>(std::shared_ptr<KMRInputSource>)>;

// Installs the wrapper (an empty one removes it). It may be called from any thread at once, and must
// not be replaced while sources are being made.
void setInputSourceForURLWrapper(InputSourceWrapper wrapper);

} // namespace kmr::testing
