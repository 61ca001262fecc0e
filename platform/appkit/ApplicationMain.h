#pragma once

#include "platform/appkit/ApplicationDelegate.h"

#include <functional>
#include <memory>

namespace appkit {

// The program's entry (NSApplicationMain): blocks SIGTERM and SIGINT before any thread starts (the
// Application turns them into terminate()), makes the QApplication, the Application and the delegate,
// runs the application with the file arguments as URLs, and leaves the process with quick_exit and the run's
// status: every default has been written by then, and no static destructor runs against threads still at
// work. Never returns.
[[noreturn]] void applicationMain(int argc, char **argv,
                                  const std::function<std::shared_ptr<ApplicationDelegate>()> &makeDelegate);

} // namespace appkit
