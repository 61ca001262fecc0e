/*
 * Keeps one process-wide factory, empty at first, in a function-local static.
 * makeReplayGainAnalyzer calls it when it holds a callable and otherwise uses
 * LXReplayGainAnalyzer::create; setReplayGainAnalyzerFactory swaps in a new factory.
 */
#include "app/LXReplayGainAnalyzerFactory.h"

#include "import/LXReplayGainAnalyzer.h"

#include <utility>

namespace {

LXReplayGainAnalyzerFactory &currentFactory() {
    static LXReplayGainAnalyzerFactory factory;
    return factory;
}

} // namespace

std::shared_ptr<LXReplayGainAnalyzer> makeReplayGainAnalyzer(const std::shared_ptr<LXLibrary> &library) {
    if (const LXReplayGainAnalyzerFactory &factory = currentFactory()) {
        return factory(library);
    }
    return LXReplayGainAnalyzer::create(library);
}

LXReplayGainAnalyzerFactory setReplayGainAnalyzerFactory(LXReplayGainAnalyzerFactory factory) {
    return std::exchange(currentFactory(), std::move(factory));
}
