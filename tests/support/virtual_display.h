#pragma once
// A virtual X display (Xvfb) for running the real program in tests, and the
// window manager's part that tests need: finding a window by its title and
// asking it to close the way a title bar's close button does; a person's part:
// clicks at a place of the window, and what the window shows now.
// It also turns the window's wheel and resizes it; a click moves the pointer and
// sends the button events, made by the X server itself. With ui_program.h
// (ProgramOnDemo: the program on a demo installation, and the screenshot it
// writes under QRO_SCREENSHOT, tests only) the explorer's program test clicks
// where headless frames reading the same database lay each item out, and the
// reach test scrolls each page to its last control the same way.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace qro::test {

class VirtualDisplay {
public:
    // Starts Xvfb on a free display number with one screen of this size.
    explicit VirtualDisplay(int width = 1280, int height = 800);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    // The value for DISPLAY, e.g. ":5".
    const std::string& name() const { return name_; }

    // True when a top-level window with this title exists.
    bool has_window(std::string_view title) const;
    // Sends WM_DELETE_WINDOW to the window with this title; false when there is none.
    bool request_close(std::string_view title) const;
    // Gives the window the keyboard, moves the pointer to (x, y) of the window
    // and presses and releases the left button `count` times (2: a double-click).
    // False when there is no such window.
    bool click(std::string_view title, int x, int y, int count = 1) const;
    // The same click made by the X server itself (XTest), as a hand's: wine
    // takes no button event sent to a window, only the server's own.
    bool server_click(std::string_view title, int x, int y) const;
    // Gives the window the keyboard, moves the pointer to (x, y) of the window
    // and turns the wheel `notches` down (negative: up), with Shift held when asked.
    bool scroll(std::string_view title, int x, int y, int notches, bool shift = false) const;
    // Gives the window the keyboard and presses and releases a key (an X key
    // name: "Tab", "Escape" …), with Shift held when asked. `while_down` runs
    // while the key is down (a wait for what the press shows): this toolkit
    // version loses a press whose release comes before its next frame.
    bool press_key(std::string_view title, std::string_view key, bool shift = false,
                   const std::function<void()>& while_down = {}) const;
    // Resizes the window to width × height, as a person dragging its border would.
    bool resize(std::string_view title, int width, int height) const;

    // The window's pixels as it shows them now, RGBA, rows top first.
    struct Pixels {
        int width = 0;
        int height = 0;
        std::vector<unsigned char> rgba;
    };
    std::optional<Pixels> capture(std::string_view title) const;

private:
    platform::Child server_;
    std::string name_;
};

}  // namespace qro::test
