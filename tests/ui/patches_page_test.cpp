// The Patchs page: its buttons while the game runs or work goes on, the
// pickers, the Data folder, and the one command a table click sends.

#include <gtest/gtest.h>

#include "support/desktop_fakes.h"
#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

namespace fs = std::filesystem;
using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;

// Builds a PatchInfo whose path is under /jeu/Client/Data. Its size defaults to 2048 bytes.
PatchInfo patch(std::string name, bool enabled, bool official, bool loaded, std::uint64_t size = 2048) {
    PatchInfo p;
    p.name = std::move(name);
    p.path = "/jeu/Client/Data/" + p.name;
    p.size = size;
    p.enabled = enabled;
    p.official = official;
    p.loaded_by_client = loaded;
    return p;
}

// The order matters to the tests that click by index. frFR/patch-frFR-4.MPQ is the only disabled
// archive, so the first "Désactiver" belongs to patch-5.MPQ. common.MPQ is the only official one,
// and it gets neither a toggle nor a "Supprimer". mon-patch.MPQ is not loaded by the client.
std::vector<PatchInfo> patches() {
    return {
        patch("frFR/patch-frFR-4.MPQ", false, false, true),
        patch("patch-5.MPQ", true, false, true),
        patch("mon-patch.MPQ", true, false, false),
        patch("common.MPQ", true, true, true),
    };
}

struct PatchesPage : ::testing::Test {
    // Every test starts on the patches tab of /jeu with these four archives, in phase Ready, after
    // two frames.
    explicit PatchesPage(fs::path root = "/jeu") : h({.install_root = root, .start_word = "patches"}) {
        h.set_status([](SharedStatus& s) {
            s.patch_list = patches();
            s.phase = Phase::Ready;
        });
        h.frames(2);
    }
    AppHarness h;
};

constexpr std::string_view kGameWarning =
    "Le jeu est lancé : fermez-le avant de modifier les patchs (fichiers en cours d'utilisation).";

// While the game runs, every control that changes the archives is disabled and the warning shows
// in error red. Opening the Data folder and refreshing still work.
TEST_F(PatchesPage, GameRunningLocksTheArchives) {
    h.set_phase(Phase::GameRunning);
    h.frame();
    const TraceItem* warning = h.ui.find(kGameWarning);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->colour, kErrorRed);
    EXPECT_FALSE(h.ui.button("Ajouter un patch…").enabled);
    EXPECT_FALSE(h.ui.button("Créer un patch depuis un dossier…").enabled);
    EXPECT_TRUE(h.ui.button("Ouvrir le dossier Data").enabled);
    EXPECT_TRUE(h.ui.button("Actualiser").enabled);
    for (const char* caption : {"Activer", "Désactiver", "Supprimer"})
        for (const TraceItem* b : h.ui.find_all(caption)) EXPECT_FALSE(b->enabled) << caption;
    // Two "Désactiver" buttons for three enabled archives: the official common.MPQ has none.
    EXPECT_EQ(h.ui.find_all("Désactiver").size(), 2u);
    // The state texts stay as they are.
    EXPECT_NE(h.ui.find("actif"), nullptr);
}

TEST_F(PatchesPage, BuildingWaitsForAnIdlePhaseAddingDoesNot) {
    // Each case is a phase paired with whether building may act. Adding and deleting stay enabled
    // in all four phases, while building waits through StartingWorld and Maintenance.
    const std::pair<Phase, bool> cases[] = {
        {Phase::StartingWorld, false}, {Phase::Maintenance, false}, {Phase::Installed, true}, {Phase::InError, true}};
    for (const auto& [phase, build] : cases) {
        h.set_phase(phase);
        h.frame();
        EXPECT_TRUE(h.ui.button("Ajouter un patch…").enabled);
        EXPECT_EQ(h.ui.button("Créer un patch depuis un dossier…").enabled, build) << orchestrator::status_word(phase);
        for (const TraceItem* b : h.ui.find_all("Supprimer")) EXPECT_TRUE(b->enabled);
        EXPECT_EQ(h.ui.find(kGameWarning), nullptr);
    }
    // The hover text is read after the loop, so it is read in the InError phase.
    EXPECT_EQ(h.ui.hover("Créer un patch depuis un dossier…"),
              "Transforme une arborescence de fichiers en archive MPQ. Plusieurs minutes pour un gros patch.");
}

TEST_F(PatchesPage, TableClickSendsOneCommandAfterTheTable) {
    // Each sent() gives only the commands sent since the previous call, so the second click's
    // check sees one command again.
    ASSERT_TRUE(h.ui.click("Désactiver", 0, WidgetKind::Button));  // patch-5.MPQ
    auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Command{Command::SetPatchEnabled{"patch-5.MPQ", false}}));
    ASSERT_TRUE(h.ui.click("Activer", 0, WidgetKind::Button));  // frFR/patch-frFR-4.MPQ
    sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (Command{Command::SetPatchEnabled{"frFR/patch-frFR-4.MPQ", true}}));
    h.frames(2);
    // The frames after the clicks must not send the command a second time.
    EXPECT_TRUE(h.sent().empty());
}

// One patch switched off then on: its row's buttons stay where they are.
TEST_F(PatchesPage, TheRowsButtonsStayPutWhenAPatchIsSwitched) {
    std::optional<float> toggle_x, delete_x;
    // The same single patch goes through on, off, on. The first pass records where its two buttons
    // are, and the later passes must match it exactly.
    for (const bool enabled : {true, false, true}) {
        h.set_status([&](SharedStatus& s) { s.patch_list = {patch("patch-5.MPQ", enabled, false, true)}; });
        h.frames(2);
        const float toggle = h.ui.button(enabled ? "Désactiver" : "Activer").min.x;
        const float remove = h.ui.button("Supprimer").min.x;
        if (!toggle_x) toggle_x = toggle, delete_x = remove;
        EXPECT_EQ(toggle, *toggle_x) << enabled;
        EXPECT_EQ(remove, *delete_x) << enabled;
    }
}

TEST_F(PatchesPage, SupprimerAsksFirst) {
    // Index 2 of "Supprimer" is mon-patch.MPQ, after frFR/patch-frFR-4.MPQ (0) and patch-5.MPQ
    // (1). The official archive has no "Supprimer".
    ASSERT_TRUE(h.ui.click("Supprimer", 2, WidgetKind::Button));  // mon-patch.MPQ
    EXPECT_TRUE(h.sent().empty());
    // Nothing is sent until the confirmation is answered. The dialog carries its title, the
    // patch's name and the command it would send.
    EXPECT_EQ(
        test::answer_confirmer(h),
        (test::ConfirmSeen{"Supprimer le patch", "mon-patch.MPQ", {Command{Command::DeletePatch{"mon-patch.MPQ"}}}}));
}

TEST_F(PatchesPage, PickersSendTheChosenPath) {
    {
        // Each fake picker answers with the given path. Its args() is the newline-separated list
        // of arguments it was called with.
        test::FakeZenity picker("/home/joueur/patch-Z.MPQ");
        ASSERT_TRUE(h.ui.click("Ajouter un patch…"));
        ASSERT_TRUE(h.desktop_settled());
        EXPECT_EQ(picker.args(),
                  "--file-selection\n--title=Ajouter un patch…\n--file-filter=Archive MPQ | *.mpq *.MPQ\n");
    }
    {
        test::FakeZenity picker("/home/joueur/mon patch");
        ASSERT_TRUE(h.ui.click("Créer un patch depuis un dossier…"));
        ASSERT_TRUE(h.desktop_settled());
        EXPECT_EQ(picker.args(), "--file-selection\n--directory\n--title=Créer un patch depuis un dossier…\n");
    }
    {
        // A picker that prints nothing and exits with 1 counts as cancelled, and neither pick
        // sends anything.
        test::FakeZenity cancelled("", 1);
        ASSERT_TRUE(h.ui.click("Ajouter un patch…"));
        ASSERT_TRUE(h.desktop_settled());
        ASSERT_TRUE(h.ui.click("Créer un patch depuis un dossier…"));
        ASSERT_TRUE(h.desktop_settled());
    }
    ASSERT_TRUE(h.ui.click("Actualiser"));
    const auto sent = h.sent();
    // Three commands: the two picks made, then the refresh. The cancelled picks add none.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], (Command{Command::AddPatch{"/home/joueur/patch-Z.MPQ"}}));
    EXPECT_EQ(sent[1], (Command{Command::BuildPatch{"/home/joueur/mon patch"}}));
    EXPECT_EQ(sent[2], Command{Command::RefreshPatches{}});
}

TEST_F(PatchesPage, DataFolderOfTheResolvedClient) {
    struct Case {
        std::string checked;     // the folder of the last client check
        std::string client_dir;  // the settings' folder
        std::string opened;
    } cases[] = {
        {"/jeux/WoW", "", "/jeux/WoW/Data"},
        // No check yet: never "Data" alone, which would name a folder of the current one.
        {"", "", "/jeu/Client/Data"},
        {"", "  /autre/WoW  ", "/autre/WoW/Data"},
        {"", "WoW", "/jeu/WoW/Data"},
    };
    for (const Case& c : cases) {
        test::FakeFileManager file_manager;
        // The status and the settings copy are both changed before the click, so each case sees
        // only its own two folders.
        h.set_status([&](SharedStatus& s) { s.client.folder = c.checked; });
        h.app().settings_copy.client_dir = c.client_dir;
        ASSERT_TRUE(h.ui.click("Ouvrir le dossier Data"));
        EXPECT_EQ(file_manager.opened(), c.opened);
        ASSERT_TRUE(h.desktop_settled());
    }
    // Opening folders sends no command to the orchestrator.
    EXPECT_TRUE(h.sent().empty());
}

TEST_F(PatchesPage, NoticeShowsBelowTheButtonRow) {
    h.set_status([](SharedStatus& s) {
        s.notice = Notice{"Patch ajouté : patch-5.MPQ", NoticePage::Patches, NoticeKind::Done};
    });
    h.frame();
    const TraceItem* notice = h.ui.find("Patch ajouté : patch-5.MPQ");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->colour, kGreen);
    // The notice starts at or below the bottom edge of the "Actualiser" button.
    EXPECT_GE(notice->min.y, h.ui.button("Actualiser").max.y);
}

TEST_F(PatchesPage, OfficialArchivesAloneGetTheNote) {
    constexpr std::string_view kNote = "Aucun patch supplémentaire : seules les archives officielles sont présentes.";
    // With the four test archives, which include non-official ones, the note stays hidden.
    EXPECT_EQ(h.ui.find(kNote), nullptr);
    h.set_status([](SharedStatus& s) { s.patch_list = {patch("common.MPQ", true, true, true)}; });
    h.frame();
    EXPECT_NE(h.ui.find(kNote), nullptr);
    EXPECT_NE(h.ui.find("officielle"), nullptr);
    // The official archive alone has no "Supprimer" button.
    EXPECT_EQ(h.ui.find("Supprimer"), nullptr);
    h.set_status([](SharedStatus& s) { s.patch_list.clear(); });
    h.frame();
    EXPECT_NE(h.ui.find(kNote), nullptr);
    // With an empty list the note still shows, and so does the table's header.
    EXPECT_NE(h.ui.find("Archive"), nullptr) << "the header is drawn";
}

// At the smallest size the table shows, before the page is scrolled, at least
// as many rows as the other page tables do.
TEST(PatchesPageLayout, TheTableShowsItsRowsAtTheSmallestSize) {
    // Counts the items whose text starts with prefix and that are visible and fully shown, at the
    // smallest size of 760×520, before any scrolling.
    const auto rows_in_view = [](std::optional<std::string> tab, std::string_view prefix,
                                 const std::function<void(SharedStatus&)>& fill) {
        AppHarness h({.start_word = std::move(tab), .display = {760, 520}});
        h.set_status(fill);
        h.frames(3);
        int shown = 0;
        for (const TraceItem& item : h.ui.trace().items)
            if (item.text.starts_with(prefix) && item.visible && fully_shown(item)) ++shown;
        return shown;
    };
    // Twelve rows per page, so that no table fits whole. These patches are all official, so their
    // rows carry no buttons.
    const int patches_rows = rows_in_view("patches", "patch-", [](SharedStatus& s) {
        for (int i = 0; i < 12; ++i)
            s.patch_list.push_back(patch("patch-" + std::to_string(i) + ".MPQ", true, true, true));
    });
    const int backups_rows = rows_in_view("backups", "2024-", [](SharedStatus& s) {
        for (int i = 0; i < 12; ++i) {
            BackupInfo b;
            b.path = "/sauvegardes/s-" + std::to_string(i) + ".zip";
            // The dates run from 2024-06-10 to 2024-06-21, and each starts with the prefix
            // "2024-".
            b.manifest.created = "2024-06-" + std::to_string(10 + i) + " 08:00:00";
            s.backup_list.push_back(b);
        }
    });
    const int accounts_rows = rows_in_view("accounts", "JOUEUR", [](SharedStatus& s) {
        for (int i = 0; i < 12; ++i) s.account_list.push_back({"JOUEUR" + std::to_string(i), 0, "", 1});
    });
    EXPECT_GE(patches_rows, 5);
    // The patches table must show at least 5 rows, and no fewer than the backups or accounts
    // tables at the same size.
    EXPECT_GE(patches_rows, backups_rows);
    EXPECT_GE(patches_rows, accounts_rows);

    // Where there is room, the explanations come first, and the table still shows its rows.
    AppHarness h({.start_word = "patches"});
    h.set_status([](SharedStatus& s) {
        for (int i = 0; i < 12; ++i)
            s.patch_list.push_back(patch("patch-" + std::to_string(i) + ".MPQ", true, true, true));
    });
    h.frames(3);
    const TraceItem* warning = nullptr;
    for (const TraceItem& item : h.ui.trace().items)
        if (item.text.starts_with("Important : ")) warning = &item;
    ASSERT_NE(warning, nullptr);
    EXPECT_LT(warning->max.y, h.ui.button("Ajouter un patch…").min.y);
    EXPECT_TRUE(fully_shown(h.ui.item("patch-4.MPQ")));
}

}  // namespace
}  // namespace qro::ui
