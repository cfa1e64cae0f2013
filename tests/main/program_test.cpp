// The real program on a virtual display: it opens its window, draws the
// header, the tabs and the status word, and closes by itself with --quit-after.

#include <gtest/gtest.h>

#include "paths/paths.h"
#include "settings/settings.h"
#include "support/demo_install.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "ui/app.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;

// Where the headless frames put each tab of a window of this size: the program
// lays itself out with the same fonts and rules.
std::vector<ui::TraceItem> tab_rects(ImVec2 display) {
    AppHarness h({.display = display});
    h.frames(3);
    std::vector<ui::TraceItem> tabs;
    for (const ui::TraceItem& item : h.ui.trace().items)
        if (item.kind == ui::WidgetKind::Selectable) tabs.push_back(item);
    return tabs;
}

using Program = ProgramOnDemo;

TEST_F(Program, QuitAfterShowsHeaderTabsAndStatusThenExits) {
    const ui::RgbaImage shot = run({"--quit-after", "2"});
    ASSERT_EQ(shot.width, 980);
    ASSERT_EQ(shot.height, 700);

    // The logo's green crystal, then the title's gold and green words.
    EXPECT_GT(count_pixels(shot, {8, 10}, {64, 66}, {100, 200, 80}, 60), 50);
    EXPECT_GT(count_pixels(shot, {70, 15}, {360, 60}, ui::kGold, 25), 300);
    EXPECT_GT(count_pixels(shot, {340, 15}, {480, 60}, ui::kGreen, 25), 150);

    // Nine tabs, each with its caption drawn where the layout puts it.
    const auto tabs = tab_rects(ImVec2(980, 700));
    ASSERT_EQ(tabs.size(), 9u);
    for (const ui::TraceItem& tab : tabs)
        EXPECT_GT(count_pixels(shot, tab.min, tab.max, {230, 230, 230}, 40), 15) << tab.text;

    // The installation is complete but stopped: "INSTALLÉ" in the status red.
    EXPECT_GT(count_pixels(shot, {0, 650}, {120, 700}, ui::kStatusRed, 25), 40);

    // The background picture shows through the veil: the moon is brighter than the sky beside it.
    EXPECT_GT(mean_channel(shot, {745, 155}, {775, 180}, 3), mean_channel(shot, {850, 200}, {950, 240}, 3) + 15);
}

TEST_F(Program, TabWordOpensItsTab) {
    const ui::RgbaImage shot = run({"--tab", "logs", "--quit-after", "1"});
    const auto tabs = tab_rects(ImVec2(980, 700));
    ASSERT_EQ(tabs.size(), 9u);
    // The selected tab's highlight is blue.
    auto blueness = [&](const ui::TraceItem& tab) {
        return mean_channel(shot, tab.min, tab.max, 2) - mean_channel(shot, tab.min, tab.max, 0);
    };
    EXPECT_GT(blueness(tabs[8]), blueness(tabs[0]) + 10) << "Journaux selected, Accueil not";
}

TEST_F(Program, WithoutADisplayItEndsWithAFailureAndItsReason) {
    ProgramRun program(display_, scratch_ / "run", {.root = demo_.root, .display = ":987"});
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 1);
    EXPECT_NE(program.error_output().find("Impossible d'ouvrir le système de fenêtres"), std::string::npos)
        << program.error_output();
}

TEST_F(Program, DoBotgenSavesBothCountOverrides) {
    run({"--do", "botgen", "50", "--quit-after", "1"});
    const settings::Settings saved = settings::load_settings(paths::resolve_settings_path(demo_.root));
    EXPECT_EQ(saved.conf.at("AiPlayerbot.MinRandomBots"), "50");
    EXPECT_EQ(saved.conf.at("AiPlayerbot.MaxRandomBots"), "50");
}

TEST_F(Program, InstallToCopiesTheInstallation) {
    write_file(demo_.root / "UserData" / "settings.json", "{}");
    write_file(demo_.root / "Logs" / "launcher.log", "");
    const fs::path target = scratch_ / "copie";
    run({"--install-to", target.string(), "--quit-after", "1"});
    EXPECT_TRUE(fs::is_regular_file(target / "Server" / "mangos-tbc" / "mangosd.exe"));
    EXPECT_TRUE(fs::is_regular_file(target / "Client" / "WoW.exe"));
    EXPECT_FALSE(fs::exists(target / "UserData"));
    EXPECT_FALSE(fs::exists(target / "Logs"));
}

// Work the command line asked for and that was refused is said in the log and
// ends the program with 3; a restore whose archive is missing starts nothing.
TEST_F(Program, RefusedCommandLineWorkIsLoggedAndEndsWithThree) {
    struct Case {
        std::vector<std::string> args;
        std::string logged;
    } cases[] = {
        {{"--do", "patchon", "nope.MPQ"}, "ligne de commande « --do patchon nope.MPQ » : nope.MPQ : introuvable"},
        {{"--do", "addondel", "Absent"}, "ligne de commande « --do addondel Absent » : Absent : introuvable"},
        {{"--do", "restore", "/nonexistent.zip"},
         "ligne de commande « --do restore /nonexistent.zip » : Restauration impossible : archive introuvable ou "
         "invalide : /nonexistent.zip"},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--quit-after", "2"});
        ProgramRun program(display_, scratch_ / ("run-" + std::to_string(run++)),
                           {.root = demo_.root, .args = args, .path_first = demo_.bin});
        EXPECT_EQ(program.wait(std::chrono::seconds(60)), 3) << program.error_output();
        const std::string log = read_file(demo_.root / "Logs" / "launcher.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("MariaDB opérationnelle"), std::string::npos) << log;
    }
    // Work that is done ends with 0.
    ProgramRun verified(display_, scratch_ / "run-verify",
                        {.root = demo_.root, .args = {"--do", "verify", "--quit-after", "2"}, .path_first = demo_.bin});
    EXPECT_EQ(verified.wait(std::chrono::seconds(60)), 0) << verified.error_output();
}

// Started on a folder that is no installation, or one that does not exist,
// the program opens and closes without writing anything there, even asked to
// repair or to start; the work it was asked for is refused (3).
TEST_F(Program, OutsideAnInstallationItWritesNothing) {
    const fs::path empty = scratch_ / "vide";
    fs::create_directories(empty);
    for (const fs::path& root : {empty, scratch_ / "absent"}) {
        ProgramRun program(display_, scratch_ / ("run-" + root.filename().string()),
                           {.root = root, .args = {"--do", "repair", "--start", "--quit-after", "2"}});
        EXPECT_EQ(program.wait(std::chrono::seconds(60)), 3) << program.error_output();
        if (root == empty) {
            EXPECT_TRUE(folder_entries(root).empty()) << testing::PrintToString(folder_entries(root));
        } else {
            EXPECT_FALSE(fs::exists(root));
        }
    }
}

}  // namespace
}  // namespace qro::test
