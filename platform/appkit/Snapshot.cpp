/*
 * Prints a contract-break message to standard error, flushes it and aborts the process.
 */
#include "platform/appkit/Snapshot.h"

#include <cstdio>
#include <cstdlib>

namespace appkit::detail {

void snapshotContractBroken(const std::string &message) noexcept {
    std::fprintf(stderr, "*** %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace appkit::detail
