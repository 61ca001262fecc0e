#include "tests/support/UITest.h"

#include "database/SQLiteShims.h"
#include "database/VantorDB.h"
#include "platform/appkit/Application.h"
#include "platform/appkit/MainQueuePump.h"
#include "platform/appkit/TestAnswers.h"
#include "platform/dispatch/DispatchSource.h"
#include "platform/dispatch/MainQueue.h"
#include "tests/support/IsolatedUserFolders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace test_support {

namespace {

void deleteDeferredObjects() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

bool runUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (predicate())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(5), &loop, &QEventLoop::quit);
        loop.exec();
        deleteDeferredObjects();
    }
}

bool runUntilIdle(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Idle twice in a row: the first pass may have run work that queued more.
    int idlePasses = 0;
    while (idlePasses < 2) {
        bool timerFired = false;
        QTimer::singleShot(0, [&] { timerFired = true; });
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !runUntil([&] { return timerFired; }, left))
            return false;
        QCoreApplication::sendPostedEvents();
        deleteDeferredObjects();
        const bool idle = dispatch::mainQueueIsIdle() && !appkit::MainQueuePump::isPending();
        idlePasses = idle ? idlePasses + 1 : 0;
    }
    return true;
}

bool activate(QWidget *window) {
    window->show();
    window->raise();
    window->activateWindow();
    return runUntil([&] { return QApplication::activeWindow() == window; });
}

void saveTestArtefact(const QImage &image, const std::string &name) {
    const std::filesystem::path folder = LYRAFON_TEST_ARTEFACTS_DIR;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path file = folder / (name + ".png");
    if (error || !image.save(QString::fromStdString(file.string()), "PNG"))
        std::fprintf(stderr, "Error saving test artefact %s\n", file.c_str());
}

} // namespace test_support

namespace {

QtMessageHandler defaultMessageHandler = nullptr;

// The offscreen platform warns about every window it cannot size-hint; the noise hides real warnings.
void filterQtMessages(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    defaultMessageHandler(type, context, message);
}

} // namespace

namespace test_support {

int runUITests(int argc, char **argv, const std::function<void()> &beforeApplication) {
    const IsolatedUserFolders userFolders;
    // Caches empty on memory pressure: a stall caused by the other work on the machine must not empty
    // them under a test's checks. Tests deliver the events they need themselves.
    dispatch::DispatchSource::ignoreSystemMemoryPressure();
    // Nothing here may reach the developer's session bus (the desktop's settings, a running Lyrafon): tests
    // that need a bus start a private one.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    const std::filesystem::path runtime = userFolders.root() / "runtime";
    std::filesystem::create_directory(runtime);
    ::chmod(runtime.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    ::testing::InitGoogleTest(&argc, argv);
    if (beforeApplication)
        beforeApplication();
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (int result = vantordb_sqlite3_config_uri(1); result != 0) {
        std::fprintf(stderr, "vantordb_sqlite3_config_uri(1) failed: %d\n", result);
        return 1;
    }
    try {
        vantordb::VantorDB::initialize();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Error initializing SQLite: %s\n", error.what());
        return 1;
    }

    defaultMessageHandler = qInstallMessageHandler(filterQtMessages);
    QApplication application(argc, argv);
    appkit::MainQueuePump::install();
    appkit::Application::shared();
    // A modal alert or panel that a test forgot to answer ends at once instead of waiting for a click.
    appkit::TestAnswers::setAnswersRequired(true);
    const int result = RUN_ALL_TESTS();
    appkit::MainQueuePump::uninstall();
    return result;
}

} // namespace test_support
