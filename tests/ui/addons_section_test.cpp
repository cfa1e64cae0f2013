// The AddOns section of the Paramètres page: rows with their states and hover
// texts, one command per toggle sent after the grid, deletion through the
// confirmation, and what stays usable while the game runs.

#include <gtest/gtest.h>

#include "support/desktop_fakes.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::Phase;
using test::AppHarness;

// The hover text expected on an Interface cell whose value differs from 20400; tests compare it
// character for character, so any change to the wording must be made here too.
constexpr std::string_view kOldInterface =
    "Interface ≠ 20400 : conçu pour une autre version, peut être signalé « obsolète » par le jeu (cocher « Charger "
    "les AddOns obsolètes »).";

// Builds an AddonInfo with the title "<name> titre" and a fixed version "1.0", leaving path at its
// default; the twin-folder test sets path itself when two rows share one name.
AddonInfo addon(std::string name, std::string interface_version, bool enabled, bool has_toc) {
    AddonInfo info;
    info.name = name;
    info.title = name + " titre";
    info.version = "1.0";
    info.interface_version = std::move(interface_version);
    info.enabled = enabled;
    info.has_toc = has_toc;
    return info;
}

// The Paramètres page, tall enough for the whole section to be in view and
// the confirmation window to stand below it.
struct Section {
    // Publishes the list and the phase through the shared status, then runs two frames so the page
    // has been drawn from that status before any test looks an item up.
    explicit Section(std::vector<AddonInfo> addons, Phase phase = Phase::Installed)
        : h({.start_word = "settings", .display = ImVec2(980, 2400)}) {
        h.set_status([&](orchestrator::SharedStatus& s) {
            s.addon_list = std::move(addons);
            s.phase = phase;
        });
        h.frames(2);
    }
    // A missing text records a non-fatal failure naming it and returns a default static TraceItem,
    // so the test's later reads of colour, font or hover_text go on without dereferencing null.
    const TraceItem& item(std::string_view text, int nth = 0) {
        const TraceItem* found = h.ui.find(text, nth);
        EXPECT_NE(found, nullptr) << text;
        static const TraceItem missing;
        return found ? *found : missing;
    }
    AppHarness h;
};

TEST(AddOnsSection, RowsShowStatesAndTheOldInterfaceHoverText) {
    // The four rows cover each case: enabled with a .toc, disabled without one, disabled with an
    // older interface, and enabled without a .toc.
    Section s({addon("Atlas", "20400", true, true), addon("Bagnon", "", false, false),
               addon("Questie", "20300", false, true), addon("Notoc", "", true, false)});
    for (std::string_view caption : {"Dossier", "Titre", "Version", "Interface", "État"})
        EXPECT_EQ(s.item(caption).font, Font::Strong);
    EXPECT_EQ(s.item("actif").colour, kGreen);
    EXPECT_EQ(s.item("désactivé").colour, kErrorRed);
    // Bagnon and Notoc have has_toc false, so the amber "sans .toc" label appears once per such
    // row, twice here.
    EXPECT_EQ(s.h.ui.find_all("sans .toc (ignoré par le jeu)").size(), 2u);
    EXPECT_EQ(s.item("sans .toc (ignoré par le jeu)").colour, kAmber);
    // Without a .toc the toggle still follows the folder's state.
    EXPECT_EQ(s.h.ui.find_all("Désactiver").size(), 2u);  // Atlas, Notoc
    EXPECT_EQ(s.h.ui.find_all("Activer").size(), 2u);     // Bagnon, Questie
    // The 20400 cell has no hover text, and the 20300 cell carries kOldInterface both in the trace
    // and when hovered.
    EXPECT_EQ(s.item("20400").hover_text, "");
    EXPECT_EQ(s.item("20300").hover_text, kOldInterface);
    EXPECT_EQ(s.h.ui.hover("20300"), kOldInterface);
    EXPECT_EQ(s.h.ui.find("Aucun AddOn installé."), nullptr);
}

// The second sent() holds only the Atlas command, so sent() returns just what was sent since the
// previous call.
TEST(AddOnsSection, AToggleSendsOneCommandAndTheRowWaitsForTheNewList) {
    Section s({addon("Atlas", "20400", true, true), addon("Questie", "20400", false, true)});
    ASSERT_TRUE(s.h.ui.click("Activer"));
    EXPECT_EQ(s.h.sent(), (std::vector{Command{Command::SetAddOnEnabled{"Questie", true}}}));
    ASSERT_TRUE(s.h.ui.click("Désactiver"));
    EXPECT_EQ(s.h.sent(), (std::vector{Command{Command::SetAddOnEnabled{"Atlas", false}}}));
    // No new list has been published, so after a frame Atlas still reads "actif": the row never
    // flips on its own after the click.
    s.h.frame();
    EXPECT_NE(s.h.ui.find("actif"), nullptr) << "the old state until the orchestrator publishes";

    // Index 1 is the second row's delete button, Questie; clicking Atlas's button next replaces
    // that pending confirmation, which is why the answer names Atlas.
    ASSERT_TRUE(s.h.ui.click("Supprimer", 1));
    EXPECT_EQ(s.h.app().pending_confirm->detail, "Questie");
    ASSERT_TRUE(s.h.ui.click("Supprimer", 0));
    EXPECT_EQ(test::answer_confirmer(s.h),
              (test::ConfirmSeen{"Supprimer l'AddOn", "Atlas", {Command{Command::DeleteAddOn{"Atlas"}}}}));
    ASSERT_TRUE(s.h.ui.click("Actualiser"));
    EXPECT_EQ(s.h.sent(), (std::vector{Command{Command::RefreshAddOns{}}}));
}

// An AddOn switched off then on: its row's buttons stay where they are.
TEST(AddOnsSection, TheRowsButtonsStayPutWhenAnAddOnIsSwitched) {
    // Switches the one row enabled, disabled, enabled, publishing each state and drawing two
    // frames, and compares each pass's button x positions with the first pass's.
    Section s({addon("Atlas", "20400", true, true)});
    std::optional<float> toggle_x, delete_x;
    for (const bool enabled : {true, false, true}) {
        s.h.set_status(
            [&](orchestrator::SharedStatus& st) { st.addon_list = {addon("Atlas", "20400", enabled, true)}; });
        s.h.frames(2);
        const float toggle = s.h.ui.button(enabled ? "Désactiver" : "Activer").min.x;
        const float remove = s.h.ui.button("Supprimer").min.x;
        // On the first pass only, the comma expression records both reference positions.
        if (!toggle_x) toggle_x = toggle, delete_x = remove;
        EXPECT_EQ(toggle, *toggle_x) << enabled;
        EXPECT_EQ(remove, *delete_x) << enabled;
    }
}

// "X" and "X.off" are two folders of one name: each row acts on its own folder.
TEST(AddOnsSection, TwinFoldersActEachOnItsOwnFolder) {
    // Both rows are named "X", but their paths end in X and X.off; every command below carries the
    // folder from the path, never the shared name.
    AddonInfo on = addon("X", "20400", true, true);
    on.path = "/client/Interface/AddOns/X";
    AddonInfo off = addon("X", "20400", false, true);
    off.path = "/client/Interface/AddOns/X.off";
    Section s({on, off});
    ASSERT_TRUE(s.h.ui.click("Supprimer", 1));
    EXPECT_EQ(test::answer_confirmer(s.h),
              (test::ConfirmSeen{"Supprimer l'AddOn", "X.off", {Command{Command::DeleteAddOn{"X.off"}}}}));
    ASSERT_TRUE(s.h.ui.click("Supprimer", 0));
    EXPECT_EQ(test::answer_confirmer(s.h),
              (test::ConfirmSeen{"Supprimer l'AddOn", "X", {Command{Command::DeleteAddOn{"X"}}}}));
    // Only the X.off row is disabled, so exactly one "Activer" and one "Désactiver" exist to
    // click.
    ASSERT_TRUE(s.h.ui.click("Activer"));
    EXPECT_EQ(s.h.sent(), (std::vector{Command{Command::SetAddOnEnabled{"X.off", true}}}));
    ASSERT_TRUE(s.h.ui.click("Désactiver"));
    EXPECT_EQ(s.h.sent(), (std::vector{Command{Command::SetAddOnEnabled{"X", false}}}));
}

TEST(AddOnsSection, WhileTheGameRunsOnlyOpeningAndRefreshingAct) {
    Section s({addon("Atlas", "20400", true, true), addon("Questie", "20400", false, true)}, Phase::GameRunning);
    EXPECT_EQ(s.item("Le jeu est lancé : fermez-le avant de modifier les AddOns.").colour, kErrorRed);
    for (std::string_view caption : {"Ajouter un AddOn (zip)…", "Désactiver", "Activer", "Supprimer"}) {
        // Checks every row's button, not just the first found.
        for (const TraceItem* button : s.h.ui.find_all(caption)) EXPECT_FALSE(button->enabled) << caption;
    }
    EXPECT_TRUE(s.item("Ouvrir le dossier AddOns").enabled);
    EXPECT_TRUE(s.item("Actualiser").enabled);
    // Clicking disabled buttons sends nothing and leaves no confirmation pending.
    ASSERT_TRUE(s.h.ui.click("Désactiver"));
    ASSERT_TRUE(s.h.ui.click("Supprimer"));
    EXPECT_TRUE(s.h.sent().empty());
    EXPECT_FALSE(s.h.app().pending_confirm.has_value());

    // In Ready the warning line is absent, so it depends on GameRunning alone.
    Section idle({addon("Atlas", "20400", true, true)}, Phase::Ready);
    EXPECT_EQ(idle.h.ui.find("Le jeu est lancé : fermez-le avant de modifier les AddOns."), nullptr);
}

TEST(AddOnsSection, ZipPickerInstallsAndTheFolderOpensCreated) {
    Section s({});
    {
        // A picker answering with empty output and exit code 1 stands for a cancelled dialog; each
        // fake lives in its own block, only for its click.
        test::FakeZenity cancelled("", 1);
        ASSERT_TRUE(s.h.ui.click("Ajouter un AddOn (zip)…"));
        ASSERT_TRUE(s.h.desktop_settled());
    }
    {
        test::FakeZenity picker("/home/joueur/Questie-master.zip");
        ASSERT_TRUE(s.h.ui.click("Ajouter un AddOn (zip)…"));
        ASSERT_TRUE(s.h.desktop_settled());
        // The picker gets one argument per line: the file selection mode, the title and a zip
        // filter taking either case of the extension.
        EXPECT_EQ(picker.args(),
                  "--file-selection\n--title=Ajouter un AddOn (zip)…\n--file-filter=Archive zip | *.zip *.ZIP\n");
    }
    // Only the install of the picked path was sent, so the cancelled pick sent nothing.
    EXPECT_EQ(s.h.sent(), (std::vector{Command{Command::InstallAddOns{"/home/joueur/Questie-master.zip"}}}));

    test::ScratchDir client;
    // Opening the folder needs the client folder from the status; the AddOns folder beneath it is
    // created if absent and handed to the file manager by its full path, with no command.
    s.h.set_status([&](orchestrator::SharedStatus& status) { status.client.folder = client / "WoW"; });
    test::FakeFileManager file_manager;
    ASSERT_TRUE(s.h.ui.click("Ouvrir le dossier AddOns"));
    EXPECT_EQ(file_manager.opened(), (client / "WoW" / "Interface" / "AddOns").string());
    EXPECT_TRUE(std::filesystem::is_directory(client / "WoW" / "Interface" / "AddOns"));
    EXPECT_TRUE(s.h.sent().empty());
}

TEST(AddOnsSection, AnEmptyListShowsItsLineAndNoHeader) {
    Section s({});
    EXPECT_NE(s.h.ui.find("Aucun AddOn installé."), nullptr);
    // With no rows the column headers are not drawn at all.
    EXPECT_EQ(s.h.ui.find("Dossier"), nullptr);
    EXPECT_EQ(s.h.ui.find("État"), nullptr);
}

// A long title is cut with "…" and shown whole on hover: the state, the
// buttons and the headers stay whole at every size of the window.
TEST(AddOnsSection, ALongTitleIsCutAndTheButtonsStayWhole) {
    const std::string title = "Deadly Boss Mods - Core (Raid and Dungeon Encounter Warnings and Timers)";
    // Three window widths, from narrow to wide, so cutting and whole buttons are checked at each.
    for (const ImVec2 size : {ImVec2(760, 520), ImVec2(800, 600), ImVec2(980, 700)}) {
        AppHarness h({.start_word = "settings", .display = size});
        h.set_status([&](orchestrator::SharedStatus& s) {
            AddonInfo dbm = addon("DBM-Core", "20400", true, true);
            dbm.title = title;
            s.addon_list = {dbm, addon("Bagnon", "20300", false, false)};
        });
        h.frames(2);
        // Down to the section's end, as the player scrolls.
        while (h.ui.scroll_step()) {
        }
        const TraceItem* cut = nullptr;
        // Keeps the last Label starting with "Deadly", the cut title cell.
        for (const TraceItem& item : h.ui.trace().items)
            if (item.kind == WidgetKind::Label && item.text.starts_with("Deadly")) cut = &item;
        ASSERT_NE(cut, nullptr) << size.x;
        EXPECT_TRUE(cut->text.ends_with("…")) << cut->text;
        EXPECT_EQ(cut->hover_text, title);
        EXPECT_TRUE(fully_shown(*cut)) << size.x;
        for (std::string_view caption :
             {"Dossier", "Titre", "Version", "Interface", "État", "actif", "sans .toc (ignoré par le jeu)"})
            EXPECT_TRUE(fully_shown(h.ui.item(caption))) << size.x << " " << caption;
        for (std::string_view button : {"Désactiver", "Activer", "Supprimer"})
            EXPECT_TRUE(fully_shown(h.ui.button(button))) << size.x << " " << button;
        // The shown text is the cut form ending in "…"; hovering it by that text still gives the
        // whole title.
        const std::string shown = cut->text;
        EXPECT_EQ(h.ui.hover(shown), title);
    }
}

}  // namespace
}  // namespace qro::ui
