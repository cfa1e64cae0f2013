// The pickers and the file manager as the window uses them: the window keeps
// drawing while a picker is open, takes its answer when it ends, and says
// (notice and log line) what cannot be done.

#include "ui/desktop.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/desktop_fakes.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;

// Every button that opens a picker, on its page, in a state where it acts.
struct PickerButton {
    std::string page;
    std::string caption;
    std::function<void(SharedStatus&)> state;
};

// Each entry sets the status its button needs to be enabled. The client folder's Parcourir… needs
// none. The patch and AddOn pickers need Phase::Installed, and the home installer needs a
// read-only, not-installed state.
std::vector<PickerButton> picker_buttons() {
    return {
        {"settings", "Parcourir…", [](SharedStatus&) {}},
        {"patches", "Ajouter un patch…", [](SharedStatus& s) { s.phase = Phase::Installed; }},
        {"patches", "Créer un patch depuis un dossier…", [](SharedStatus& s) { s.phase = Phase::Installed; }},
        {"settings", "Ajouter un AddOn (zip)…", [](SharedStatus& s) { s.phase = Phase::Installed; }},
        {"home", "Installer sur ce PC…",
         [](SharedStatus& s) {
             s.read_only = true;
             s.phase = Phase::NotInstalled;
         }},
    };
}

// PATH points at an empty scratch folder, so no zenity can be found. For every picker button, the
// frame after the click must hold one notice in kErrorRed. The only command sent must be the
// LogLine with the same words, and no picker may be left open.
TEST(DesktopInTheWindow, WithoutZenityEveryPickerButtonSaysSo) {
    const std::string said = "Impossible d'ouvrir la fenêtre de choix : zenity introuvable dans PATH";
    test::ScratchDir empty;
    test::EnvOverride path("PATH", empty.path().string());
    for (const PickerButton& b : picker_buttons()) {
        AppHarness h({.start_word = b.page, .display = ImVec2(980, 2400)});
        h.set_status(b.state);
        h.frames(2);
        ASSERT_TRUE(h.ui.click(b.caption, 0, WidgetKind::Button)) << b.caption;
        // The notice is set by the click but drawn only on the next frame, which is why find_all
        // runs after this frame.
        h.frame();
        ASSERT_TRUE(h.app().desktop_notice) << b.caption;
        EXPECT_EQ(h.app().desktop_notice->text, said) << b.caption;
        // Once, beside the button that failed, in the red of a failure.
        const auto shown = h.ui.find_all(said);
        ASSERT_EQ(shown.size(), 1u) << b.caption;
        EXPECT_EQ(shown[0]->colour, kErrorRed);
        EXPECT_EQ(h.sent(), (std::vector{Command{Command::LogLine{said}}})) << b.caption;
        EXPECT_FALSE(h.app().open_picker);
    }
}

// The held fake zenity stays open until release(). Five frames finishing in under 3 s shows that
// the frames do not block on the child process.
TEST(DesktopInTheWindow, FramesGoOnWhileAPickerIsOpenAndItsAnswerIsTakenWhenItEnds) {
    test::FakeZenity zenity("/home/joueur/WoW", 0, /*held=*/true);
    AppHarness h({.start_word = "settings"});
    h.frames(2);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.ui.click("Parcourir…"));
    h.frames(5);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s) << "the frames waited for the picker";
    ASSERT_TRUE(zenity.running());
    EXPECT_TRUE(h.app().open_picker);
    // One picker at a time: its buttons wait.
    EXPECT_FALSE(h.ui.button("Parcourir…").enabled);
    EXPECT_FALSE(h.ui.button("Ajouter un AddOn (zip)…").enabled);
    // Waiting costs no more frames than the idle rate (software OpenGL makes each one dear).
    EXPECT_GE(h.ui.last_context().repaint_after, 0.5) << "the frames come at the idle rate";
    EXPECT_EQ(h.app().settings_copy.client_dir, "");

    // After release, desktop_settled waits for the answer to be taken. The chosen folder lands in
    // settings_copy.client_dir, the child is reaped, and the button is enabled again on the next
    // frame, with no command and no notice.
    zenity.release();
    ASSERT_TRUE(h.desktop_settled());
    EXPECT_EQ(h.app().settings_copy.client_dir, "/home/joueur/WoW");
    EXPECT_FALSE(zenity.running()) << "reaped";
    h.frame();
    EXPECT_TRUE(h.ui.button("Parcourir…").enabled);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_FALSE(h.app().desktop_notice);
}

// The fake exits with code 3 and no output. The notice carries that code and belongs to the
// Patches page.
TEST(DesktopInTheWindow, APickerThatFailsIsSaid) {
    test::FakeZenity zenity("", 3);
    AppHarness h({.start_word = "patches"});
    h.set_phase(Phase::Installed);
    h.frames(2);
    ASSERT_TRUE(h.ui.click("Ajouter un patch…"));
    ASSERT_TRUE(h.desktop_settled());
    const std::string said = "Impossible d'ouvrir la fenêtre de choix : zenity a échoué (code 3)";
    EXPECT_EQ(h.app().desktop_notice, (Notice{said, NoticePage::Patches, NoticeKind::Failed}));
    EXPECT_EQ(h.sent(), (std::vector{Command{Command::LogLine{said}}}));
    // The next action on the page ends it; one on another page does not.
    h.app().current_tab = MainTab::TabBackups;
    ASSERT_TRUE(h.ui.click("Actualiser"));
    EXPECT_TRUE(h.app().desktop_notice);
    h.app().current_tab = MainTab::TabPatches;
    ASSERT_TRUE(h.ui.click("Actualiser"));
    EXPECT_FALSE(h.app().desktop_notice);
}

// The chosen path holds a byte that is not valid text. The window refuses it with a notice and a
// log line, and the single LogLine shows that no install command naming some other file was sent.
TEST(DesktopInTheWindow, AChosenNameThatIsNoTextIsRefusedAndNoCommandNamesAnotherFile) {
    test::FakeZenity zenity("/home/joueur/addon-\xff.zip");
    AppHarness h({.start_word = "settings", .display = ImVec2(980, 2400)});
    h.set_phase(Phase::Installed);
    h.frames(2);
    ASSERT_TRUE(h.ui.click("Ajouter un AddOn (zip)…"));
    ASSERT_TRUE(h.desktop_settled());
    const std::string said =
        "Impossible d'ouvrir la fenêtre de choix : /home/joueur/addon-�.zip : nom de fichier illisible "
        "(caractère invalide)";
    EXPECT_EQ(h.app().desktop_notice, (Notice{said, NoticePage::AddOns, NoticeKind::Failed}));
    EXPECT_EQ(h.sent(), (std::vector{Command{Command::LogLine{said}}}));
}

// The harness lives in an inner scope. Its destruction must end the still-open picker, which the
// fake reports as no longer running.
TEST(DesktopInTheWindow, APickerStillOpenWhenTheWindowGoesIsClosed) {
    test::FakeZenity zenity("/jamais", 0, /*held=*/true);
    {
        AppHarness h({.start_word = "settings"});
        h.frames(2);
        ASSERT_TRUE(h.ui.click("Parcourir…"));
        ASSERT_TRUE(zenity.running());
    }
    EXPECT_FALSE(zenity.running());
}

TEST(DesktopInTheWindow, TheFileManagerIsReapedAndItsFailureSaid) {
    test::ScratchDir scratch;
    const fs::path root = scratch / "Jeu";
    const std::string folder = (root / "UserData" / "Sauvegardes").string();
    // Three runs: the file manager exits 0 (no notice), it exits with code 4, or PATH holds no
    // xdg-open. The two optionals keep the fake or the PATH override alive for the whole
    // iteration.
    struct Case {
        std::optional<int> code;  // none: no xdg-open on PATH
        std::optional<std::string> said;
    } cases[] = {
        {0, std::nullopt},
        {4, "Impossible d'ouvrir le dossier " + folder + " : xdg-open a échoué (code 4)"},
        {std::nullopt, "Impossible d'ouvrir le dossier " + folder + " : xdg-open introuvable dans PATH"},
    };
    for (const Case& c : cases) {
        std::optional<test::FakeFileManager> file_manager;
        std::optional<test::EnvOverride> no_path;
        if (c.code) file_manager.emplace(*c.code);
        else no_path.emplace("PATH", scratch.path().string());
        AppHarness h({.install_root = root, .start_word = "backups"});
        h.frames(2);
        ASSERT_TRUE(h.ui.click("Ouvrir le dossier"));
        if (file_manager) {
            // The folder opened is UserData/Sauvegardes under the install root given to the
            // harness.
            EXPECT_EQ(file_manager->opened(), folder);
        }
        ASSERT_TRUE(h.desktop_settled()) << "the opener's end is taken";
        h.frame();
        // transform maps the optional Notice to its optional text, so the no-notice case compares
        // equal to a nullopt in said.
        EXPECT_EQ(h.app().desktop_notice.transform([](const Notice& n) { return n.text; }), c.said);
        if (c.said) {
            EXPECT_NE(h.ui.find(*c.said), nullptr);
            EXPECT_EQ(h.sent(), (std::vector{Command{Command::LogLine{*c.said}}}));
        } else {
            EXPECT_TRUE(h.sent().empty());
        }
    }
}

}  // namespace
}  // namespace qro::ui
