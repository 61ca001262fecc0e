#pragma once

// A deterministic corruption pass for decoders of untrusted files.
//
// Use it from any GoogleTest test that can turn a file's bytes into decoded audio:
//
//     #include "tests/support/corruption/CorruptionPass.h"
//
//     TEST(MyDecoderTests, SurvivesCorruption) {
//         const std::vector<uint8_t> fixture = MakeFixture();
//         const corruption::Summary summary = corruption::Run(fixture, [](const std::vector<uint8_t> &bytes) {
//             // Open a decoder on `bytes` (a data input source), decode to the end in a loop that
//             // stops after corruption::kDecodeCallLimit calls, and answer what happened.
//             if (!open(bytes)) return corruption::Outcome::error;
//             for (size_t calls = 0; calls < corruption::kDecodeCallLimit; ++calls)
//                 switch (decodeOnce()) { case failed: return corruption::Outcome::error;
//                                         case ended: return corruption::Outcome::decoded; ... }
//             return corruption::Outcome::runaway;
//         });
//         EXPECT_GT(summary.errors, 0u);  // optional: the pass reached the decoder's checks
//     }
//
// Each of `Options::mutations` mutations (truncations, bit flips, overwritten 16-, 32- and 64-bit
// size fields in both byte orders, overwritten byte runs; biased towards the header, where the
// sizes live) is applied to a copy of the fixture and handed to the callback. The callback must
// end with an error or with samples: a crash or an out-of-bounds access stops the process through
// the sanitizers, and the mutation that caused it is printed first; a callback that runs longer
// than `Options::timeout` is taken for a hang and stops the process with the mutation printed;
// Outcome::runaway (a decode that never ends) fails the test. The same fixture always gets the same
// mutations, so a failure reproduces.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace corruption {

enum class Outcome { error, decoded, runaway };

// The decode calls after which a callback should give up and answer Outcome::runaway.
inline constexpr size_t kDecodeCallLimit = 1'000'000;

struct Options {
    size_t mutations = 300;
    uint64_t seed = 0x5EEDC0DEull;
    std::chrono::seconds timeout{120};
};

struct Summary {
    size_t errors = 0;
    size_t decoded = 0;
};

struct Mutation {
    enum class Kind { truncate, flipBit, overwrite, randomRun } kind;
    size_t offset;
    uint64_t value; // the new length, the bit (0-7), the value written, or the run's seed
    size_t width;   // bytes written (overwrite, randomRun)
    bool bigEndian;

    std::string Describe() const {
        char text[128];
        switch (kind) {
        case Kind::truncate: std::snprintf(text, sizeof text, "truncate to %zu bytes", offset); break;
        case Kind::flipBit: std::snprintf(text, sizeof text, "flip bit %u of byte %zu", unsigned(value), offset); break;
        case Kind::overwrite:
            std::snprintf(text, sizeof text, "overwrite %zu bytes at %zu with 0x%llx (%s)", width, offset,
                          static_cast<unsigned long long>(value), bigEndian ? "big-endian" : "little-endian");
            break;
        case Kind::randomRun:
            std::snprintf(text, sizeof text, "overwrite %zu bytes at %zu with noise %llu", width, offset,
                          static_cast<unsigned long long>(value));
            break;
        }
        return text;
    }

    std::vector<uint8_t> Apply(const std::vector<uint8_t> &input) const {
        std::vector<uint8_t> bytes(input);
        switch (kind) {
        case Kind::truncate: bytes.resize(offset); break;
        case Kind::flipBit: bytes[offset] ^= uint8_t(1u << value); break;
        case Kind::overwrite:
            for (size_t i = 0; i < width && offset + i < bytes.size(); ++i) {
                const size_t shift = 8 * (bigEndian ? width - 1 - i : i);
                bytes[offset + i] = uint8_t(value >> shift);
            }
            break;
        case Kind::randomRun: {
            uint64_t state = value;
            for (size_t i = 0; i < width && offset + i < bytes.size(); ++i)
                bytes[offset + i] = uint8_t(Next(state) >> 56);
            break;
        }
        }
        return bytes;
    }

    // splitmix64
    static uint64_t Next(uint64_t &state) {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// The mutations of a fixture of `size` bytes (at least 1).
inline std::vector<Mutation> Plan(size_t size, const Options &options) {
    uint64_t state = options.seed ^ (uint64_t(size) * 0x100000001B3ull);
    auto below = [&](uint64_t bound) { return bound == 0 ? 0 : Mutation::Next(state) % bound; };
    // Half of the offsets fall into the first 256 bytes, where headers and sizes are.
    auto offset = [&]() -> size_t { return size_t(below(2) ? below(std::min<uint64_t>(size, 256)) : below(size)); };
    const uint64_t interesting[] = {0,
                                    1,
                                    2,
                                    3,
                                    0x7F,
                                    0x80,
                                    0xFF,
                                    0x7FFF,
                                    0x8000,
                                    0xFFFF,
                                    0x10000,
                                    4096,
                                    0x7FFFFFFF,
                                    0x80000000,
                                    0xFFFFFFFF,
                                    uint64_t(size) - 1,
                                    uint64_t(size),
                                    uint64_t(size) + 1,
                                    0x7FFFFFFFFFFFFFFFull,
                                    0x8000000000000000ull,
                                    0xFFFFFFFFFFFFFFFFull};
    const size_t widths[] = {2, 4, 4, 8};

    std::vector<Mutation> plan;
    plan.reserve(options.mutations);
    for (size_t i = 0; i < options.mutations; ++i) {
        Mutation m{};
        const uint64_t pick = below(100);
        if (pick < 20) {
            m.kind = Mutation::Kind::truncate;
            m.offset = offset();
        } else if (pick < 50) {
            m.kind = Mutation::Kind::flipBit;
            m.offset = offset();
            m.value = below(8);
        } else if (pick < 85) {
            m.kind = Mutation::Kind::overwrite;
            m.offset = offset();
            m.width = widths[below(std::size(widths))];
            m.value = interesting[below(std::size(interesting))];
            m.bigEndian = below(2) != 0;
        } else {
            m.kind = Mutation::Kind::randomRun;
            m.offset = offset();
            m.width = size_t(1 + below(32));
            m.value = Mutation::Next(state);
        }
        plan.push_back(m);
    }
    return plan;
}

namespace detail {

inline std::string &CurrentMutation() {
    static std::string text;
    return text;
}

inline void PrintCurrentMutation() {
    std::fprintf(stderr, "corruption pass: died on mutation: %s\n", CurrentMutation().c_str());
}

} // namespace detail

// Runs every planned mutation of `fixture` through `decode`; see the top of this file.
inline Summary Run(const std::vector<uint8_t> &fixture,
                   const std::function<Outcome(const std::vector<uint8_t> &)> &decode, const Options &options = {}) {
    Summary summary;
    if (fixture.empty()) {
        ADD_FAILURE() << "corruption pass: empty fixture";
        return summary;
    }
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(detail::PrintCurrentMutation);

    std::mutex mutex;
    std::condition_variable changed;
    uint64_t started = 0;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        while (!finished) {
            const uint64_t seen = started;
            if (!changed.wait_for(lock, options.timeout, [&] { return finished || started != seen; })) {
                std::fprintf(stderr, "corruption pass: no end after %lld s on mutation: %s\n",
                             static_cast<long long>(options.timeout.count()), detail::CurrentMutation().c_str());
                std::abort();
            }
        }
    });

    for (const Mutation &mutation : Plan(fixture.size(), options)) {
        const std::vector<uint8_t> bytes = mutation.Apply(fixture);
        {
            std::lock_guard lock(mutex);
            detail::CurrentMutation() = mutation.Describe();
            ++started;
        }
        changed.notify_all();
        switch (decode(bytes)) {
        case Outcome::error: ++summary.errors; break;
        case Outcome::decoded: ++summary.decoded; break;
        case Outcome::runaway:
            ADD_FAILURE() << "corruption pass: decoding never ended on mutation: " << mutation.Describe();
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    changed.notify_all();
    watchdog.join();
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(nullptr);
    return summary;
}

} // namespace corruption
