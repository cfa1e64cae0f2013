// The pages in the real program on a virtual display: what the last frame
// shows where the headless frames of the same state lay each text out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/backup.h"
#include "patches/patches.h"
#include "support/demo_install.h"
#include "support/mounts.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "support/ui_program.h"
#include "support/zip_fixture.h"
#include "ui/app.h"

namespace qro::test {
namespace {

namespace fs = std::filesystem;
using orchestrator::Phase;
using orchestrator::SharedStatus;

// The headless frames' layout of a page in a given state, at the program's window size.
std::vector<ui::TraceItem> layout(std::optional<std::string> tab, const std::function<void(SharedStatus&)>& state) {
    // The tab is passed on as the harness's start word, so std::nullopt here matches a program run
    // without --tab.
    AppHarness h({.start_word = std::move(tab)});
    h.set_status(state);
    // Only the trace of the last of these three frames is returned.
    h.frames(3);
    return h.ui.trace().items;
}

// The headless status for the demo installation while it is stopped: installed, the client's
// executable present with version 2.4.3.8606, PlayerBots on, and one component, mangosd.exe,
// marked present. The home and patches tests share it.
void demo_client(SharedStatus& s) {
    s.phase = Phase::Installed;
    s.client.exe_present = true;
    s.client.version = std::array<std::uint16_t, 4>{2, 4, 3, 8606};
    s.playerbots_enabled = true;
    s.components = {{"mangosd.exe", true}};
}

using Pages = ProgramOnDemo;

// The program runs with --quit-after 2, and its picture is compared with the headless layout. Each
// text must have enough pixels of its expected colour inside the rectangle that the headless
// frames give it.
TEST_F(Pages, HomeShowsTheStatesAndTheActionsOfAStoppedInstallation) {
    const ui::RgbaImage shot = run({"--quit-after", "2"});
    const auto items = layout(std::nullopt, demo_client);
    // The threshold of 20 pixels asks only that the text be drawn in that colour at that place. It
    // does not ask for an exact match of glyphs.
    EXPECT_GT(coloured(shot, laid_out(items, "vérifié"), ui::kGreen), 20);
    EXPECT_GT(coloured(shot, laid_out(items, "arrêtée"), ui::kStatusRed), 20);
    EXPECT_GT(coloured(shot, laid_out(items, "activés"), ui::kGreen), 20);
    EXPECT_GT(coloured(shot, laid_out(items, "Client"), {255, 255, 255}), 20);
    // JOUER may act, ARRÊTER LE SERVEUR may not: its frame is dimmer.
    const ui::TraceItem& play = laid_out(items, "JOUER", ui::WidgetKind::Button);
    const ui::TraceItem& stop = laid_out(items, "ARRÊTER LE SERVEUR", ui::WidgetKind::Button);
    // Channel 2 is blue in RGBA. The enabled button's mean blue must exceed the disabled one's by
    // more than 15.
    EXPECT_GT(mean_channel(shot, play.min, play.max, 2), mean_channel(shot, stop.min, stop.max, 2) + 15);
    // Only a Label item with this text is taken, which leaves out other items that carry the same
    // word.
    EXPECT_GT(coloured(shot, laid_out(items, "présent", ui::WidgetKind::Label), ui::kGreen), 10);
}

TEST_F(Pages, ReadOnlyInstallationShowsTheInstallerPrompt) {
    // The installation seen through a read-only view, as on a CD.
    ReadOnlyView view(demo_.root, scratch_ / "cd");
    // A sandbox that refuses the mount with EPERM skips the test. Any other non-empty error fails
    // it at the next line.
    if (view.error() == std::strerror(EPERM)) GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_EQ(view.error(), "");
    // The root is moved to the read-only view, so that the run that follows sees the installation
    // through it.
    demo_.root = scratch_ / "cd";
    const ui::RgbaImage shot = run({"--quit-after", "2"});
    // The headless state that matches: a read-only folder and no installation yet.
    const auto items = layout(std::nullopt, [](SharedStatus& s) {
        s.read_only = true;
        s.phase = Phase::NotInstalled;
    });
    // The sentence is long, so it must show over 200 amber pixels rather than the usual 20.
    EXPECT_GT(
        coloured(shot, laid_out(items, "Ce dossier est en lecture seule (CD, DVD ou dossier protégé)."), ui::kAmber),
        200);
    const ui::TraceItem& install = laid_out(items, "Installer sur ce PC…", ui::WidgetKind::Button);
    // Channel 2 (blue) is compared with channel 0 (red) inside the same button: an enabled
    // button's frame is blue, so blue must lead by more than 20.
    EXPECT_GT(mean_channel(shot, install.min, install.max, 2), mean_channel(shot, install.min, install.max, 0) + 20)
        << "an enabled button's blue frame";
}

TEST_F(Pages, BackupsTableListsTheArchivesNewestFirst) {
    const fs::path folder = backup::backups_dir(demo_.root);
    fs::create_directories(folder);
    std::vector<BackupInfo> listed;
    // Each archive has a name, a creation date, a label and a size of padding. b.zip stores
    // 2,000,000 bytes without deflate, so its file is just over 2,000,000 bytes, which is
    // 2,000,000 / 1,048,576 ≈ 1.9 Mo in the table.
    const std::tuple<const char*, const char*, const char*, std::size_t> archives[] = {
        {"a.zip", "2024-05-01 10:00:00", "manuelle", 100},
        {"b.zip", "2024-06-12 21:14:09", "automatique à la fermeture du jeu", 2'000'000},
        {"c.zip", "2024-06-13 08:00:01", "avant le raid", 10},
    };
    for (const auto& [name, created, label, padding] : archives) {
        BackupInfo info;
        info.path = folder / name;
        info.manifest.created = created;
        info.manifest.label = label;
        info.manifest.characters = 12;
        write_test_zip(info.path, {{"backup.json", backup::write_backup_manifest(info.manifest)},
                                   {"remplissage", std::string(padding, 'x'), /*deflate=*/false}});
        // The size is read after writing, so it includes the zip's own headers and the manifest as
        // well as the padding.
        info.size = fs::file_size(info.path);
        // Each insert goes at the front, so listed ends as c, b, a: newest first. The headless
        // status is given the table in that order.
        listed.insert(listed.begin(), info);
    }
    const ui::RgbaImage shot = run({"--tab", "backups", "--quit-after", "2"});
    const auto items = layout("backups", [&](SharedStatus& s) { s.backup_list = listed; });
    for (const auto& [name, created, label, padding] : archives) {
        // The date is looked up as a Selectable, the kind its row is drawn with.
        EXPECT_GT(coloured(shot, laid_out(items, created, ui::WidgetKind::Selectable), {255, 255, 255}), 20) << created;
        EXPECT_GT(coloured(shot, laid_out(items, label), {255, 255, 255}), 20) << label;
    }
    EXPECT_GT(coloured(shot, laid_out(items, "1.9 Mo"), {255, 255, 255}), 10);
    const ui::TraceItem& newest = laid_out(items, "2024-06-13 08:00:01", ui::WidgetKind::Selectable);
    const ui::TraceItem& oldest = laid_out(items, "2024-05-01 10:00:00", ui::WidgetKind::Selectable);
    // A smaller y is higher on screen, so the newest row must sit above the oldest.
    EXPECT_LT(newest.min.y, oldest.min.y);
    // Below the oldest row, which is the last one, the band from 4 to 40 pixels under it and up to
    // x = 600 must hold no near-white pixel, within a tolerance of 40.
    EXPECT_EQ(count_pixels(shot, {newest.min.x, oldest.max.y + 4}, {600, oldest.max.y + 40}, {255, 255, 255}, 40), 0)
        << "the table ends with its rows";
}

TEST_F(Pages, PatchesAccountsAndLogsDrawTheirTexts) {
    struct Case {
        const char* tab;
        std::vector<std::pair<std::string, ui::Rgb>> texts;
    } cases[] = {
        {"patches",
         {{"Patchs du client (archives MPQ supplémentaires)", {255, 255, 255}},
          {"common.MPQ", {255, 255, 255}},
          {"officielle", {255, 255, 255}}}},
        {"accounts",
         {{"Comptes de jeu", {255, 255, 255}},
          {"Le serveur de jeu doit être opérationnel pour créer un compte (création par la console du serveur).",
           ui::kAmber},
          {"La base de données est arrêtée : la liste des comptes est lue quand le serveur tourne.", ui::kAmber}}},
        {"logs",
         {{"Journal du launcher et console du serveur", {255, 255, 255}},
          {"Commande console mangosd", {255, 255, 255}}}},
    };
    for (const Case& c : cases) {
        const ui::RgbaImage shot = run({"--tab", c.tab, "--quit-after", "2"});
        // Every tab gets the same status: the demo client, plus the archives actually found in the
        // demo installation's Client folder.
        const auto items = layout(c.tab, [&](SharedStatus& s) {
            demo_client(s);
            s.patch_list = patches::list_patches(demo_.root / "Client");
        });
        for (const auto& [text, colour] : c.texts)
            EXPECT_GT(coloured(shot, laid_out(items, text), colour), 20) << c.tab << ": " << text;
    }
}

// At the smallest size the patches table shows its rows before the page is
// scrolled, where the headless frames of the same installation lay them out.
TEST_F(Pages, AtTheSmallestSizeThePatchesTableShowsItsRows) {
    using namespace std::chrono_literals;
    // The program gets a scratch folder of its own ("small") and starts on the patches tab.
    // demo_.bin comes first in its search path.
    ProgramRun program(display_, scratch_ / "small",
                       {.root = demo_.root, .args = {"--tab", "patches"}, .path_first = demo_.bin});
    ASSERT_TRUE(program.started());
    // If the window never appears within 30 seconds, the program's error output is printed.
    ASSERT_TRUE(wait_until([&] { return display_.has_window(kProgramWindowTitle); }, 30s)) << program.error_output();
    ASSERT_TRUE(display_.resize(kProgramWindowTitle, 760, 520));
    // The resize counts as done only once a captured picture is 760 pixels wide. Rows measured
    // earlier would belong to the old size.
    ASSERT_TRUE(wait_until([&] { return window_picture(display_).width == 760; }, 10s));

    const auto patch_list = patches::list_patches(demo_.root / "Client");
    // At least two archives are needed, so that a table of rows is actually checked.
    ASSERT_GE(patch_list.size(), 2u);
    // The headless harness uses the same 760×520 size, so its layout can be compared with the
    // program's picture.
    AppHarness h({.start_word = "patches", .display = {760, 520}});
    h.set_status([&](SharedStatus& s) {
        demo_client(s);
        s.patch_list = patch_list;
    });
    h.frames(3);
    std::vector<ui::TraceItem> rows;
    for (const PatchInfo& patch : patch_list)
        if (const ui::TraceItem* row = h.ui.find(patch.name); row && ui::fully_shown(*row)) rows.push_back(*row);
    // With 12 patches this asks for 5 rows; with 3 patches it asks for all 3.
    EXPECT_GE(rows.size(), std::min<std::size_t>(5, patch_list.size()));
    // The screen is polled for up to 10 seconds until every kept row shows over 10 white pixels
    // inside its rectangle.
    const bool drawn = wait_until(
        [&] {
            const ui::RgbaImage shot = window_picture(display_);
            return std::ranges::all_of(rows, [&](const ui::TraceItem& row) {
                return coloured(shot, row, {255, 255, 255}) > 10;
            });
        },
        10s);
    EXPECT_TRUE(drawn);
    ASSERT_TRUE(display_.request_close(kProgramWindowTitle));
    // The program must exit with status 0 within 60 seconds of the close request.
    EXPECT_EQ(program.wait(60s), 0) << program.error_output();
}

}  // namespace
}  // namespace qro::test
