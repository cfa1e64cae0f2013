#pragma once
// The window in tests, without a screen: Dear ImGui frames with the program's
// fonts and no renderer, mouse and keys injected, and the widgets each frame
// drew (ui::WidgetTrace) to find a control by its caption, click it, type into
// it, read its enabled state and hover text.
//
//   UiHarness ui;
//   ui.set_body([&](ui::FrameContext&) { draw_something(); });
//   ui.frame();
//   ASSERT_TRUE(ui.click("Confirmer"));
//
// AppHarness puts a whole LauncherApp behind it, over a status record and a
// command channel of its own, and plays the window runner's close rules.
// The trace holds each control's id and the part of the screen it may draw on,
// so that a test tells a control shown whole from a cut one; the harness also
// hovers, presses keys and turns the wheel over each scroll area of the frame.
// AppHarness reads the commands sent, or runs over the status and channel of a
// running orchestrator. The window's pictures are decoded once per test program.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "orchestrator/command.h"
#include "orchestrator/status.h"
#include "settings/settings.h"
#include "ui/app.h"
#include "ui/frame.h"
#include "ui/images.h"

namespace qro::test {

class UiHarness {
public:
    explicit UiHarness(ImVec2 display = ImVec2(980, 700));
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    using Body = std::function<void(ui::FrameContext&)>;
    void set_body(Body body) { body_ = std::move(body); }
    // The image cache frames draw from (its textures are counted, not uploaded).
    ui::ImageCache& images() { return images_; }
    int textures_made() const { return textures_made_; }

    // Runs one frame as the window runner does: `user_close` plays a click on
    // the title bar's close button; a close the frame asked for arrives in the
    // next frame; a close request that the frame does not cancel closes the window.
    const ui::FrameContext& frame(bool user_close = false);
    bool closed() const { return closed_; }
    void frames(int count);
    void resize(ImVec2 display) { display_ = display; }
    ImVec2 display() const { return display_; }

    // ---- the last frame ----
    const ui::WidgetTrace& trace() const { return trace_; }
    const ui::FrameContext& last_context() const { return context_; }
    // The nth item (0 first) whose shown text is exactly `text`, of any kind or of one kind.
    const ui::TraceItem* find(std::string_view text, int nth = 0,
                              std::optional<ui::WidgetKind> kind = std::nullopt) const;
    std::vector<const ui::TraceItem*> find_all(std::string_view text) const;
    // The same for an item that must be there: its absence throws, failing the test.
    const ui::TraceItem& item(std::string_view text, ui::WidgetKind kind = ui::WidgetKind::Label, int nth = 0) const;
    const ui::TraceItem& button(std::string_view caption, int nth = 0) const {
        return item(caption, ui::WidgetKind::Button, nth);
    }
    // Every text the frame drew (labels, captions, window titles), in order.
    std::vector<std::string> texts() const;

    // ---- input; each runs frames (the first one to see where the item is now)
    // and leaves the trace of the last one ----
    void move_mouse(ImVec2 position);
    // Press and release at the centre of the item, over three frames. False
    // (and no click) when the item is missing or clipped.
    bool click(std::string_view text, int nth = 0, std::optional<ui::WidgetKind> kind = std::nullopt);
    void click_at(ImVec2 position);
    bool double_click(std::string_view text, int nth = 0);
    // Moves over the item and returns the hover text shown, empty when none.
    std::string hover(std::string_view text, int nth = 0);
    // Clicks into the field named `id` and types the text (UTF-8) at its end.
    bool type_into(std::string_view id, std::string_view text);
    void type_text(std::string_view text);
    // Down in one frame, up in the next.
    void press_key(ImGuiKey key);
    // Turns the mouse wheel over a point (positive: up, in lines); with
    // `shift` held, as a person scrolls sideways with a plain wheel.
    void scroll_wheel(ImVec2 position, float lines, bool shift = false);
    // Turns a horizontal wheel (positive: left, in lines).
    void scroll_wheel_sideways(ImVec2 position, float lines);
    // Down in one frame, up in the next, with Shift held.
    void press_key_with_shift(ImGuiKey key);
    // The close button of a floating window, by its title.
    bool click_window_close(std::string_view title);

    // ---- scrolling ----
    // An area of the last frame that scrolls vertically (a child window or a
    // table's body): its visible part, and where the wheel reaches it alone
    // (its scroll bar).
    struct ScrollArea {
        std::string name;
        int depth = 0;       // 1: in a panel (of the window's) or a floating window; 2: in such an area …
        ImVec2 min, max;     // visible on the screen
        ImVec2 wheel_point;  // on its scroll bar
        float scroll = 0, scroll_max = 0;
        bool at_end() const { return scroll >= scroll_max - 0.5f; }
    };
    std::vector<ScrollArea> scroll_areas() const;
    // Turns the wheel one line down over the first area (outermost first) of
    // at most `max_depth` that is not at its end; false when there is none or
    // the wheel did not move it.
    bool scroll_step(int max_depth = 99);
    // Scrolls every area to its end, step by step, calling `look` after each
    // step (and once before).
    void scroll_through(const std::function<void()>& look, int max_depth = 99);

    ImGuiContext* context() { return context_ptr_; }

private:
    void run_frame();
    void press_and_release();  // the left button, over two frames

    ImVec2 display_;
    ImGuiContext* context_ptr_ = nullptr;
    Body body_;
    int textures_made_ = 0;
    ui::ImageCache images_;
    ui::WidgetTrace trace_;
    ui::FrameContext context_;
    bool close_requested_ = false;
    bool close_next_ = false;
    bool closed_ = false;
};

struct AppHarnessOptions {
    std::filesystem::path install_root = "/nonexistent/qro-root";
    settings::Settings settings{};
    std::optional<std::uint64_t> close_after_seconds{};
    std::optional<std::string> start_word{};
    ImVec2 display{980, 700};
};

class AppHarness {
public:
    explicit AppHarness(AppHarnessOptions options = {});
    // The window over a status and a command channel of a running orchestrator;
    // sent() then sees nothing.
    AppHarness(AppHarnessOptions options, orchestrator::StatusHandle status, orchestrator::CommandSender sender);

    orchestrator::StatusHandle status;
    UiHarness ui;
    ui::LauncherApp& app() { return *app_; }

    // Changes the shared record under its lock, as the orchestrator does.
    void set_status(const std::function<void(orchestrator::SharedStatus&)>& change);
    void set_phase(orchestrator::Phase phase);

    // One frame of the window runner (see UiHarness::frame).
    void frame(bool user_close = false) { ui.frame(user_close); }
    void frames(int count) { ui.frames(count); }
    // A frame let a close request through: the window is gone.
    bool closed() const { return ui.closed(); }
    // Frames until no picker is open and no folder opener runs (10 s at most);
    // false when one still is.
    bool desktop_settled();

    // The commands the window sent since the last call, oldest first.
    std::vector<orchestrator::Command> sent();
    // The orchestrator goes away: every later send fails.
    void drop_receiver();

private:
    void open(const AppHarnessOptions& options, orchestrator::CommandSender sender);

    orchestrator::CommandReceiver receiver_;
    std::unique_ptr<ui::LauncherApp> app_;
};

// A control the player acts on (button, selectable, check box, field, slider,
// drag, combo box) that the frame laid out: one in an area scrolled out of view
// has no id.
bool is_control(const ui::TraceItem& item);

// A confirmation standing for one that another page asked for: "Autre", and
// its "Confirmer" does nothing.
ui::PendingConfirm other_confirmation();

// What the open confirmation shows, and the commands the window sent on its
// "Confirmer" (with any sent before it and not yet taken by sent()).
struct ConfirmSeen {
    std::string title;
    std::string detail;
    std::vector<orchestrator::Command> sent;
    friend bool operator==(const ConfirmSeen&, const ConfirmSeen&) = default;
};
// Reads the open confirmation, lets its window show and clicks "Confirmer";
// none when no confirmation is open or its window has no such button.
std::optional<ConfirmSeen> answer_confirmer(AppHarness& h);
void PrintTo(const ConfirmSeen& seen, std::ostream* out);

// The variant index of a command's kind, for short comparisons.
template <typename T>
bool is_command(const orchestrator::Command& command) {
    return std::holds_alternative<T>(command.value);
}

}  // namespace qro::test
