// The windows above the pages (combo lists, hover texts, the confirmation and
// report windows) are opaque: the page never shows through their items.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::SharedStatus;
using test::AppHarness;

// The alpha of the fill of the frame's window whose name begins with `name`:
// the fill is the first shape a window draws.
int fill_alpha(AppHarness& h, std::string_view name) {
    for (const ImGuiWindow* window : h.ui.context()->Windows) {
        if (!window->Active || !std::string_view(window->Name).starts_with(name)) continue;
        if (window->DrawList->VtxBuffer.empty()) return -1;
        return static_cast<int>((window->DrawList->VtxBuffer[0].col >> IM_COL32_A_SHIFT) & 0xFF);
    }
    return -1;
}

TEST(FloatingWindows, PopupsAndWindowsAboveThePagesAreOpaque) {
    AppHarness h({.start_word = "world"});
    h.frames(2);
    // A hover text.
    EXPECT_FALSE(h.ui.hover("Niveau maximal").empty());
    EXPECT_EQ(fill_alpha(h, "##Tooltip"), 255);

    // A combo list of the settings.
    const TraceItem* combo = nullptr;
    for (const TraceItem& item : h.ui.trace().items)
        if (item.kind == WidgetKind::Combo && item.visible) combo = &item;
    ASSERT_NE(combo, nullptr);
    h.ui.click_at(ImVec2((combo->min.x + combo->max.x) / 2, (combo->min.y + combo->max.y) / 2));
    h.frame();
    EXPECT_EQ(fill_alpha(h, "##Combo"), 255);

    // The confirmation and the report.
    h.app().pending_confirm = test::other_confirmation();
    h.set_status([](SharedStatus& s) {
        s.report = VerificationReport{};
        ++s.report_revision;
    });
    h.frames(2);
    EXPECT_EQ(fill_alpha(h, "Autre###confirmation"), 255);
    EXPECT_EQ(fill_alpha(h, "Rapport de vérification"), 255);
}

}  // namespace
}  // namespace qro::ui
