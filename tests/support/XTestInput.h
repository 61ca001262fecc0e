#pragma once

// A user's mouse and keyboard on the desktop session's X server: events injected through the XTEST
// extension on a connection of their own, so that the application gets them from the server exactly as it
// gets a person's (server timestamps, crossing events, implicit grabs, the platform's click counting), which
// Qt's synthetic events skip. Between events the main thread turns Qt's event loop, so that what the first
// press starts (a selection change, a drag's tracking) runs before the next event arrives, as it does for a
// person. Coordinates are global screen pixels (QWidget::mapToGlobal).

#include <chrono>
#include <initializer_list>
#include <string>

struct _XDisplay;

namespace test_support {

class XTestInput {
public:
    // Connects to the display named by DISPLAY; isOpen() is false when that fails or the server lacks XTEST.
    XTestInput();
    ~XTestInput();
    XTestInput(const XTestInput &) = delete;
    XTestInput &operator=(const XTestInput &) = delete;

    bool isOpen() const { return display_ != nullptr; }

    void moveTo(int x, int y);
    // Button 1 is the left button, 3 the right one.
    void press(unsigned button = 1);
    void release(unsigned button = 1);
    // Moves there, then presses and releases, the event loop turning `hold` between them.
    void click(int x, int y, unsigned button = 1, std::chrono::milliseconds hold = std::chrono::milliseconds(30));
    // Two clicks `interval` apart (from the first release to the second press), as a person's double-click: the
    // server keeps that pace whatever the application does meanwhile.
    void doubleClick(int x, int y, std::chrono::milliseconds interval = std::chrono::milliseconds(80),
                     unsigned button = 1);
    // Presses the modifiers (X keysyms, such as XK_Control_L), then the key, and releases them in reverse.
    void key(unsigned long keysym, std::initializer_list<unsigned long> modifiers = {});
    // Types printable ASCII text key by key, with Shift where the keyboard map asks for it.
    void typeText(const std::string &text);

    // Turns Qt's event loop for the duration, letting the application take what the server sent.
    static void pause(std::chrono::milliseconds duration);

private:
    void keyEvent(unsigned long keysym, bool down);
    void flush();

    _XDisplay *display_ = nullptr;
};

} // namespace test_support
