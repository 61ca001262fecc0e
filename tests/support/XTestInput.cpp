#include "tests/support/XTestInput.h"

#include "tests/support/UITest.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace test_support {

namespace {

// The gap the event loop turns after each injected event, so that the application has read it before the
// next one: what a person's slowest hand still beats.
constexpr std::chrono::milliseconds settle{10};

} // namespace

XTestInput::XTestInput() {
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return;
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return;
    }
    display_ = display;
}

XTestInput::~XTestInput() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

void XTestInput::pause(std::chrono::milliseconds duration) {
    runUntil([] { return false; }, duration);
}

void XTestInput::flush() {
    XSync(display_, False);
    pause(settle);
}

void XTestInput::moveTo(int x, int y) {
    if (display_ == nullptr)
        return;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    flush();
}

void XTestInput::press(unsigned button) {
    if (display_ == nullptr)
        return;
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    flush();
}

void XTestInput::release(unsigned button) {
    if (display_ == nullptr)
        return;
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    flush();
}

void XTestInput::click(int x, int y, unsigned button, std::chrono::milliseconds hold) {
    moveTo(x, y);
    press(button);
    pause(hold);
    release(button);
}

void XTestInput::doubleClick(int x, int y, std::chrono::milliseconds interval, unsigned button) {
    if (display_ == nullptr)
        return;
    moveTo(x, y);
    // The server times the four events itself (XTEST's delay before each), as a person's hand keeps its pace
    // however long the application takes over the first click; the event loop turns meanwhile.
    constexpr std::chrono::milliseconds hold{30};
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, static_cast<unsigned long>(hold.count()));
    XTestFakeButtonEvent(display_, button, True, static_cast<unsigned long>(interval.count()));
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
    pause(hold + interval + settle);
    flush();
}

void XTestInput::keyEvent(unsigned long keysym, bool down) {
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0)
        return;
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    flush();
}

void XTestInput::key(unsigned long keysym, std::initializer_list<unsigned long> modifiers) {
    if (display_ == nullptr)
        return;
    for (const unsigned long modifier : modifiers)
        keyEvent(modifier, true);
    keyEvent(keysym, true);
    keyEvent(keysym, false);
    for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier)
        keyEvent(*modifier, false);
}

void XTestInput::typeText(const std::string &text) {
    if (display_ == nullptr)
        return;
    for (const char character : text) {
        // Printable ASCII characters are their own keysyms; the keyboard map says whether the key needs Shift.
        const auto keysym = static_cast<unsigned long>(static_cast<unsigned char>(character));
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        if (code == 0)
            continue;
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
        if (shifted)
            key(keysym, {XK_Shift_L});
        else
            key(keysym);
    }
}

} // namespace test_support
