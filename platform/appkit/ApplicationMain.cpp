/*
 * Sets up the process's entry point. It blocks the termination signals, makes Qt's application and
 * the shared Application with its delegate, turns the command-line arguments into file URLs, runs
 * the application and leaves with the run's status.
 */
#include "platform/appkit/ApplicationMain.h"

#include "platform/appkit/Application.h"

#include <QApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

#include <signal.h>

namespace appkit {

void applicationMain(int argc, char **argv, const std::function<std::shared_ptr<ApplicationDelegate>()> &makeDelegate) {
    sigset_t termination;
    sigemptyset(&termination);
    sigaddset(&termination, SIGTERM);
    sigaddset(&termination, SIGINT);
    pthread_sigmask(SIG_BLOCK, &termination, nullptr);

    QApplication qtApplication(argc, argv);
    Application &application = Application::shared();
    application.setDelegate(makeDelegate());
    std::vector<foundation::URL> urls;
    const QStringList arguments = QCoreApplication::arguments();
    // Index 0 is the program itself; empty arguments are skipped rather than made into URLs.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        if (!arguments[index].isEmpty())
            urls.push_back(foundation::URL::fileURL(arguments[index].toStdString()));
    }
    const int status = application.run(urls);
    // quick_exit does not flush the C streams, so buffered output is flushed here first.
    std::fflush(nullptr);
    std::quick_exit(status);
}

} // namespace appkit
