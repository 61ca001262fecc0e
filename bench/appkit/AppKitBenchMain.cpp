// The AppKit stand-in's benchmarks run in a QApplication on Qt's offscreen platform, as the UI tests do.
// They turn the main dispatch queue themselves (dispatch::runMainQueueUntilIdle) instead of leaving it to
// the event loop, so that the replays of applied snapshots can be timed on their own.

#include "platform/appkit/Application.h"
#include "platform/appkit/MainQueuePump.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QtMessageHandler defaultMessageHandler = nullptr;

// The offscreen platform warns about every window it cannot size-hint.
void filterQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    defaultMessageHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Nothing here may reach the developer's session bus (the desktop's colour scheme).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    defaultMessageHandler = qInstallMessageHandler(filterQtMessages);
    QApplication application(argc, argv);
    appkit::Application::shared();
    appkit::MainQueuePump::uninstall();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
