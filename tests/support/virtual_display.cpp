#include "support/virtual_display.h"

// Before Xlib, whose macros (None, Bool, …) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

namespace qro::test {
namespace {

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// Xlib's own handler ends the process on any error; a window the test acts on
// may be unmapped or gone by then (the program closing, a window not yet shown),
// which makes that action a no-op that the test's wait then notices.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

DisplayPtr open_display(const std::string& name) {
    static const bool lenient = (XSetErrorHandler(ignore_x_error), true);
    (void)lenient;
    return {XOpenDisplay(name.c_str()), XCloseDisplay};
}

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

// A button event as the X server would send it, at (x, y) of the window.
void send_button(Display* display, Window window, int x, int y, bool press, unsigned button = Button1) {
    XEvent event{};
    event.xbutton.type = press ? ButtonPress : ButtonRelease;
    event.xbutton.display = display;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow(display);
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.button = button;
    event.xbutton.state = press ? 0 : (Button1Mask << (button - Button1));
    event.xbutton.same_screen = True;
    event.xbutton.time = CurrentTime;
    XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    XSync(display, False);
}

// A key event as the X server would send it.
void send_key(Display* display, Window window, KeySym symbol, bool press, unsigned state) {
    XEvent event{};
    event.xkey.type = press ? KeyPress : KeyRelease;
    event.xkey.display = display;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow(display);
    event.xkey.keycode = XKeysymToKeycode(display, symbol);
    event.xkey.state = state;
    event.xkey.same_screen = True;
    event.xkey.time = CurrentTime;
    XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
    XSync(display, False);
}

// A connection to the display and its window of that title; no window when
// either is missing.
struct Target {
    DisplayPtr display{nullptr, XCloseDisplay};
    Window window = 0;
    explicit operator bool() const { return window != 0; }
};

Target find_target(const std::string& name, std::string_view title) {
    Target target;
    if (name.empty()) return target;
    target.display = open_display(name);
    if (target.display)
        target.window = find_window(target.display.get(), DefaultRootWindow(target.display.get()), title);
    return target;
}

// Gives the window the keyboard and moves the pointer to (x, y) of it, at a
// hand's pace: the window sees the pointer arrive in a frame of its own.
void point_at(const Target& target, int x, int y) {
    XSetInputFocus(target.display.get(), target.window, RevertToParent, CurrentTime);
    XWarpPointer(target.display.get(), None, target.window, 0, 0, 0, 0, x, y);
    XSync(target.display.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
    // Tests of the fast tier start no display (tests/CMakeLists.txt).
    if (const char* tier = std::getenv("QRO_TEST_TIER"); tier && std::string_view(tier) == "fast") {
        ADD_FAILURE() << "a test of the fast tier started a display; its file belongs to the display tier";
        return;
    }
    platform::SpawnRequest launch;
    launch.program = "/usr/bin/Xvfb";
    // The server picks a free display number and writes it on its output.
    // -noreset: the server would otherwise start over whenever its last client
    // leaves (a test's short look at it), refusing connections meanwhile.
    launch.args = {"-displayfd", "1",       "-nolisten", "tcp",
                   "-noreset",   "-screen", "0",         std::to_string(width) + "x" + std::to_string(height) + "x24"};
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
        (void)server_.kill();  // the wait below reaps it
        (void)server_.wait();  // killed: only reaped
    }
}

bool VirtualDisplay::has_window(std::string_view title) const { return bool(find_target(name_, title)); }

bool VirtualDisplay::request_close(std::string_view title) const {
    const Target target = find_target(name_, title);
    if (!target) return false;
    Display* display = target.display.get();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target.window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, target.window, False, NoEventMask, &event);
    XFlush(display);
    return true;
}

bool VirtualDisplay::click(std::string_view title, int x, int y, int count) const {
    const Target target = find_target(name_, title);
    if (!target) return false;
    point_at(target, x, y);
    // Each press and release in frames of their own, slow ones too (a
    // double-click stays within its 0.3 s).
    using namespace std::chrono_literals;
    for (int i = 0; i < count; ++i) {
        send_button(target.display.get(), target.window, x, y, true);
        std::this_thread::sleep_for(80ms);
        send_button(target.display.get(), target.window, x, y, false);
        std::this_thread::sleep_for(80ms);
    }
    return true;
}

bool VirtualDisplay::server_click(std::string_view title, int x, int y) const {
    const Target target = find_target(name_, title);
    if (!target) return false;
    point_at(target, x, y);
    using namespace std::chrono_literals;
    Display* display = target.display.get();
    XTestFakeButtonEvent(display, Button1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(80ms);
    XTestFakeButtonEvent(display, Button1, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(80ms);
    return true;
}

bool VirtualDisplay::scroll(std::string_view title, int x, int y, int notches, bool shift) const {
    const Target target = find_target(name_, title);
    if (!target) return false;
    point_at(target, x, y);
    Display* display = target.display.get();
    if (shift) send_key(display, target.window, XK_Shift_L, true, 0);
    // X reports the wheel as buttons 4 (up) and 5 (down).
    const unsigned button = notches > 0 ? Button5 : Button4;
    for (int i = 0; i < std::abs(notches); ++i) {
        send_button(display, target.window, x, y, true, button);
        send_button(display, target.window, x, y, false, button);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (shift) {
        // The window sees the turns before Shift goes up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send_key(display, target.window, XK_Shift_L, false, ShiftMask);
    }
    return true;
}

bool VirtualDisplay::press_key(std::string_view title, std::string_view key, bool shift,
                               const std::function<void()>& while_down) const {
    const Target target = find_target(name_, title);
    if (!target) return false;
    Display* display = target.display.get();
    const KeySym symbol = XStringToKeysym(std::string(key).c_str());
    if (symbol == NoSymbol) return false;
    XSetInputFocus(display, target.window, RevertToParent, CurrentTime);
    using namespace std::chrono_literals;
    if (shift) send_key(display, target.window, XK_Shift_L, true, 0);
    const unsigned state = shift ? ShiftMask : 0;
    // Down and up in frames of their own, as a hand presses.
    send_key(display, target.window, symbol, true, state);
    if (while_down) while_down();
    else std::this_thread::sleep_for(80ms);
    send_key(display, target.window, symbol, false, state);
    std::this_thread::sleep_for(80ms);
    if (shift) send_key(display, target.window, XK_Shift_L, false, ShiftMask);
    return true;
}

bool VirtualDisplay::resize(std::string_view title, int width, int height) const {
    const Target target = find_target(name_, title);
    if (!target) return false;
    XResizeWindow(target.display.get(), target.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(target.display.get(), False);
    return true;
}

std::optional<VirtualDisplay::Pixels> VirtualDisplay::capture(std::string_view title) const {
    const Target target = find_target(name_, title);
    XWindowAttributes attributes{};
    if (!target || !XGetWindowAttributes(target.display.get(), target.window, &attributes)) return std::nullopt;
    // A window not yet shown has no pixels to read (the server would refuse).
    if (attributes.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(target.display.get(), target.window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Pixels pixels{attributes.width, attributes.height, {}};
    pixels.rgba.reserve(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    // The server's 24-bit true colour: each channel under its mask.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<unsigned char>((pixel >> shift) & 0xFF);
    };
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            pixels.rgba.push_back(channel(pixel, image->red_mask));
            pixels.rgba.push_back(channel(pixel, image->green_mask));
            pixels.rgba.push_back(channel(pixel, image->blue_mask));
            pixels.rgba.push_back(255);
        }
    XDestroyImage(image);
    return pixels;
}

}  // namespace qro::test
