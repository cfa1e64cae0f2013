/*
 * Runs Dear ImGui frames without a screen for window tests, drives them with injected mouse, key
 * and wheel input, and reads back the widget trace each frame records. UiHarness owns one context
 * over a font atlas shared by every harness. Each input method makes that context current, changes
 * its IO state and runs frames through frame(), which plays the window runner's close rules and
 * leaves the trace of the last frame. Lookups search that trace by shown text or id label.
 * AppHarness builds a LauncherApp on a UiHarness and a command channel, and answer_confirmer
 * drives its confirmation window.
 */
#include "support/ui_harness.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <algorithm>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/scratch.h"
#include "ui/style.h"

namespace qro::test {

namespace {

// The fonts are built once per test program and shared by every context.
ImFontAtlas* shared_atlas() {
    // Built on the first call and never freed, so it outlives every context that uses it.
    static ImFontAtlas* atlas = [] {
        auto* a = new ImFontAtlas();
        ui::build_fonts(*a);
        return a;
    }();
    return atlas;
}

// The window's pictures are decoded once per test program and copied to each
// window that shows them: decoding them anew took most of a window test's time.
std::expected<ui::RgbaImage, std::string> decode_once(std::span<const unsigned char> bytes) {
    static std::mutex mutex;
    // Keyed by the address and length of the bytes, not by their content. A failed decode is
    // cached as well, and each caller gets its own copy of the result.
    static std::map<std::pair<const unsigned char*, std::size_t>, std::expected<ui::RgbaImage, std::string>> decoded;
    // The map is shared by every caller, so looking it up and filling it happen under one lock.
    const std::lock_guard lock(mutex);
    const auto key = std::make_pair(bytes.data(), bytes.size());
    auto it = decoded.find(key);
    if (it == decoded.end()) it = decoded.emplace(key, ui::decode_image(bytes)).first;
    return it->second;
}

// Key indices of the old input API: ImGuiKey_X is read from KeysDown[kKeyBase + X].
constexpr int kKeyBase = 256;

// Clicks land at the item's centre: min (10, 20) and max (30, 40) give (20, 30).
ImVec2 centre(const ui::TraceItem& item) {
    return ImVec2((item.min.x + item.max.x) * 0.5f, (item.min.y + item.max.y) * 0.5f);
}

}  // namespace

UiHarness::UiHarness(ImVec2 display)
    : display_(display),
      images_(
          [this](const ui::RgbaImage&) -> std::optional<ImTextureID> {
              // Nothing is uploaded: each image gets the next count as its id (1, 2, …), which is
              // never zero and never repeats within a harness.
              ++textures_made_;
              return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(textures_made_));
          },
          nullptr, decode_once) {
    // The caller's current context is restored at the end, so building a harness does not change
    // which context is current; when none was, the new one stays current.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ptr_ = ImGui::CreateContext(shared_atlas());
    ImGui::SetCurrentContext(context_ptr_);
    ImGuiIO& io = ImGui::GetIO();
    // No ini or log file: window state stays in memory and nothing is carried between tests.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_;
    io.DeltaTime = 1.0f / 60.0f;
    // Each key reads its state from slot kKeyBase + key of KeysDown, the slot press_key sets.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = kKeyBase + key;
    // The mouse starts off screen, so no widget is hovered until a test moves it.
    io.MousePos = ImVec2(-1000.0f, -1000.0f);
    ui::apply_window_style(ImGui::GetStyle());
    if (previous) ImGui::SetCurrentContext(previous);
}

UiHarness::~UiHarness() {
    // The current pointer is cleared first when it is this context, so it is not left on a
    // destroyed one.
    if (ImGui::GetCurrentContext() == context_ptr_) ImGui::SetCurrentContext(nullptr);
    ImGui::DestroyContext(context_ptr_);
}

// Display size and frame time are set again each frame because resize only changes display_. The
// frame context is rebuilt from nothing, so only the close request that frame() hands in carries
// over from one frame to the next.
void UiHarness::run_frame() {
    ImGui::SetCurrentContext(context_ptr_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_;
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    trace_.clear();
    context_ = ui::FrameContext{};
    context_.screen_size = display_;
    context_.images = &images_;
    context_.trace = &trace_;
    context_.close_requested = close_requested_;
    ui::set_frame_context(&context_);
    if (body_) body_(context_);
    ui::set_frame_context(nullptr);
    ImGui::Render();
    // trace_ itself keeps the last frame's items for the lookups that follow.
    context_.trace = nullptr;
}

// A close the last frame asked for (ask_close) becomes this frame's close request, one frame late
// as in the window runner. The window closes when the frame leaves the request set without
// cancelling it: after ask_close, the next frame sees close_requested, and unless it sets
// cancel_close, closed() turns true and stays so.
const ui::FrameContext& UiHarness::frame(bool user_close) {
    close_requested_ = user_close || close_next_;
    run_frame();
    if (context_.close_requested && !context_.cancel_close) closed_ = true;
    close_next_ = context_.ask_close;
    close_requested_ = false;
    return context_;
}

void UiHarness::frames(int count) {
    for (int i = 0; i < count; ++i) frame();
}

// nth counts down over matches of the chosen kind only, so nth 1 gives the second match in trace
// order.
const ui::TraceItem* UiHarness::find(std::string_view text, int nth, std::optional<ui::WidgetKind> kind) const {
    for (const ui::TraceItem& item : trace_.items) {
        if (kind && item.kind != *kind) continue;
        if (item.text != text && (item.id_label.empty() || item.id_label != text)) continue;
        if (nth-- == 0) return &item;
    }
    return nullptr;
}

const ui::TraceItem& UiHarness::item(std::string_view text, ui::WidgetKind kind, int nth) const {
    const ui::TraceItem* found = find(text, nth, kind);
    if (!found) throw std::runtime_error("missing: " + std::string(text));
    return *found;
}

std::vector<const ui::TraceItem*> UiHarness::find_all(std::string_view text) const {
    std::vector<const ui::TraceItem*> found;
    for (const ui::TraceItem& item : trace_.items)
        if (item.text == text || (!item.id_label.empty() && item.id_label == text)) found.push_back(&item);
    return found;
}

std::vector<std::string> UiHarness::texts() const {
    std::vector<std::string> all;
    for (const ui::TraceItem& item : trace_.items) all.push_back(item.text);
    return all;
}

void UiHarness::move_mouse(ImVec2 position) {
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().MousePos = position;
    frame();
}

// ImGui sees a click from a press in one frame and a release in a later one.
void UiHarness::press_and_release() {
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().MouseDown[0] = false;
    frame();
}

void UiHarness::click_at(ImVec2 position) {
    move_mouse(position);
    press_and_release();
}

bool UiHarness::click(std::string_view text, int nth, std::optional<ui::WidgetKind> kind) {
    frame();  // where the item is now
    const ui::TraceItem* item = find(text, nth, kind);
    // A clipped item is not clicked, since its centre may lie outside the part that takes the
    // mouse.
    if (!item || !item->visible) return false;
    click_at(centre(*item));
    return true;
}

// The second press comes two frames (1/30 s) after the first, well within ImGui's double-click
// time.
bool UiHarness::double_click(std::string_view text, int nth) {
    frame();
    const ui::TraceItem* item = find(text, nth);
    if (!item || !item->visible) return false;
    const ImVec2 at = centre(*item);
    move_mouse(at);
    press_and_release();
    press_and_release();
    return true;
}

// Unlike click, this also moves over a clipped item. The frame after the move is the one whose
// trace gives the hover text; the last one it recorded is returned.
std::string UiHarness::hover(std::string_view text, int nth) {
    frame();
    const ui::TraceItem* item = find(text, nth);
    if (!item) return {};
    const ImVec2 at = centre(*item);
    move_mouse(at);
    frame();
    return trace_.hover_texts_shown.empty() ? std::string() : trace_.hover_texts_shown.back();
}

void UiHarness::type_text(std::string_view text) {
    ImGui::SetCurrentContext(context_ptr_);
    // The characters are queued and reach the field being edited in the frame that follows.
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
}

bool UiHarness::type_into(std::string_view id, std::string_view text) {
    if (!click(id, 0, ui::WidgetKind::TextField)) return false;
    press_key(ImGuiKey_End);  // the click put the cursor where it landed
    type_text(text);
    return true;
}

void UiHarness::press_key(ImGuiKey key) {
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().KeysDown[kKeyBase + key] = true;
    frame();
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().KeysDown[kKeyBase + key] = false;
    frame();
}

// The mouse is moved in a frame of its own first, so the wheel reaches the window under it. Wheel
// and Shift are cleared in a later frame, so one call is one turn.
void UiHarness::scroll_wheel(ImVec2 position, float lines, bool shift) {
    move_mouse(position);
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().KeyShift = shift;
    ImGui::GetIO().MouseWheel = lines;
    frame();
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().MouseWheel = 0.0f;
    ImGui::GetIO().KeyShift = false;
    frame();
}

void UiHarness::scroll_wheel_sideways(ImVec2 position, float lines) {
    move_mouse(position);
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().MouseWheelH = lines;
    frame();
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().MouseWheelH = 0.0f;
    frame();
}

void UiHarness::press_key_with_shift(ImGuiKey key) {
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().KeyShift = true;
    // Shift stays held through both frames of press_key and is released only afterwards.
    press_key(key);
    ImGui::SetCurrentContext(context_ptr_);
    ImGui::GetIO().KeyShift = false;
}

bool UiHarness::click_window_close(std::string_view title) {
    frame();
    // The window has to be in the trace, but its visibility is not checked.
    const ui::TraceItem* window = find(title, 0, ui::WidgetKind::Window);
    if (!window) return false;
    ImGui::SetCurrentContext(context_ptr_);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float size = ImGui::GetFontSize();
    // The title bar's close button, at its right end.
    click_at(
        ImVec2(window->max.x - style.FramePadding.x - size * 0.5f, window->min.y + style.FramePadding.y + size * 0.5f));
    return true;
}

// Reads ImGui's internal window list: only active, shown child windows that can scroll down are
// kept, popups and tooltips excluded. Each rectangle is clipped by every ancestor's inner clip
// rectangle, and an area clipped to nothing is dropped.
std::vector<UiHarness::ScrollArea> UiHarness::scroll_areas() const {
    std::vector<ScrollArea> areas;
    for (ImGuiWindow* window : context_ptr_->Windows) {
        if (!window->Active || window->Hidden || !(window->Flags & ImGuiWindowFlags_ChildWindow) ||
            (window->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip)) || window->ScrollMax.y <= 0.0f)
            continue;
        ScrollArea area;
        area.name = window->Name;
        ImRect visible = window->Rect();
        // The panels are windows of their own or children that never scroll.
        area.depth = 1;
        for (ImGuiWindow* parent = window->ParentWindow; parent; parent = parent->ParentWindow) {
            visible.ClipWithFull(parent->InnerClipRect);
            // Depth grows by one for each ancestor that is itself a child window with a scroll
            // bar.
            if ((parent->Flags & ImGuiWindowFlags_ChildWindow) && !(parent->Flags & ImGuiWindowFlags_NoScrollbar))
                ++area.depth;
        }
        if (visible.GetWidth() <= 0.0f || visible.GetHeight() <= 0.0f) continue;
        area.min = visible.Min;
        area.max = visible.Max;
        // The scroll bar's strip at the right edge, within the visible part.
        const float bar = std::max(window->ScrollbarSizes.x, 4.0f);
        area.wheel_point =
            ImVec2(std::min(window->Rect().Max.x, visible.Max.x) - bar * 0.5f, (visible.Min.y + visible.Max.y) * 0.5f);
        area.scroll = window->Scroll.y;
        area.scroll_max = window->ScrollMax.y;
        areas.push_back(std::move(area));
    }
    // stable_sort keeps ImGui's window order among areas of equal depth, so the outermost come
    // first.
    std::stable_sort(areas.begin(), areas.end(),
                     [](const ScrollArea& a, const ScrollArea& b) { return a.depth < b.depth; });
    return areas;
}

// Only the first eligible area is turned per call. Afterwards the areas are read again and this
// one is found by name; one that is gone counts as moved.
bool UiHarness::scroll_step(int max_depth) {
    for (const ScrollArea& area : scroll_areas()) {
        if (area.depth > max_depth || area.at_end()) continue;
        scroll_wheel(area.wheel_point, -1.0f);
        // An area the wheel does not move is as far as it goes.
        for (const ScrollArea& after : scroll_areas())
            if (after.name == area.name) return after.scroll != area.scroll;
        return true;
    }
    return false;
}

// The loop ends at the first step that finds no area to turn or moves nothing.
void UiHarness::scroll_through(const std::function<void()>& look, int max_depth) {
    frame();
    look();
    // A bound against an area that never reaches its end.
    for (int steps = 0; steps < 2000 && scroll_step(max_depth); ++steps) look();
}

bool is_control(const ui::TraceItem& item) {
    // An id of 0 rules the item out, whatever its kind.
    if (item.id == 0) return false;
    switch (item.kind) {
    case ui::WidgetKind::Button:
    case ui::WidgetKind::Selectable:
    case ui::WidgetKind::Checkbox:
    case ui::WidgetKind::TextField:
    case ui::WidgetKind::Slider:
    case ui::WidgetKind::Drag:
    case ui::WidgetKind::Combo: return true;
    default: return false;
    }
}

AppHarness::AppHarness(AppHarnessOptions options) : ui(options.display) {
    auto [sender, receiver] = shared::make_channel<orchestrator::Command>();
    // The receiving end is kept so that sent() can drain what the app sends.
    receiver_ = std::move(receiver);
    open(options, std::move(sender));
}

AppHarness::AppHarness(AppHarnessOptions options, orchestrator::StatusHandle shared_status,
                       orchestrator::CommandSender sender)
    : status(std::move(shared_status)), ui(options.display) {
    open(options, std::move(sender));
}

void AppHarness::open(const AppHarnessOptions& options, orchestrator::CommandSender sender) {
    // The app is built with the harness's context current, over the image cache that every frame
    // draws from.
    ImGui::SetCurrentContext(ui.context());
    ui::CreationContext creation{&ui.images()};
    app_ = ui::new_launcher_app(creation, options.install_root, options.settings, status, std::move(sender),
                                options.close_after_seconds, options.start_word);
    // Each frame of the harness is one update of the app.
    ui.set_body([this](ui::FrameContext& context) { ui::update_frame(*app_, context); });
}

void AppHarness::set_status(const std::function<void(orchestrator::SharedStatus&)>& change) {
    status.with_lock([&](orchestrator::SharedStatus& s) { change(s); });
}

void AppHarness::set_phase(orchestrator::Phase phase) {
    set_status([&](orchestrator::SharedStatus& s) { s.phase = phase; });
}

std::vector<orchestrator::Command> AppHarness::sent() {
    std::vector<orchestrator::Command> commands;
    while (auto command = receiver_.try_recv()) commands.push_back(std::move(*command));
    return commands;
}

// The old receiver is replaced by a default-built one, ending its side of the channel.
void AppHarness::drop_receiver() { receiver_ = orchestrator::CommandReceiver(); }

// No frame runs when the app is already settled; otherwise each poll of wait_until runs one frame,
// within its default deadline, scaled.
bool AppHarness::desktop_settled() {
    const auto settled = [&] { return !app_->open_picker && app_->folder_openings.empty(); };
    return wait_until([&] {
        if (settled()) return true;
        frame();
        return settled();
    });
}

ui::PendingConfirm other_confirmation() {
    return ui::PendingConfirm{.title = "Autre", .message = "", .detail = "", .on_confirm = {}};
}

// Google Test uses this to print a ConfirmSeen in failure messages.
void PrintTo(const ConfirmSeen& seen, std::ostream* out) {
    *out << "{\"" << seen.title << "\", \"" << seen.detail << "\", " << seen.sent.size() << " commande(s)}";
}

std::optional<ConfirmSeen> answer_confirmer(AppHarness& h) {
    if (!h.app().pending_confirm) return std::nullopt;
    // Title and detail are read from the app's state before any frame runs.
    ConfirmSeen seen{h.app().pending_confirm->title, h.app().pending_confirm->detail, {}};
    h.frame();  // a new window shows from its second frame
    // When the click fails nothing is drained, so the commands stay for a later sent().
    if (!h.ui.click("Confirmer", 0, ui::WidgetKind::Button)) return std::nullopt;
    seen.sent = h.sent();
    return seen;
}

}  // namespace qro::test
