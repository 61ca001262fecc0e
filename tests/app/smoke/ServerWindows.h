#pragma once

// What the desktop session's X server itself says of the application's windows, asked on a connection of the
// test's own: where a window's client area is on the root window, the frame the window manager put around it,
// and the title the window manager shows. Qt's own idea of these can differ (it is what the fault was).

#include <QRect>

#include <optional>
#include <ostream>
#include <string>

class QWidget;

namespace desktop_tests {

struct ServerGeometry {
    QRect client;
    // The client with the window manager's frame (_NET_FRAME_EXTENTS); the client itself without one.
    QRect frame;
    bool operator==(const ServerGeometry &) const = default;
};

std::ostream &operator<<(std::ostream &stream, const ServerGeometry &geometry);

// None when the widget has no X window (yet).
std::optional<ServerGeometry> serverGeometry(QWidget *window);

// _NET_WM_NAME, else WM_NAME; empty without either.
std::string serverTitle(QWidget *window);

} // namespace desktop_tests
