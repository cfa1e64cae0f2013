// The real program on a virtual display, its window at 800×600 and at its
// smallest size: every page is scrolled to its end with the mouse wheel, and
// its last control shows whole where the headless frames of the same
// installation lay it out, beside a long AddOn title and a long backup label.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>

#include "backup/backup.h"
#include "backup/backup_names.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"
#include "server/settings_tables.h"
#include "settings/settings.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "support/zip_fixture.h"
#include "ui/app.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui::WidgetKind;

const ImVec2 kSize{800, 600};
constexpr int kAddons = 12;
// As long as the players' own.
constexpr std::string_view kLongAddonTitle = "Deadly Boss Mods - Core (Raid and Dungeon Encounter Warnings and Timers)";
constexpr std::string_view kLongBackupLabel =
    "avant la mise à jour du serveur et le passage au niveau 70 de tous les personnages de la guilde";

class ReachInTheProgram : public ProgramOnDemo {
protected:
    void SetUp() override {
        ProgramOnDemo::SetUp();
        // More AddOns than the section's area shows, and the last settings
        // rows edited so that they end with their "Défaut" button.
        for (int i = 1; i <= kAddons; ++i) {
            const std::string name = "AddOn" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            const std::string title = i == kAddons ? std::string(kLongAddonTitle) : name;
            write_file(demo_.root / "Client/Interface/AddOns" / name / (name + ".toc"), "## Title: " + title + "\n");
        }
        BackupManifest manifest;
        manifest.created = "2024-06-12 21:14:09";
        manifest.label = std::string(kLongBackupLabel);
        fs::create_directories(backup::backups_dir(demo_.root));
        write_test_zip(backup::backups_dir(demo_.root) / "sauvegarde-20240612-211409.zip",
                       {{"backup.json", backup::write_backup_manifest(manifest)}});
        settings_.conf[std::string(server::WORLD_SETTINGS.back().key)] = "modifiée";
        settings_.conf[std::string(server::BOT_SETTINGS.back().key)] = "modifiée";
        ASSERT_TRUE(settings::save_settings(settings_, paths::resolve_settings_path(demo_.root)));
    }

    // The headless window over the status the program's orchestrator starts with.
    void attach_shadow() {
        state_.o.root = demo_.root;
        state_.o.settings = settings_;
        orchestrator::run_first_pass(state_.o);
        shadow_.app().shared_status = state_.o.status.shared();
        shadow_.app().settings_copy = settings_;
        shadow_.app().install_root = demo_.root;
        shadow_.frames(3);
    }

    // The id of the page's last control in drawing order, once every area of
    // the page is at its end (in headless frames of their own).
    std::string last_control(std::string_view caption) {
        AppHarness h({.install_root = demo_.root, .settings = settings_, .display = size_});
        h.app().shared_status = state_.o.status.shared();
        h.frame();
        h.ui.click(caption, 0, WidgetKind::Selectable);
        h.ui.scroll_through([] {});
        std::string last;
        for (const ui::TraceItem& item : h.ui.trace().items)
            if (is_control(item)) last = item.id_label;
        return last;
    }

    // The last control of that id the headless frames drew; none when absent.
    const ui::TraceItem* last_of(std::string_view id) const {
        const ui::TraceItem* found = nullptr;
        for (const ui::TraceItem& item : shadow_.ui.trace().items)
            if (is_control(item) && (item.id_label == id || item.text == id)) found = &item;
        return found;
    }
    bool shown_whole(std::string_view id) const {
        const ui::TraceItem* item = last_of(id);
        return item && ui::fully_shown(*item);
    }

    // Turns the wheel over the page's areas, outermost first, one notch at a
    // time in the headless frames until the control shows whole; the program
    // gets the same notches at the same places.
    void scroll_to(std::string_view id) {
        shadow_.frame();
        for (int areas = 0; areas < 10 && !shown_whole(id); ++areas) {
            const auto all = shadow_.ui.scroll_areas();
            const auto area = std::ranges::find_if(all, [](const auto& a) { return !a.at_end(); });
            if (area == all.end()) return;
            const std::string name = area->name;
            const ImVec2 at = area->wheel_point;
            int notches = 0;
            for (bool more = true; more && !shown_whole(id) && notches < 400;) {
                shadow_.ui.scroll_wheel(at, -1.0f);
                ++notches;
                more = false;
                for (const auto& now : shadow_.ui.scroll_areas())
                    if (now.name == name) more = !now.at_end();
            }
            const ui::RgbaImage before = window_picture(display_);
            ASSERT_TRUE(display_.scroll(kProgramWindowTitle, int(at.x), int(at.y), notches));
            // Every notch lands before the pointer moves on to the next area.
            ASSERT_TRUE(redrawn(display_, before, 10s));
        }
    }

    // For each page: its last control is the one named, the headless frames
    // show it whole after the notches, and the program then shows its caption
    // where they put it (a program deaf to the wheel fails there).
    void expect_every_page_scrolled_to_its_last_control();

    settings::Settings settings_;
    StateFixture state_;
    ImVec2 size_ = kSize;
    AppHarness shadow_{{.display = kSize}};
};

TEST_F(ReachInTheProgram, EveryPageScrollsToItsLastControl) { expect_every_page_scrolled_to_its_last_control(); }

TEST_F(ReachInTheProgram, AtTheSmallestSizeEveryPageScrollsToItsLastControl) {
    size_ = ImVec2(760, 520);
    shadow_.ui.resize(size_);
    expect_every_page_scrolled_to_its_last_control();
}

void ReachInTheProgram::expect_every_page_scrolled_to_its_last_control() {
    // Each page and its last control (the demo installation's database is
    // stopped: no accounts, no tables; its client has official archives only;
    // one backup, with a long label).
    struct Page {
        const char* caption;
        std::string last;  // its id in the frames ("Défaut##key" tells rows apart)
    } pages[] = {
        {"Accueil", "JOURNAUX"},
        {"Comptes", "Actualiser"},
        {"PlayerBots", "Défaut##" + std::string(server::BOT_SETTINGS.back().key)},  // the last settings row
        {"Monde", "Défaut##" + std::string(server::WORLD_SETTINGS.back().key)},     // the last settings row
        {"Patchs", "Actualiser"},
        {"Base de données", "Requête SQL"},
        {"Sauvegardes", "2024-06-12 21:14:09"},  // the date of the backup with the long label
        {"Paramètres", "Supprimer"},             // of the last AddOn
        {"Journaux", "Envoyer"},
    };

    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }, 30s)) << program.error_output();
    ASSERT_TRUE(display_.resize(kProgramWindowTitle, int(size_.x), int(size_.y)));
    ASSERT_TRUE(wait_until([&] { return window_picture(display_).width == int(size_.x); }, 10s));
    attach_shadow();

    for (const Page& page : pages) {
        SCOPED_TRACE(page.caption);
        const ui::TraceItem* tab = shadow_.ui.find(page.caption, 0, WidgetKind::Selectable);
        ASSERT_NE(tab, nullptr);
        const ImVec2 tab_at((tab->min.x + tab->max.x) / 2, (tab->min.y + tab->max.y) / 2);
        const ui::RgbaImage before_tab = window_picture(display_);
        ASSERT_TRUE(display_.click(kProgramWindowTitle, int(tab_at.x), int(tab_at.y)));
        // The page is drawn before the wheel turns, which would else scroll the one before.
        (void)redrawn(display_, before_tab, 5s);
        shadow_.ui.click(page.caption, 0, WidgetKind::Selectable);
        shadow_.frames(2);

        // The page's last control, in drawing order once every area is at its end.
        EXPECT_EQ(last_control(page.caption), page.last);

        scroll_to(page.last);
        ASSERT_TRUE(shown_whole(page.last));
        // The program shows its caption there (greyed when it may not act).
        const ui::TraceItem where = *last_of(page.last);
        const bool shown = wait_until(
            [&] {
                return coloured(window_picture(display_), where, {255, 255, 255}, 100) > 15;
            },
            10s);
        EXPECT_TRUE(shown) << where.min.x << "," << where.min.y;
    }

    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(60s), 0) << program.error_output();
}

// At the window's smallest size Tab alone goes from the tab bar into the page
// and from the page's last control back to the first tab; Shift+Tab goes
// back. The program shows the keyboard's frame where the headless frames of
// the same installation put it.
TEST_F(ReachInTheProgram, TabAloneGoesThroughTheTabBarAndThePage) {
    const ImVec2 smallest{760, 520};
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }, 30s)) << program.error_output();
    ASSERT_TRUE(display_.resize(kProgramWindowTitle, int(smallest.x), int(smallest.y)));
    ASSERT_TRUE(wait_until([&] { return window_picture(display_).width == int(smallest.x); }, 10s));
    shadow_.ui.resize(smallest);
    attach_shadow();

    // The control that has the keyboard in the headless frames.
    const auto focused = [&]() -> const ui::TraceItem* {
        for (const ui::TraceItem& item : shadow_.ui.trace().items)
            if (item.id != 0 && item.id == shadow_.ui.context()->NavId) return &item;
        return nullptr;
    };
    // One press in both; the program then shows the keyboard's frame (the style's navigation colour) all around the
    // control the headless frames name, not only the edge it shares with a neighbour.
    const auto press = [&](bool shift, bool check = true) -> std::string {
        if (shift) shadow_.ui.press_key_with_shift(ImGuiKey_Tab);
        else shadow_.ui.press_key(ImGuiKey_Tab);
        const ui::TraceItem* item = focused();
        if (!item) return {};
        const ImVec2 min(item->min.x - 4, item->min.y - 4), max(item->max.x + 4, item->max.y + 4);
        const int around = int(item->max.x - item->min.x + item->max.y - item->min.y);
        const auto framed = [&] {
            return count_pixels(window_picture(display_), min, max, {66, 150, 250}, 30) > around;
        };
        // A tap: the program takes a key let go before its next frame in that frame.
        const ui::RgbaImage before = window_picture(display_);
        EXPECT_TRUE(display_.press_key(kProgramWindowTitle, "Tab", shift));
        if (check) {
            EXPECT_TRUE(wait_until(framed, 30s)) << item->id_label;
        } else {
            // Drawn before the next tap, whose key would otherwise come in the same frame.
            EXPECT_TRUE(redrawn(display_, before, 30s));
        }
        return item->id_label;
    };

    // A click on the first tab gives it the keyboard in both (without its
    // frame); the program has drawn it once it shows the pointer over the tab.
    const ui::TraceItem* home = shadow_.ui.find("Accueil", 0, WidgetKind::Selectable);
    ASSERT_NE(home, nullptr);
    const ui::RgbaImage before_click = window_picture(display_);
    ASSERT_TRUE(display_.click(kProgramWindowTitle, int((home->min.x + home->max.x) / 2),
                               int((home->min.y + home->max.y) / 2)));
    shadow_.ui.click("Accueil", 0, WidgetKind::Selectable);
    ASSERT_TRUE(redrawn(display_, before_click, 30s));

    // The first Tab after the click is not checked on the screen: on a loaded
    // machine the program may draw its frame only from the next one on.
    std::vector<std::string> order{press(false, false)};
    for (int i = 0; i < 40 && order.back() != "JOURNAUX"; ++i) order.push_back(press(false));
    ASSERT_EQ(order.back(), "JOURNAUX") << testing::PrintToString(order);
    EXPECT_EQ(order.front(), "Comptes");
    const auto last_tab = std::ranges::find(order, "Journaux");
    ASSERT_NE(last_tab, order.end());
    EXPECT_NE(last_tab + 1, order.end()) << "from the tab bar into the page";
    EXPECT_EQ(press(false), "Accueil") << "from the page back to the tab bar";
    EXPECT_EQ(press(true), "JOURNAUX") << "Shift+Tab";

    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    EXPECT_EQ(program.wait(60s), 0) << program.error_output();
}

}  // namespace
}  // namespace qro::test
