// The editors' benchmarks run in a QApplication on Qt's offscreen platform, as the UI tests do, turning the
// main dispatch queue themselves so that what runs on the main thread can be timed on its own.

#include "bench/support/SQLiteStartup.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MainQueuePump.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // Nothing here may reach the developer's session bus.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    bench_support::initializeSQLite();
    QApplication application(argc, argv);
    appkit::Application::shared();
    appkit::MainQueuePump::uninstall();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
