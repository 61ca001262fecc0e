#pragma once

// Tests of code that must never wait in the open of a FIFO: a call that did wait is released here, so that such
// a test fails rather than blocks.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace test_support {

// Releases whatever waits in the open of the FIFO for a writer: a writer comes and goes at once, so that the
// reader sees an empty file. Nothing happens while no reader waits.
inline void releaseFIFOReaders(const std::filesystem::path &fifo) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
}

// Runs the call on a thread of its own and answers whether it returned within the patience without a writer of
// the FIFO. A call still waiting then is released, and the answer is false.
inline bool returnsWithoutAWriter(const std::filesystem::path &fifo, const std::function<void()> &call,
                                  std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    std::promise<void> returned;
    std::future<void> done = returned.get_future();
    std::thread thread([&] {
        call();
        returned.set_value();
    });
    const bool inTime = done.wait_for(patience) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        releaseFIFOReaders(fifo);
    thread.join();
    return inTime;
}

} // namespace test_support
