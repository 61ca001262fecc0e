#pragma once

// What every user-interface test uses, with the UI test main (UITestMain.cpp, or a main of its own that
// calls runUITests): the main thread turns Qt's event loop, which also runs the main dispatch queue, while a
// test waits for a condition.

#include <QImage>

#include <chrono>
#include <functional>
#include <string>

class QWidget;

namespace test_support {

// Turns Qt's event loop (and with it the main queue) until the predicate holds or the timeout passes,
// looking at the predicate at least every 5 ms; answers the predicate's last value. Objects deleted later
// by the code under test are deleted on the way.
bool runUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Turns the event loop until nothing is left to do: no posted event, no pending zero-interval timer, an
// idle main queue. Answers false when that does not happen within the timeout.
bool runUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Shows the window and makes it the active one (Qt's offscreen platform does not activate a window that a
// click lands on, as a window manager would); answers whether it became active.
bool activate(QWidget *window);

// Writes the image as "<name>.png" into the build's test-artefacts folder, for a person to look at when a
// drawing test fails.
void saveTestArtefact(const QImage &image, const std::string &name);

// The body of a user-interface test main: points the user folders at a folder of the process's own, keeps
// away from the session bus, starts SQLite and a QApplication (on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another) whose event loop runs the main queue, and runs the tests. A main that
// must prepare the platform first does so in `beforeApplication`, called once the test arguments are read
// and before Qt starts. Answers the exit status.
int runUITests(int argc, char **argv, const std::function<void()> &beforeApplication = {});

} // namespace test_support
