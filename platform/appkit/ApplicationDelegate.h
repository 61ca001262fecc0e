#pragma once

#include "platform/appkit/Responder.h"
#include "platform/foundation/URL.h"

#include <vector>

namespace appkit {

// applicationShouldTerminate's answer.
enum class TerminateReply : int { cancel = 0, now = 1 };

// The application's delegate (NSApplicationDelegate). It is the last responder of the chain. Main thread
// only.
class ApplicationDelegate : public Responder {
public:
    // The first call of Application::run, before anything else: where the delegate registers its defaults
    // (the platform's delegate initialiser).
    virtual void init() {}
    virtual void applicationWillFinishLaunching() {}
    // Files and folders handed to the application: its command-line arguments at launch (between will- and
    // did-finish), and those of later launches, which pass theirs to the running process.
    virtual void openURLs(const std::vector<foundation::URL> &urls) { (void)urls; }
    virtual void applicationDidFinishLaunching() {}
    // Asked by every way of quitting (the Quit command, SIGTERM or SIGINT, the end of the session).
    virtual TerminateReply applicationShouldTerminate() { return TerminateReply::now; }
    // After the input events of one turn of the event loop have been handled and validation has run.
    virtual void applicationDidUpdate() {}
};

} // namespace appkit
