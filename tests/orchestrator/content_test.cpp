// Patch and AddOn commands on a client folder made by the test.

#include "orchestrator/content.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "client/client_check.h"
#include "mpq/mpq_build.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "patches/patches.h"
#include "platform/utf8.h"
#include "support/zip_fixture.h"
#include "util/files.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using qro::test::read_file;
using qro::test::StateFixture;
using qro::test::write_file;

// Refusal text expected for every patch command sent while the phase is GameRunning; the tests
// compare it whole, so it must match the system's words character for character.
constexpr std::string_view kPatchesInUse =
    "Le jeu est lancé : fermez-le avant de modifier les patchs (fichiers en cours d'utilisation).";
// Refusal text expected for the three AddOn commands during GameRunning, compared whole like the
// patch one.
constexpr std::string_view kAddonsInUse = "Le jeu est lancé : fermez-le avant de modifier les AddOns.";
// Status message the phase Ready is expected to show again after a build started from Ready.
constexpr std::string_view kReadyMessage = "Serveur opérationnel. Vous pouvez jouer.";

// Client folder for the content tests: one official archive common.MPQ, one user patch
// patch-4.MPQ, a patch source tree with two files under Interface and DBFilesClient beside a
// readme.txt, and a zip holding the AddOns Alpha and Beta.
struct ClientFixture : StateFixture {
    ClientFixture() {
        write_file(client() / "Data/common.MPQ", "officielle");
        write_file(client() / "Data/patch-4.MPQ", "patch utilisateur");
        write_file(root / "sources/Patch/Interface/Icons/a.blp", "icone");
        write_file(root / "sources/Patch/readme.txt", "ignoré");
        // The readme.txt beside the Patch folder is not part of the build: the expected notice
        // counts only this file and the icon, giving "2 fichiers".
        write_file(root / "sources/Patch/DBFilesClient/b.dbc", std::string(5000, 'b'));
        // Three entries under two top folders, so installing this zip is expected to yield exactly
        // two AddOns, Alpha and Beta.
        qro::test::write_test_zip(
            root / "addons.zip",
            {{"Alpha/Alpha.toc", "## Title: Alpha"}, {"Alpha/a.lua", "-- a"}, {"Beta/Beta.toc", "## Title: Beta"}});
    }
    fs::path client() const { return root / "Client"; }
    // Exact, case-sensitive lookup in the status list, so callers pass the name as the list spells
    // it; the command itself may use any letter case.
    std::optional<PatchInfo> patch(std::string_view name) const {
        for (const auto& p : status().patch_list)
            if (p.name == name) return p;
        return std::nullopt;
    }
    // Goes through dispatch_command, so each command meets the guard of its phase just as one from
    // the window would.
    void run(Command command) { dispatch_command(o, std::move(command)); }
};

TEST(ContentCommands, PatchesAreFoundWithoutLetterCaseAndReportedAsListed) {
    ClientFixture f;
    // The upper-case name still finds patch-4.MPQ, and the log line below uses the listed
    // spelling, not the one typed.
    f.run(Command{Command::SetPatchEnabled{"PATCH-4.mpq", false}});
    EXPECT_TRUE(f.logged("patch patch-4.MPQ désactivé"));
    ASSERT_TRUE(f.patch("patch-4.MPQ"));
    EXPECT_FALSE(f.patch("patch-4.MPQ")->enabled);
    // Disabling renames the archive by adding a .off suffix; enabling removes it again.
    EXPECT_TRUE(fs::exists(f.client() / "Data/patch-4.MPQ.off"));
    // A successful switch sets no notice on the page.
    EXPECT_FALSE(f.status().notice);

    f.run(Command{Command::SetPatchEnabled{"patch-4.MPQ", true}});
    EXPECT_TRUE(f.logged("patch patch-4.MPQ activé"));
    EXPECT_TRUE(fs::exists(f.client() / "Data/patch-4.MPQ"));

    f.run(Command{Command::SetPatchEnabled{"absent.MPQ", true}});
    // Both failures are Failed notices on the Patches page, each text prefixed by the name it was
    // given.
    EXPECT_EQ(f.status().notice, (Notice{"absent.MPQ : introuvable", NoticePage::Patches, NoticeKind::Failed}));
    f.run(Command{Command::SetPatchEnabled{"common.MPQ", false}});
    EXPECT_EQ(f.status().notice->text, "common.MPQ : archive officielle : non modifiable");

    // An unknown name only refreshes; a failure is the error text alone.
    const auto log_size = f.log().size();
    f.run(Command{Command::DeletePatch{"absent.MPQ"}});
    EXPECT_EQ(f.log().size(), log_size);
    f.run(Command{Command::DeletePatch{"COMMON.mpq"}});
    // Unlike the switch above, a failed delete shows the error text with no name prefix.
    EXPECT_EQ(f.status().notice->text, "archive officielle : suppression refusée");
    f.run(Command{Command::DeletePatch{"Patch-4.MPQ"}});
    EXPECT_TRUE(f.logged("patch supprimé : patch-4.MPQ"));
    // Said on its page too, not only in the log.
    EXPECT_EQ(f.status().notice, (Notice{"Patch supprimé : patch-4.MPQ", NoticePage::Patches, NoticeKind::Done}));
    EXPECT_FALSE(f.patch("patch-4.MPQ"));
    EXPECT_FALSE(fs::exists(f.client() / "Data/patch-4.MPQ"));
}

// A locale patch is named in the commands as the list names it, and to the
// player with the system's separator.
TEST(ContentCommands, ALocalePatchIsSaidWithTheSystemsSeparator) {
    ClientFixture f;
    fs::create_directories(f.client() / "Data" / "frFR");
    write_file(f.root / "patch-frFR-5.MPQ", "archive");
    // The list keeps "/" between folder and file; the notice and log show the same path with the
    // platform's separator.
    const std::string shown = platform::shown_path_text("frFR/patch-frFR-5.MPQ");
    // The Data/frFR folder made above is why the added archive is listed as frFR/patch-frFR-5.MPQ.
    f.run(Command{Command::AddPatch{platform::path_text(f.root / "patch-frFR-5.MPQ")}});
    EXPECT_EQ(f.status().notice, (Notice{"Patch ajouté : " + shown, NoticePage::Patches, NoticeKind::Done}));
    ASSERT_TRUE(f.patch("frFR/patch-frFR-5.MPQ"));

    f.run(Command{Command::SetPatchEnabled{"frFR/patch-frFR-5.MPQ", false}});
    EXPECT_TRUE(f.logged("patch " + shown + " désactivé"));
    f.run(Command{Command::SetPatchEnabled{"frFR/patch-frFR-9.MPQ", true}});
    EXPECT_EQ(f.status().notice->text, platform::shown_path_text("frFR/patch-frFR-9.MPQ") + " : introuvable");
    f.run(Command{Command::DeletePatch{"frFR/patch-frFR-5.MPQ"}});
    EXPECT_EQ(f.status().notice, (Notice{"Patch supprimé : " + shown, NoticePage::Patches, NoticeKind::Done}));
}

TEST(ContentCommands, AddingAPatchReportsItsNameAndPutsTheMessageBack) {
    ClientFixture f;
    write_file(f.root / "nouveau.MPQ", "archive");
    // Puts a message in place beforehand, to check that adding a patch restores it once done,
    // whether the add works or fails.
    set_message(f.o.status, "message d'avant");
    f.run(Command{Command::AddPatch{(f.root / "nouveau.MPQ").string()}});
    const auto s = f.status();
    ASSERT_TRUE(s.notice);
    ASSERT_TRUE(s.notice->text.starts_with("Patch ajouté : ")) << s.notice->text;
    EXPECT_EQ(s.notice->kind, NoticeKind::Done);
    // The chosen archive name is not fixed by the test, so it is read back from the notice and
    // checked against the log and the list.
    const std::string name = s.notice->text.substr(std::string_view("Patch ajouté : ").size());
    EXPECT_TRUE(f.logged(fmt::format("patch ajouté : {} (depuis {})", name, (f.root / "nouveau.MPQ").string())));
    EXPECT_TRUE(f.patch(name));
    EXPECT_EQ(s.message, "message d'avant");

    f.run(Command{Command::AddPatch{(f.root / "absent.MPQ").string()}});
    ASSERT_TRUE(f.status().notice);
    EXPECT_TRUE(f.status().notice->text.starts_with("Ajout impossible : ")) << f.status().notice->text;
    EXPECT_EQ(f.status().message, "message d'avant");
}

TEST(ContentCommands, BuildingAPatchReportsWhatTheArchiveHoldsAndPutsThePhaseBack) {
    ClientFixture f;
    // Starting from Ready, the build must return to Ready with its message and a progress of 0.
    f.set_phase(Phase::Ready);
    f.run(Command{Command::BuildPatch{(f.root / "sources").string()}});
    auto s = f.status();
    // The archive is read back so the expected size text and listed-file count come from what was
    // written; patch-3.MPQ is the first free name, as patch-4.MPQ is taken.
    const auto summary = mpq::check_mpq_archive(f.client() / "Data/patch-3.MPQ");
    ASSERT_TRUE(summary) << summary.error();
    const std::string size = util::format_size(summary->bytes);
    EXPECT_EQ(s.notice, (Notice{fmt::format("Patch créé : patch-3.MPQ (2 fichiers, {})", size), NoticePage::Patches,
                                NoticeKind::Done}));
    EXPECT_TRUE(
        f.logged(fmt::format("patch construit : patch-3.MPQ (2 fichiers, {} listés, {})", summary->files, size)));
    EXPECT_EQ(s.phase, Phase::Ready);
    EXPECT_EQ(s.message, kReadyMessage);
    EXPECT_EQ(s.progress, 0.0f);
    EXPECT_TRUE(f.patch("patch-3.MPQ"));

    // From InError, a failed build ends Installed all the same.
    f.set_phase(Phase::InError);
    fs::create_directories(f.root / "vide");
    f.run(Command{Command::BuildPatch{(f.root / "vide").string()}});
    s = f.status();
    EXPECT_EQ(s.phase, Phase::Installed);
    EXPECT_EQ(s.message, client::client_problem(s.client)) << "no WoW.exe here: JOUER cannot act";
    ASSERT_TRUE(s.notice);
    EXPECT_TRUE(s.notice->text.starts_with("Ajout impossible : ")) << s.notice->text;
    EXPECT_TRUE(f.logged("ERREUR construction du patch : "));
    // After the failure no new archive appears under the next name.
    EXPECT_FALSE(fs::exists(f.client() / "Data/patch-5.MPQ"));

    // One count rule: the singular below two.
    write_file(f.root / "un/Patch/Interface/Icons/a.blp", "icone");
    // The next free name is asked for rather than written out, since patch-3.MPQ is now taken; a
    // single source file must read "1 fichier".
    const auto name = patches::next_free_patch_name(f.client());
    ASSERT_TRUE(name);
    f.run(Command{Command::BuildPatch{(f.root / "un").string()}});
    const auto one = mpq::check_mpq_archive(f.client() / "Data" / *name);
    ASSERT_TRUE(one) << one.error();
    const std::string one_size = util::format_size(one->bytes);
    EXPECT_EQ(f.status().notice, (Notice{fmt::format("Patch créé : {} (1 fichier, {})", *name, one_size),
                                         NoticePage::Patches, NoticeKind::Done}));
    EXPECT_TRUE(f.logged(fmt::format("patch construit : {} (1 fichier, {} listés, {})", *name, one->files, one_size)))
        << testing::PrintToString(f.log());
}

TEST(ContentCommands, BuildingWithEveryPatchNameTakenChangesNothing) {
    ClientFixture f;
    // Fills every name in this sequence, so the build finds no free name at all.
    for (char c : std::string_view("356789ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
        write_file(f.client() / "Data" / fmt::format("patch-{}.MPQ", c), "x");
    f.set_phase(Phase::InError);
    f.run(Command{Command::BuildPatch{(f.root / "sources").string()}});
    // This failure is the bare "Ajout impossible": the phase stays InError, unlike the
    // empty-folder case, and no log line is written.
    EXPECT_EQ(f.status().notice, (Notice{"Ajout impossible", NoticePage::Patches, NoticeKind::Failed}));
    EXPECT_EQ(f.status().phase, Phase::InError);
    EXPECT_TRUE(f.log().empty());
}

TEST(ContentCommands, AddOnsAreInstalledSwitchedAndDeleted) {
    ClientFixture f;
    set_message(f.o.status, "message d'avant");
    f.run(Command{Command::InstallAddOns{(f.root / "addons.zip").string()}});
    auto s = f.status();
    // The notice reads "AddOn installé" even for two AddOns, while the log line uses the plural.
    EXPECT_EQ(s.notice, (Notice{"AddOn installé : Alpha, Beta", NoticePage::AddOns, NoticeKind::Done}));
    EXPECT_TRUE(f.logged("AddOns installés : Alpha, Beta (depuis " + (f.root / "addons.zip").string() + ")"));
    EXPECT_EQ(s.message, "message d'avant");
    ASSERT_EQ(s.addon_list.size(), 2u);

    // The upper-case name finds Alpha; index 0 assumes Alpha is listed before Beta.
    f.run(Command{Command::SetAddOnEnabled{"ALPHA", false}});
    EXPECT_TRUE(f.logged("AddOn Alpha désactivé"));
    EXPECT_FALSE(f.status().addon_list[0].enabled);
    f.run(Command{Command::DeleteAddOn{"beta"}});
    EXPECT_TRUE(f.logged("AddOn supprimé : Beta"));
    EXPECT_EQ(f.status().notice, (Notice{"AddOn supprimé : Beta", NoticePage::AddOns, NoticeKind::Done}));
    EXPECT_EQ(f.status().addon_list.size(), 1u);

    // Unknown AddOn names, for a switch or a delete, write no log line.
    const auto log_size = f.log().size();
    f.run(Command{Command::SetAddOnEnabled{"Gamma", true}});
    f.run(Command{Command::DeleteAddOn{"Gamma"}});
    EXPECT_EQ(f.log().size(), log_size);

    // A missing zip gives a Failed notice on the AddOns page, prefixed "Installation impossible :
    // ".
    f.run(Command{Command::InstallAddOns{(f.root / "absent.zip").string()}});
    ASSERT_TRUE(f.status().notice);
    EXPECT_TRUE(f.status().notice->text.starts_with("Installation impossible : ")) << f.status().notice->text;
    EXPECT_EQ(f.status().notice->page, NoticePage::AddOns);
    EXPECT_EQ(f.status().notice->kind, NoticeKind::Failed);
}

// An AddOn and its disabled copy: the command names the folder it acts on.
TEST(ContentCommands, AnAddOnIsFoundByItsFolderBeforeItsName) {
    ClientFixture f;
    // Both the enabled folder and a disabled copy of the same AddOn exist, so a name could match
    // either.
    write_file(f.client() / "Interface/AddOns/Gamma/Gamma.toc", "## Title: Gamma");
    write_file(f.client() / "Interface/AddOns/Gamma.off/Gamma.toc", "## Title: Gamma ancien");
    // "Gamma.off" matches that folder exactly, so only the disabled copy goes and Gamma stays.
    f.run(Command{Command::DeleteAddOn{"Gamma.off"}});
    EXPECT_FALSE(fs::exists(f.client() / "Interface/AddOns/Gamma.off"));
    EXPECT_TRUE(fs::exists(f.client() / "Interface/AddOns/Gamma/Gamma.toc"));
    // The line names the AddOn, and which of its copies went.
    EXPECT_TRUE(f.logged("AddOn supprimé : Gamma (copie désactivée)")) << testing::PrintToString(f.log());
    EXPECT_EQ(f.status().notice->text, "AddOn supprimé : Gamma (copie désactivée)");
    // The name alone still finds it.
    f.run(Command{Command::SetAddOnEnabled{"gamma", false}});
    EXPECT_TRUE(fs::exists(f.client() / "Interface/AddOns/Gamma.off/Gamma.toc"));
}

TEST(ContentCommands, EveryContentChangeIsRefusedWhileTheGameRuns) {
    // Each content command paired with the refusal text it must get while the game runs.
    const struct {
        Command command;
        std::string_view notice;
    } cases[] = {
        {{Command::SetPatchEnabled{"patch-4.MPQ", false}}, kPatchesInUse},
        {{Command::AddPatch{"nouveau.MPQ"}}, kPatchesInUse},
        {{Command::DeletePatch{"patch-4.MPQ"}}, kPatchesInUse},
        {{Command::BuildPatch{"sources"}}, kPatchesInUse},
        {{Command::InstallAddOns{"addons.zip"}}, kAddonsInUse},
        {{Command::SetAddOnEnabled{"Alpha", false}}, kAddonsInUse},
        {{Command::DeleteAddOn{"Alpha"}}, kAddonsInUse},
    };
    for (const auto& c : cases) {
        // A fresh fixture for each case, so no case sees files changed by the one before.
        ClientFixture f;
        write_file(f.root / "nouveau.MPQ", "archive");
        write_file(f.client() / "Interface/AddOns/Alpha/Alpha.toc", "## Title: Alpha");
        // Copied because the table is const and the paths are rewritten below.
        auto command = c.command;
        // Paths as the window sends them: absolute.
        std::visit(
            [&](auto& v) {
                if constexpr (requires { v.file; }) v.file = (f.root / v.file).string();
                if constexpr (requires { v.source_folder; }) v.source_folder = (f.root / v.source_folder).string();
                if constexpr (requires { v.zip_file; }) v.zip_file = (f.root / v.zip_file).string();
            },
            command.value);
        // The phase is set after the files exist, so only the guard stands between the command and
        // the files.
        f.set_phase(Phase::GameRunning);
        f.run(command);
        const auto s = f.status();
        // The variant index in the message tells which row failed.
        EXPECT_EQ(s.notice->text, c.notice) << command.value.index();
        EXPECT_EQ(s.notice->kind, NoticeKind::Refused);
        EXPECT_EQ(s.phase, Phase::GameRunning);
        // Nothing changed: no log line, patch-4.MPQ keeps its content, no patch-3.MPQ is built,
        // Alpha stays and Beta is not installed.
        EXPECT_TRUE(f.log().empty()) << command.value.index();
        EXPECT_EQ(read_file(f.client() / "Data/patch-4.MPQ"), "patch utilisateur");
        EXPECT_FALSE(fs::exists(f.client() / "Data/patch-3.MPQ"));
        EXPECT_TRUE(fs::exists(f.client() / "Interface/AddOns/Alpha/Alpha.toc"));
        EXPECT_FALSE(fs::exists(f.client() / "Interface/AddOns/Beta"));
    }
}

}  // namespace
}  // namespace qro::orchestrator
