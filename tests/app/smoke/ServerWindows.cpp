/*
 * Asks the X server itself, on a connection opened and closed within each call, where a widget's
 * window lies and what title it carries. serverGeometry reads the window's size, maps its origin
 * to root-window coordinates and widens that rectangle by any _NET_FRAME_EXTENTS. serverTitle
 * reads _NET_WM_NAME as UTF8_STRING, else WM_NAME. Both read properties through the property
 * helper, which returns the raw items as bytes.
 */
#include "tests/app/smoke/ServerWindows.h"

#include <QWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace desktop_tests {

namespace {

using DisplayPointer = std::unique_ptr<Display, int (*)(Display *)>;

DisplayPointer openDisplay() {
    // XOpenDisplay(nullptr) uses the DISPLAY environment variable and gives null on failure; a
    // null unique_ptr never calls its deleter.
    return DisplayPointer(XOpenDisplay(nullptr), &XCloseDisplay);
}

// The property's items, of the type asked for; empty when the window has no such property.
std::string property(Display *display, ::Window window, const char *name, Atom type, long length) {
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    std::string value;
    // The type check drops a property stored under another type, so the caller gets an empty
    // string.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, length, False, type, &actualType,
                           &format, &items, &after, &data) == Success &&
        actualType == type && data != nullptr) {
        // Format 32 items are longs in the client's memory, whatever their size on the wire.
        const std::size_t size = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
        value.assign(reinterpret_cast<const char *>(data), items * size);
    }
    // Freed whenever Xlib returned data, including when the type did not match.
    if (data != nullptr)
        XFree(data);
    return value;
}

} // namespace

std::ostream &operator<<(std::ostream &stream, const ServerGeometry &geometry) {
    const auto rect = [&](const QRect &r) {
        stream << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
    };
    stream << "client ";
    rect(geometry.client);
    stream << ", frame ";
    rect(geometry.frame);
    return stream;
}

std::optional<ServerGeometry> serverGeometry(QWidget *window) {
    if (window->windowHandle() == nullptr)
        return std::nullopt;
    const DisplayPointer display = openDisplay();
    if (display == nullptr)
        return std::nullopt;
    const auto id = static_cast<::Window>(window->winId());
    XWindowAttributes attributes;
    ::Window child = 0;
    int x = 0;
    int y = 0;
    // Translating the client's (0, 0) to the root window gives its on-screen origin.
    if (XGetWindowAttributes(display.get(), id, &attributes) == 0 ||
        XTranslateCoordinates(display.get(), id, DefaultRootWindow(display.get()), 0, 0, &x, &y, &child) == 0)
        return std::nullopt;
    ServerGeometry geometry;
    geometry.client = QRect(x, y, attributes.width, attributes.height);
    geometry.frame = geometry.client;
    // Four 32-bit items, ordered left, right, top, bottom.
    const std::string extents = property(display.get(), id, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    // Any other size leaves the frame equal to the client.
    if (extents.size() == 4 * sizeof(long)) {
        const auto *sides = reinterpret_cast<const long *>(extents.data());
        // With extents 2, 2, 24, 2 and a client at (100, 100) of 640 x 480, the frame is at (98,
        // 76) and measures 644 x 506.
        geometry.frame = geometry.client.adjusted(static_cast<int>(-sides[0]), static_cast<int>(-sides[2]),
                                                  static_cast<int>(sides[1]), static_cast<int>(sides[3]));
    }
    return geometry;
}

std::string serverTitle(QWidget *window) {
    if (window->windowHandle() == nullptr)
        return {};
    const DisplayPointer display = openDisplay();
    if (display == nullptr)
        return {};
    const auto id = static_cast<::Window>(window->winId());
    std::string title =
        property(display.get(), id, "_NET_WM_NAME", XInternAtom(display.get(), "UTF8_STRING", False), 1024);
    // An empty _NET_WM_NAME also falls back to WM_NAME.
    if (title.empty())
        title = property(display.get(), id, "WM_NAME", XA_STRING, 1024);
    return title;
}

} // namespace desktop_tests
