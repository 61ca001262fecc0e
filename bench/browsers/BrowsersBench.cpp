// The browsers' benchmarks run in one application on Qt's offscreen platform, with a home of their own and
// no session bus.

#include "bench/support/SQLiteStartup.h"

#include "platform/appkit/Application.h"
#include "platform/appkit/MainQueuePump.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Prepares the process environment (the offscreen platform unless one is already set, no session
// bus, XDG directories under a temporary home), initializes SQLite and filters two
// offscreen-platform warnings. It then creates the application, uninstalls the main-queue pump and
// runs the selected benchmarks.
QtMessageHandler defaultMessageHandler = nullptr;

void filterQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")) ||
        message.contains(QLatin1String("does not support raise")))
        return;
    // Every other message goes to the handler that was installed before this one.
    defaultMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "lyrafon-bench-browsers-home";
    std::filesystem::create_directories(home);
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        ::setenv(variable, home.c_str(), 1);
    bench_support::initializeSQLite();
    defaultMessageHandler = qInstallMessageHandler(filterQtMessages);
    QApplication application(argc, argv);
    appkit::Application::shared();
    // With the pump uninstalled, the benchmarks drain the main queue themselves through settle and
    // waitFor.
    appkit::MainQueuePump::uninstall();
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the run with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
