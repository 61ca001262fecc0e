#pragma once

#include <functional>
#include <memory>

class LXLibrary;
class LXReplayGainAnalyzer;

// Every browser makes its analyzers here, so that one place decides which analyzer measures a window's
// tracks: by default LXReplayGainAnalyzer::create, replaced by tests with a recording subclass.
using LXReplayGainAnalyzerFactory =
    std::function<std::shared_ptr<LXReplayGainAnalyzer>(const std::shared_ptr<LXLibrary> &library)>;

std::shared_ptr<LXReplayGainAnalyzer> makeReplayGainAnalyzer(const std::shared_ptr<LXLibrary> &library);

// Replaces the factory (an empty one restores the default) and answers the one it replaced. Main thread.
LXReplayGainAnalyzerFactory setReplayGainAnalyzerFactory(LXReplayGainAnalyzerFactory factory);
