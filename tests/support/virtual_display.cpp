#include "support/virtual_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>

namespace qro::test {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

DisplayPtr open_display(const std::string& name) { return {XOpenDisplay(name.c_str()), XCloseDisplay}; }

std::string window_title(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
    return title;
}

// Depth-first over the window tree (GLFW's window may sit under a frame).
Window find_window(Display* display, Window parent, std::string_view title) {
    if (window_title(display, parent) == title) return parent;
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    platform::SpawnRequest launch;
    launch.program = "/usr/bin/Xvfb";
    // The server picks a free display number and writes it on its output.
    launch.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                   std::to_string(width) + "x" + std::to_string(height) + "x24"};
    launch.std_out = platform::StreamTarget::pipe();
    auto server = platform::spawn(launch);
    if (!server) return;
    server_ = std::move(*server);
    std::string number;
    char c = 0;
    while (true) {
        auto n = server_.std_out().read(&c, 1);
        if (!n || *n == 0 || c == '\n') break;
        number += c;
    }
    if (!number.empty()) name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (server_.valid()) {
        server_.kill();
        server_.wait();
    }
}

bool VirtualDisplay::has_window(std::string_view title) const {
    if (!ok()) return false;
    DisplayPtr display = open_display(name_);
    if (!display) return false;
    return find_window(display.get(), DefaultRootWindow(display.get()), title) != 0;
}

bool VirtualDisplay::request_close(std::string_view title) const {
    if (!ok()) return false;
    DisplayPtr display = open_display(name_);
    if (!display) return false;
    const Window window = find_window(display.get(), DefaultRootWindow(display.get()), title);
    if (!window) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XFlush(display.get());
    return true;
}

}  // namespace qro::test
