// The Paramètres page and the one save routine of the three settings pages:
// the copy handed to the orchestrator with the settings it was edited from,
// the outcome shown; the backup count's bounds; the maintenance buttons by phase.

#include <gtest/gtest.h>

#include "paths/paths.h"
#include "support/desktop_fakes.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::MmapsState;
using orchestrator::Phase;
using test::AppHarness;
using test::ScratchDir;

constexpr std::string_view kGenerate = "Générer les mmaps (long)";
constexpr std::string_view kReimport = "Réimporter la base monde…";

struct SaveButton {
    std::string word;
    std::string_view caption;
} const SAVE_BUTTONS[] = {
    {"world", "Enregistrer les réglages du monde"},
    {"bots", "Enregistrer les réglages PlayerBots"},
    {"settings", "Enregistrer (appliqué au prochain démarrage du serveur)"},
};

// Each of the three pages is built from `loaded`, then edited in fields belonging to every page.
// One click must send a single ApplySettings that carries the whole edited copy, with `loaded` as
// the base it was edited from.
TEST(SaveAndApplySettings, EveryPageSendsTheCopyWithWhatItWasEditedFrom) {
    for (const SaveButton& page : SAVE_BUTTONS) {
        ScratchDir root;
        settings::Settings loaded;
        loaded.conf["Motd"] = "Salut";
        // The settings given to the harness become both settings_saved and the starting copy,
        // which is why settings_saved can be compared with `loaded` after the click.
        AppHarness h({.install_root = root.path(), .settings = loaded, .start_word = page.word});
        // Edits of every page, made before this one's save.
        h.app().settings_copy.client_dir = "";
        h.app().settings_copy.windowed = false;
        h.app().settings_copy.auto_backup_keep = 3;
        h.app().settings_copy.conf = {{"GameType", "1"}, {"AiPlayerbot.MinRandomBots", "9"}};
        // A notice from an earlier save is planted so the test can see the click clear it, rather
        // than leave an old outcome showing while this save is still pending.
        h.app().settings_notice = Notice{"Réglages enregistrés.", NoticePage::Settings};  // an earlier save's
        // Two frames let the page lay out its widgets so the click can find the save button by its
        // caption.
        h.frames(2);
        ASSERT_TRUE(h.ui.click(page.caption, 0, WidgetKind::Button)) << page.word;
        EXPECT_EQ(h.sent(), (std::vector{Command{Command::ApplySettings{h.app().settings_copy, loaded}}})) << page.word;
        EXPECT_FALSE(h.app().settings_notice) << "until the orchestrator has saved";
        // settings_saved does not move on the click; only a settings publication from the
        // orchestrator moves it.
        EXPECT_EQ(h.app().settings_saved, loaded);
        // No UserData folder under the scratch root shows that the window itself wrote nothing to
        // disk.
        EXPECT_FALSE(std::filesystem::exists(root / "UserData")) << "the orchestrator writes the file";
    }
}

// The outcome comes back through the shared status. An increment of settings_saves with
// settings_save_error set becomes a red Failed notice carrying that text. A further increment with
// no error becomes a green Done notice.
TEST(SaveAndApplySettings, TheOutcomeOfEachSaveShowsBesideTheButtons) {
    for (const SaveButton& page : SAVE_BUTTONS) {
        AppHarness h({.start_word = page.word});
        h.app().settings_copy.windowed = false;
        h.frames(2);
        ASSERT_TRUE(h.ui.click(page.caption, 0, WidgetKind::Button)) << page.word;
        h.set_status([](orchestrator::SharedStatus& s) {
            ++s.settings_saves;
            s.settings_save_error = "Ce n'est pas un dossier";
        });
        // The frame after the status change fills settings_notice. The label is only looked up
        // after one more frame.
        h.frame();
        EXPECT_EQ(h.app().settings_notice,
                  (Notice{"Ce n'est pas un dossier", NoticePage::Settings, NoticeKind::Failed}))
            << page.word;
        // A failed save keeps the unsaved edit in the copy, so the same edit can be saved again.
        EXPECT_FALSE(h.app().settings_copy.windowed) << "the edit stays, to be saved again";
        h.frame();
        ASSERT_NE(h.ui.find("Ce n'est pas un dossier", 0, WidgetKind::Label), nullptr) << page.word;
        EXPECT_EQ(h.ui.find("Ce n'est pas un dossier", 0, WidgetKind::Label)->colour, kErrorRed) << page.word;

        h.set_status([](orchestrator::SharedStatus& s) {
            ++s.settings_saves;
            s.settings_save_error.reset();
        });
        h.frame();
        EXPECT_EQ(h.app().settings_notice, (Notice{"Réglages enregistrés.", NoticePage::Settings, NoticeKind::Done}))
            << page.word;
        h.frame();
        ASSERT_NE(h.ui.find("Réglages enregistrés.", 0, WidgetKind::Label), nullptr) << page.word;
        EXPECT_EQ(h.ui.find("Réglages enregistrés.", 0, WidgetKind::Label)->colour, kGreen) << page.word;
    }
}

// Each FakeZenity block scripts the dialog's answer. Empty output with status 1 is a cancel and
// leaves "/ancien" in place. A printed folder replaces client_dir.
TEST(SettingsPage, FolderPickerFillsTheClientFolder) {
    AppHarness h({.start_word = "settings"});
    h.app().settings_copy.client_dir = "/ancien";
    h.frames(2);
    {
        test::FakeZenity cancelled("", 1);
        ASSERT_TRUE(h.ui.click("Parcourir…"));
        // desktop_settled waits until the dialog's answer has reached the app, before client_dir
        // is read.
        ASSERT_TRUE(h.desktop_settled());
        EXPECT_EQ(h.app().settings_copy.client_dir, "/ancien");
    }
    {
        test::FakeZenity picker("/home/joueur/Jeux/WoW 2.4.3");
        ASSERT_TRUE(h.ui.click("Parcourir…"));
        ASSERT_TRUE(h.desktop_settled());
        // The recorded arguments show the dialog is asked for a directory, with a title that names
        // the client build.
        EXPECT_EQ(picker.args(), "--file-selection\n--directory\n--title=Dossier du client WoW 2.4.3 (build 8606)\n");
        EXPECT_EQ(h.app().settings_copy.client_dir, "/home/joueur/Jeux/WoW 2.4.3");
    }
    {
        // A name that is not UTF-8 shows its unreadable byte as U+FFFD.
        test::FakeZenity picker("/jeux/caf\xe9");
        ASSERT_TRUE(h.ui.click("Parcourir…"));
        ASSERT_TRUE(h.desktop_settled());
        EXPECT_EQ(h.app().settings_copy.client_dir, "/jeux/caf\uFFFD");
    }
    // Picking a folder only edits the copy, so after three picks no command has been sent.
    EXPECT_TRUE(h.sent().empty()) << "saved only by the save button";
}

// The drag is pressed at its centre and pulled 5000 pixels left, then 5000 right. These distances
// are far past either end, so the value must settle exactly on 1 and then on 100.
TEST(SettingsPage, BackupCountStaysWithinOneToAHundred) {
    AppHarness h({.start_word = "settings"});
    h.frames(2);
    const TraceItem* drag = h.ui.find("##auto_backup_keep", 0, WidgetKind::Drag);
    ASSERT_NE(drag, nullptr);
    const ImVec2 at((drag->min.x + drag->max.x) / 2, (drag->min.y + drag->max.y) / 2);
    for (float distance : {-5000.0f, 5000.0f}) {
        h.ui.move_mouse(at);
        // The idle frames space the presses apart so the second press is not taken as a double
        // click, which would open text entry instead of a drag.
        h.frames(30);  // no double click (which types a value in)
        // ImGui::GetIO reads the current context, so the harness's context is made current before
        // the mouse button is set.
        ImGui::SetCurrentContext(h.ui.context());
        ImGui::GetIO().MouseDown[0] = true;
        h.frame();
        // The distance is covered in four moves of distance/4 each, e.g. 1250 pixels per step for
        // 5000.
        for (int step = 1; step <= 4; ++step) h.ui.move_mouse(ImVec2(at.x + distance * step / 4, at.y));
        ImGui::SetCurrentContext(h.ui.context());
        ImGui::GetIO().MouseDown[0] = false;
        h.frame();
        EXPECT_EQ(h.app().settings_copy.auto_backup_keep, distance < 0 ? 1u : 100u);
    }
}

TEST(SettingsPage, MaintenanceButtonsFollowThePhaseAndTheMapsJob) {
    // Every phase from the first to Maintenance is tried, with and without a maps job running.
    // Reimport is enabled only in the idle phases. Generate is also enabled in GameRunning, but
    // never while a generation runs.
    for (int p = 0; p <= static_cast<int>(Phase::Maintenance); ++p) {
        for (bool generating : {false, true}) {
            const auto phase = static_cast<Phase>(p);
            AppHarness h({.start_word = "settings"});
            h.set_status([&](orchestrator::SharedStatus& s) {
                s.phase = phase;
                if (generating) s.mmaps_state.value = MmapsState::Generating{};
                s.held.mmaps_job = generating;
            });
            h.frames(2);
            const bool idle = phase == Phase::NotInstalled || phase == Phase::Installed || phase == Phase::Ready ||
                              phase == Phase::InError;
            const bool maps = (idle || phase == Phase::GameRunning) && !generating;
            EXPECT_EQ(h.ui.find(kGenerate)->enabled, maps) << p << generating;
            EXPECT_EQ(h.ui.find(kReimport)->enabled, idle) << p << generating;
            // Its help while it may act; while the game runs, why it may not.
            EXPECT_EQ(h.ui.find(kReimport)->hover_text.empty(), !idle && phase != Phase::GameRunning);

            // A different confirmation is already pending. An enabled Reimport replaces it, while
            // a disabled one leaves "Autre" in place.
            h.app().pending_confirm = test::other_confirmation();
            ASSERT_TRUE(h.ui.click(kReimport));
            EXPECT_EQ(h.app().pending_confirm->title, idle ? "Réimporter la base monde" : "Autre");
            if (idle) {
                // Answering the dialog must send exactly one ReimportWorld; the dialog has no
                // detail text.
                EXPECT_EQ(test::answer_confirmer(h),
                          (test::ConfirmSeen{"Réimporter la base monde", "", {Command{Command::ReimportWorld{}}}}));
            }
            // The pending dialog is cleared and a frame is drawn, so the Generate click meets a
            // page with no confirmation open.
            h.app().pending_confirm.reset();
            h.frame();
            ASSERT_TRUE(h.ui.click(kGenerate));
            // Generate sends at once, with no confirmation: one command when enabled, none
            // otherwise.
            EXPECT_EQ(h.sent().size(), maps ? 1u : 0u);
        }
    }
}

// The maintenance actions and the AddOns each show their own notice, once, under their buttons.
TEST(SettingsPage, NoticesOfTheMaintenanceAndOfTheAddOnsShowEachUnderItsButtons) {
    // The tall display keeps both notices and the AddOn button on screen, so their heights can be
    // compared.
    AppHarness h({.start_word = "settings", .display = {980, 1400}});
    h.set_status([](orchestrator::SharedStatus& s) {
        s.notice = Notice{"La génération des mmaps est déjà en cours.", NoticePage::Settings, NoticeKind::Refused};
    });
    h.frame();
    const auto shown = h.ui.find_all("La génération des mmaps est déjà en cours.");
    // Exactly one match shows the notice is drawn in a single place. A Refused notice is amber and
    // sits above the AddOn button.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->colour, kAmber);
    EXPECT_LT(shown[0]->min.y, h.ui.button("Ajouter un AddOn (zip)…").min.y);

    h.set_status([](orchestrator::SharedStatus& s) {
        s.notice = Notice{"Installation impossible : Alpha existe déjà", NoticePage::AddOns, NoticeKind::Failed};
    });
    h.frame();
    const auto addon = h.ui.find_all("Installation impossible : Alpha existe déjà");
    ASSERT_EQ(addon.size(), 1u);
    EXPECT_EQ(addon[0]->colour, kErrorRed);
    // The AddOns page's Failed notice is red and sits below the AddOn button, in that section's
    // own place.
    EXPECT_GT(addon[0]->min.y, h.ui.button("Ajouter un AddOn (zip)…").min.y);
}

}  // namespace
}  // namespace qro::ui
