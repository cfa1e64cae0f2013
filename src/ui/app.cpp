#include "ui/app.h"

#include <algorithm>
#include <cfloat>

#include "ui/controls.h"
#include "ui/embedded.h"
#include "ui/frame.h"
#include "ui/home_page.h"
#include "ui/images.h"
#include "ui/imgui_internals.h"
#include "ui/layout.h"
#include "ui/patches_page.h"
#include "ui/report.h"
#include "ui/settings_page.h"
#include "ui/settings_sync.h"
#include "ui/world_page.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;

namespace {

// A panel: a borderless window of the given fill and inner margin.
struct PanelStyle {
    PanelStyle(float margin, std::uint8_t alpha) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, alpha));
    }
    ~PanelStyle() {
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(3);
    }
};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

void paint_background(FrameContext& context) {
    const ImVec2 area = context.screen_size;
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    if (context.images) {
        if (auto texture = context.images->texture(kBackgroundUri)) {
            const auto [min, max] = background_rect(area);
            draw->AddImage(texture->id, min, max);
        }
    }
    draw->AddRectFilled(ImVec2(0, 0), area, IM_COL32(0, 0, 0, 155));
}

// The panels' separator line, on the edge that faces the central panel.
void panel_edge_line(float y) {
    ImGui::GetWindowDrawList()->PushClipRectFullScreen();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(ImGui::GetWindowPos().x, y),
                                        ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(), y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::GetWindowDrawList()->PopClipRect();
}

// The page of `current_tab`; each page draws its own heading and layout.
void draw_current_tab(LauncherApp& app, const SharedStatus& status) {
    // A page taller than the window scrolls as a whole; each keeps its own place.
    const std::string page_id = "##page-" + std::string(tab_caption(app.current_tab));
    PageScroll page(page_id);
    switch (app.current_tab) {
    case MainTab::TabHome: draw_home_page(app, status); break;
    case MainTab::TabAccounts: draw_accounts_page(app.accounts, app, status); break;
    case MainTab::TabPlayerBots: draw_playerbots_page(app.playerbots, app, status); break;
    case MainTab::TabWorld: draw_world_page(app, status); break;
    case MainTab::TabPatches: draw_patches_page(app, status); break;
    case MainTab::TabDatabase: draw_explorer_tab(app.explorer, app, status); break;
    case MainTab::TabBackups: draw_backups_page(app.backups, app, status); break;
    case MainTab::TabSettings: draw_settings_page(app, status); break;
    case MainTab::TabLogs: draw_logs_page(app.logs, app, status); break;
    }
}

void central_panel_contents(LauncherApp& app, const SharedStatus& status) { draw_current_tab(app, status); }

}  // namespace

std::pair<ImVec2, ImVec2> background_rect(ImVec2 area) {
    const float scale = std::max(area.x / kBackgroundWidth, area.y / kBackgroundHeight);
    const ImVec2 size(kBackgroundWidth * scale, kBackgroundHeight * scale);
    const ImVec2 min((area.x - size.x) * 0.5f, (area.y - size.y) * 0.5f);
    return {min, ImVec2(min.x + size.x, min.y + size.y)};
}

std::optional<std::chrono::steady_clock::time_point> deadline_after(std::chrono::steady_clock::time_point now,
                                                                    std::uint64_t seconds) {
    using std::chrono::steady_clock;
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(steady_clock::time_point::max() - now);
    if (room.count() < 0 || seconds > static_cast<std::uint64_t>(room.count())) return std::nullopt;
    return now + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

std::unique_ptr<LauncherApp> new_launcher_app(CreationContext& context, std::filesystem::path install_root,
                                              settings::Settings settings, orchestrator::StatusReader status,
                                              orchestrator::CommandSender command_sender,
                                              std::optional<std::uint64_t> close_after_seconds,
                                              std::optional<std::string> start_word) {
    const MainTab first_tab = tab_from_start_word(start_word);
    if (context.images) {
        context.images->add_bytes(std::string(kBackgroundUri), embedded_background_jpg());
        context.images->add_bytes(std::string(kLogoUri), embedded_logo_png());
    }
    apply_window_style(ImGui::GetStyle());
    // Tab, the arrows, Space and Enter reach every control.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;

    auto app = std::make_unique<LauncherApp>();
    if (close_after_seconds)
        app->close_deadline = deadline_after(std::chrono::steady_clock::now(), *close_after_seconds);
    app->command_sender = std::move(command_sender);
    app->install_root = std::move(install_root);
    app->settings_saved = settings;
    app->playerbots.random_bot_count = saved_random_bot_count(settings.conf);
    app->settings_copy = std::move(settings);
    app->shared_status = std::move(status);
    app->current_tab = first_tab;
    return app;
}

void update_frame(LauncherApp& app, FrameContext& context) {
    app.thread.check();
    // 1. Status changes show without user input.
    context.request_repaint_after(0.5);
    begin_keyboard_frame();

    // 2. One copy of the status for the whole frame.
    const SharedStatus status = app.shared_status.snapshot_status();
    // Settings the orchestrator changed itself replace the window's copy (but
    // for the player's unsaved edits), so a later save does not undo them.
    follow_published_settings(app, status);
    // A picker's answer or an opener's end that came since the last frame.
    take_desktop_answers(app);

    // 3. A new report opens the report window once.
    if (status.report_revision != app.report_revision_seen) {
        app.report_revision_seen = status.report_revision;
        app.report_window_open = true;
    }

    // 4, 5. The deadline and the orchestrator's exit request raise a close request.
    if (!app.closing) {
        const bool deadline_reached = app.close_deadline && std::chrono::steady_clock::now() >= *app.close_deadline;
        if (deadline_reached || status.exit_requested) context.ask_close = true;
    }

    // 6. A close while services run becomes one StopServer; the window waits.
    const bool must_stop = must_stop_before_close(status);
    if (context.close_requested && must_stop) {
        bool orchestrator_gone = false;
        if (!app.closing) {
            app.closing = true;
            orchestrator_gone = !send_command(app, Command{Command::StopServer{.closing = true}});
        }
        // Nobody is left to stop the services: waiting would never end.
        if (!orchestrator_gone) context.cancel_close = true;
    }

    // 7. The stop is over: close.
    if (app.closing && !must_stop) context.ask_close = true;
    if (context.ask_close) context.request_repaint_after(0.0);

    // 8. Background picture under a dark veil.
    paint_background(context);

    // 9. The bottom panel first, as high as its message; then the header, the
    // tabs and the page in one window, so that Tab and Shift+Tab go through
    // the tab bar and the page as one order.
    const ImVec2 area = context.screen_size;
    float bottom_height = 0.0f;
    {
        PanelStyle style(8.0f, 110);
        ImGui::SetNextWindowPos(ImVec2(0, area.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
        ImGui::SetNextWindowSizeConstraints(ImVec2(area.x, 0.0f), ImVec2(area.x, FLT_MAX));
        // Nothing in it takes input: a click there leaves the keyboard to the page.
        ImGui::Begin("##bottom_panel", nullptr,
                     kPanelFlags | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs);
        // Accueil shows the error whole: the status bar then keeps to one line.
        const bool message_on_page =
            app.current_tab == MainTab::TabHome && status.last_error && *status.last_error == status.message;
        bottom_panel_contents(status.phase, orchestrator::status_word(status), status.message, status.progress,
                              app.closing, message_on_page);
        bottom_height = ImGui::GetWindowHeight();
        panel_edge_line(ImGui::GetWindowPos().y);
        ImGui::End();
    }
    {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(area.x, std::max(1.0f, area.y - bottom_height)));
        {
            PanelStyle style(8.0f, 0);
            ImGui::Begin("##panels", nullptr,
                         kPanelFlags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoBackground);
        }
        // Nothing else has the keyboard (a click on the status bar, a floating
        // window gone): the panels take it, so that Tab goes on.
        focus_window_if_none();
        top_panel_contents(app.current_tab);
        // The header panel: its fill under everything, its edge line.
        const float top_height = content_bottom() - ImGui::GetWindowPos().y + 8.0f;
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(area.x, top_height), IM_COL32(0, 0, 0, 110));
        panel_edge_line(top_height - 1.0f);
        app.header_height = top_height;

        ImGui::SetCursorPos(ImVec2(0.0f, top_height));
        {
            PanelStyle style(14.0f, 90);
            ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 90));
            ImGui::BeginChild("##central_panel", ImVec2(area.x, std::max(1.0f, area.y - top_height - bottom_height)),
                              false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                  ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NavFlattened);
            ImGui::PopStyleColor();
        }
        central_panel_contents(app, status);
        ImGui::EndChild();
        ImGui::End();
    }

    // 10, 11. The floating windows, above the pages.
    if (app.pending_confirm) show_confirm_window(app);
    if (app.report_window_open && status.report) show_report_window(app, status);
}

}  // namespace qro::ui
