// Google Benchmark's main, except that an error escaping a benchmark fails the run with its message instead
// of terminating the process as an uncaught exception: scripts/bench reports the binary as failed and goes
// on with the next one.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int status = 0;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Error running the benchmarks: %s\n", error.what());
        status = 1;
    } catch (...) {
        std::fprintf(stderr, "Error running the benchmarks: an exception of unknown type\n");
        status = 1;
    }
    benchmark::Shutdown();
    return status;
}
