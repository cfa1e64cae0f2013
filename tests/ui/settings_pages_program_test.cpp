// The settings pages in the real program on a virtual display: the settings
// it loads from the installation show where the headless frames of the same
// state lay them out.

#include <gtest/gtest.h>

#include "paths/paths.h"
#include "settings/settings.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "ui/app.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using orchestrator::Phase;
using orchestrator::SharedStatus;

constexpr ui::Rgb kWhite{255, 255, 255};

class SettingsPagesProgram : public ProgramOnDemo {
protected:
    void SetUp() override {
        ProgramOnDemo::SetUp();
        saved_.conf = {{"MaxPlayerLevel", "60"}, {"AiPlayerbot.MinRandomBots", "80"}};
        ASSERT_TRUE(settings::save_settings(saved_, paths::resolve_settings_path(demo_.root)));
    }

    // The headless frames' layout of a tab with the same settings and client.
    std::vector<ui::TraceItem> layout(const std::string& tab) {
        AppHarness h({.install_root = demo_.root, .settings = saved_, .start_word = tab});
        h.set_status([&](SharedStatus& s) {
            s.phase = Phase::Installed;
            s.client.exe_present = true;
            s.playerbots_enabled = true;
        });
        h.frames(3);
        return h.ui.trace().items;
    }

    settings::Settings saved_;
};

// The marker stands on the changed row and on no other; headings are gold.
TEST_F(SettingsPagesProgram, SavedChangesShowAsModifiedOnTheirOwnRows) {
    struct Case {
        const char* tab;
        const char* heading;
        const char* changed_row;
        const char* next_row;
    } cases[] = {
        {"world", "Réglages du monde (mangosd.conf)", "Niveau maximal", "Niveau des nouveaux personnages"},
        {"bots", "PlayerBots (module cmangos/playerbots)", "Nombre minimal de bots", "Nombre maximal de bots"},
    };
    for (const Case& c : cases) {
        const ui::RgbaImage shot = run({"--tab", c.tab, "--quit-after", "2"});
        const auto items = layout(c.tab);
        EXPECT_GT(coloured(shot, laid_out(items, c.heading), kWhite), 20) << c.tab;
        const ui::TraceItem& changed = laid_out(items, c.changed_row);
        const ui::TraceItem& next = laid_out(items, c.next_row);
        EXPECT_GT(coloured(shot, changed, kWhite), 20) << c.tab;
        const ui::TraceItem& marker = laid_out(items, "modifié");
        EXPECT_NEAR(marker.min.y, changed.min.y, 4.0f) << c.tab;
        EXPECT_GT(coloured(shot, marker, ui::kAmber, 12), 10) << c.tab;
        const ui::TraceItem& reset = laid_out(items, "Défaut", ui::WidgetKind::Button);
        EXPECT_GT(coloured(shot, reset, kWhite), 10) << c.tab;
        // The next row's marker cell is empty.
        EXPECT_EQ(count_pixels(shot, {marker.min.x, next.min.y}, {reset.max.x, next.max.y}, kWhite, 60), 0) << c.tab;
        EXPECT_EQ(count_pixels(shot, {marker.min.x, next.min.y}, {reset.max.x, next.max.y}, ui::kAmber, 40), 0)
            << c.tab;
    }
}

// The page shows the loaded settings: the windowed mode unticked, the AHBot ticked.
TEST_F(SettingsPagesProgram, ParametersShowTheSavedChoices) {
    saved_.windowed = false;
    ASSERT_TRUE(settings::save_settings(saved_, paths::resolve_settings_path(demo_.root)));
    const ui::RgbaImage shot = run({"--tab", "settings", "--quit-after", "2"});
    const auto items = layout("settings");
    EXPECT_GT(coloured(shot, laid_out(items, "Paramètres"), kWhite), 20);
    EXPECT_GT(coloured(shot, laid_out(items, "AddOns du client (Interface\\AddOns)"), kWhite), 20);
    // The tick is drawn in the square at the start of the box.
    const auto tick = [&](std::string_view caption) {
        const ui::TraceItem& box = laid_out(items, caption, ui::WidgetKind::Checkbox);
        const float side = box.max.y - box.min.y;
        return mean_channel(shot, box.min, {box.min.x + side, box.max.y}, 3);
    };
    EXPECT_GT(tick("Hôtel des ventes approvisionné (AHBot)"),
              tick("Jeu en mode fenêtré (recommandé : changez le mode ici plutôt que dans les options du jeu)") + 20);
}

}  // namespace
}  // namespace qro::test
