// The Sauvegardes page: the label, the buttons by phase, the restore and
// delete confirmations of the selected backup, the backups folder.

#include <gtest/gtest.h>

#include "support/desktop_fakes.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/backups_page.h"

namespace qro::ui {
namespace {

namespace fs = std::filesystem;
using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;

// Builds a BackupInfo from a path, the manifest's created, label, characters and accounts fields,
// and a size.
BackupInfo backup(std::string path, std::string created, std::string label, std::uint64_t characters,
                  std::uint64_t accounts, std::uint64_t size) {
    BackupInfo b;
    b.path = std::move(path);
    b.manifest.created = std::move(created);
    b.manifest.label = std::move(label);
    b.manifest.characters = characters;
    b.manifest.accounts = accounts;
    b.size = size;
    return b;
}

// Newest first: c.zip has a label with 1 character and 0 accounts, b.zip has no label with 12 and
// 2, and a.zip is labelled "manuelle".
std::vector<BackupInfo> backups() {
    return {
        backup("C:\\Jeu\\UserData\\Sauvegardes\\c.zip", "2024-06-13 08:00:01", "avant le raid", 1, 0, 1048576),
        backup("C:\\Jeu\\UserData\\Sauvegardes\\b.zip", "2024-06-12 21:14:09", "", 12, 2, 1048575),
        backup("C:\\Jeu\\UserData\\Sauvegardes\\a.zip", "2024-05-01 10:00:00", "manuelle", 3, 1, 1073741824),
    };
}

struct BackupsPage : ::testing::Test {
    // Defaults to a root that does not exist, opens on the backups tab, publishes the three
    // backups and draws two frames.
    explicit BackupsPage(fs::path root = "/nonexistent/qro-root") : h({.install_root = root, .start_word = "backups"}) {
        h.set_status([](SharedStatus& s) { s.backup_list = backups(); });
        h.frames(2);
    }
    // Reads the enabled flag of the button with that caption in the latest frame's trace.
    bool enabled(std::string_view caption) { return h.ui.button(caption).enabled; }
    AppHarness h;
};

TEST(BackupLabel, TrimmedOrManuelle) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "manuelle"},
        {"   ", "manuelle"},
        {"  avant le raid  ", "avant le raid"},
        {"\t\u00a0\u2003fin de saison\u3000", "fin de saison"},
    };
    // Trimming removes tab, no-break space, em space and ideographic space as well as plain
    // spaces; a field empty after trimming yields "manuelle".
    for (const auto& [field, label] : cases) EXPECT_EQ(backup_label_from_field(field), label) << field;
}

TEST_F(BackupsPage, SauvegarderSendsTheTrimmedLabel) {
    ASSERT_TRUE(h.ui.type_into("##backup_label", "  avant le raid  "));
    ASSERT_TRUE(h.ui.click("Sauvegarder maintenant"));
    // Writing label_input directly stands for typing only spaces, which trims to empty and so
    // sends "manuelle".
    h.app().backups.label_input = "   ";
    ASSERT_TRUE(h.ui.click("Sauvegarder maintenant"));
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Command{Command::BackupNow{"avant le raid"}});
    EXPECT_EQ(sent[1], Command{Command::BackupNow{"manuelle"}});
}

// The typed label stays until a backup is made under it: a failed one leaves
// it to try again, and what the player typed since is never emptied.
TEST_F(BackupsPage, TheLabelStaysUntilItsBackupIsMade) {
    ASSERT_TRUE(h.ui.type_into("##backup_label", "avant le raid"));
    ASSERT_TRUE(h.ui.click("Sauvegarder maintenant"));
    // Two frames after the click with no new archive listed, the label is still there.
    h.frames(2);
    EXPECT_EQ(h.app().backups.label_input, "avant le raid") << "not at the click";

    h.set_status([](SharedStatus& s) {
        s.notice = Notice{"Sauvegarde impossible : disque plein", NoticePage::Backups, NoticeKind::Failed};
    });
    h.frames(2);
    EXPECT_EQ(h.app().backups.label_input, "avant le raid") << "a failure keeps it";

    ASSERT_TRUE(h.ui.click("Sauvegarder maintenant"));
    // The notice is cleared and a new archive, d.zip, is listed first; that new backup is what
    // empties the label.
    h.set_status([](SharedStatus& s) {
        s.notice.reset();
        BackupInfo made = backups()[0];
        made.path = "C:\\Jeu\\UserData\\Sauvegardes\\d.zip";
        s.backup_list.insert(s.backup_list.begin(), made);
    });
    h.frames(2);
    EXPECT_EQ(h.app().backups.label_input, "") << "its backup is made";

    // A label typed while the backup ran is the next one's: it stays.
    ASSERT_TRUE(h.ui.type_into("##backup_label", "un"));
    ASSERT_TRUE(h.ui.click("Sauvegarder maintenant"));
    // Assigning directly stands for typing "deux" while the "un" backup runs; when e.zip appears
    // the newer text is kept.
    h.app().backups.label_input = "deux";
    h.set_status([](SharedStatus& s) {
        BackupInfo made = backups()[0];
        made.path = "C:\\Jeu\\UserData\\Sauvegardes\\e.zip";
        s.backup_list.insert(s.backup_list.begin(), made);
    });
    h.frames(2);
    EXPECT_EQ(h.app().backups.label_input, "deux");
}

TEST_F(BackupsPage, ButtonsByPhase) {
    // A listed selection, so no button is disabled merely for lack of a selection.
    h.app().backups.selected_backup = backups()[1].path;
    // Sauvegarder, Restaurer, Supprimer, Ouvrir, Exporter, Actualiser.
    const std::pair<Phase, const char*> cases[] = {
        {Phase::Installed, "111111"},     {Phase::Ready, "111111"},       {Phase::InError, "111111"},
        {Phase::NotInstalled, "111111"},  {Phase::GameRunning, "101111"}, {Phase::Maintenance, "000101"},
        {Phase::StartingWorld, "000101"}, {Phase::Stopping, "000101"},
    };
    for (const auto& [phase, states] : cases) {
        h.set_phase(phase);
        h.frame();
        std::string seen;
        for (const char* caption : {"Sauvegarder maintenant", "Restaurer la sélection", "Supprimer la sélection",
                                    "Ouvrir le dossier", "Exporter un diagnostic", "Actualiser"})
            seen += enabled(caption) ? '1' : '0';
        EXPECT_EQ(seen, states) << orchestrator::status_word(phase);
        const TraceItem* note = h.ui.find(
            "Le jeu est en cours : les progrès non encore enregistrés par le serveur sont d'abord forcés (saveall), "
            "puis exportés.");
        // The amber saveall note appears only in GameRunning.
        EXPECT_EQ(note != nullptr, phase == Phase::GameRunning);
        if (note) {
            EXPECT_EQ(note->colour, kAmber);
        }
    }
}

TEST_F(BackupsPage, SelectionMustBeListed) {
    h.frame();
    EXPECT_FALSE(enabled("Restaurer la sélection")) << "nothing selected";
    // An unlisted path disables Restaurer and Supprimer, yet the selection itself is kept as it
    // was set.
    h.app().backups.selected_backup = "C:\\Jeu\\UserData\\Sauvegardes\\gone.zip";
    h.frame();
    EXPECT_FALSE(enabled("Restaurer la sélection"));
    EXPECT_FALSE(enabled("Supprimer la sélection"));
    EXPECT_EQ(h.app().backups.selected_backup, fs::path("C:\\Jeu\\UserData\\Sauvegardes\\gone.zip"));

    // The same archive written with other separators.
    h.app().backups.selected_backup = "C:/Jeu/UserData//Sauvegardes/./b.zip";
    h.frame();
    EXPECT_TRUE(enabled("Restaurer la sélection"));

    // An empty list shows its line instead of a table, with no "Date" header, and both selection
    // buttons disabled.
    h.set_status([](SharedStatus& s) { s.backup_list.clear(); });
    h.frame();
    EXPECT_NE(h.ui.find("Aucune sauvegarde pour l'instant."), nullptr);
    EXPECT_EQ(h.ui.find("Date"), nullptr) << "no table";
    EXPECT_FALSE(enabled("Restaurer la sélection"));
    EXPECT_FALSE(enabled("Supprimer la sélection"));
}

TEST_F(BackupsPage, RestoreAndDeleteAskFirstWithTheSummary) {
    ASSERT_TRUE(h.ui.click("2024-06-13 08:00:01", 0, WidgetKind::Selectable));
    EXPECT_EQ(h.app().backups.selected_backup, backups()[0].path);
    // Another confirmation already pending is replaced by the restore's, so the answer is the
    // restore's.
    h.app().pending_confirm = test::other_confirmation();
    ASSERT_TRUE(h.ui.click("Restaurer la sélection"));
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(test::answer_confirmer(h),
              (test::ConfirmSeen{"Confirmer la restauration",
                                 "2024-06-13 08:00:01 — 1 personnage, 0 compte",
                                 {Command{Command::RestoreBackup{backups()[0].path.string()}}}}));
    EXPECT_EQ(h.app().backups.selected_backup, backups()[0].path) << "a restore keeps the selection";
    ASSERT_TRUE(h.ui.click("2024-06-12 21:14:09", 0, WidgetKind::Selectable));
    ASSERT_TRUE(h.ui.click("Restaurer la sélection"));
    ASSERT_TRUE(h.app().pending_confirm);
    EXPECT_EQ(h.app().pending_confirm->detail, "2024-06-12 21:14:09 — 12 personnages, 2 comptes");
    // Dropped without answering, so nothing is sent before the delete checks.
    h.app().pending_confirm.reset();
    ASSERT_TRUE(h.ui.click("2024-06-13 08:00:01", 0, WidgetKind::Selectable));

    // The deletion names the backup by its date and its label, the date alone without one.
    ASSERT_TRUE(h.ui.click("Supprimer la sélection"));
    // The deletion's detail is the date and the label; b.zip has an empty label, so its detail is
    // the date alone.
    EXPECT_EQ(test::answer_confirmer(h),
              (test::ConfirmSeen{"Confirmer la suppression",
                                 "2024-06-13 08:00:01 — avant le raid",
                                 {Command{Command::DeleteBackup{backups()[0].path.string()}}}}));
    // A confirmed delete clears the selection, unlike a restore.
    EXPECT_EQ(h.app().backups.selected_backup, std::nullopt);
    ASSERT_TRUE(h.ui.click("2024-06-12 21:14:09", 0, WidgetKind::Selectable));
    ASSERT_TRUE(h.ui.click("Supprimer la sélection"));
    ASSERT_TRUE(h.app().pending_confirm);
    EXPECT_EQ(h.app().pending_confirm->detail, "2024-06-12 21:14:09");
}

TEST_F(BackupsPage, ExportAndReload) {
    ASSERT_TRUE(h.ui.click("Exporter un diagnostic"));
    ASSERT_TRUE(h.ui.click("Actualiser"));
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 2u);
    // One command per click, in click order.
    EXPECT_EQ(sent[0], Command{Command::ExportDiagnostic{}});
    EXPECT_EQ(sent[1], Command{Command::RefreshBackups{}});
}

TEST_F(BackupsPage, AFailureNoticeInRed) {
    h.set_status([](SharedStatus& s) {
        s.notice = Notice{"Sauvegarde impossible : disque plein", NoticePage::Backups, NoticeKind::Failed};
    });
    h.frame();
    const TraceItem* notice = h.ui.find("Sauvegarde impossible : disque plein");
    ASSERT_NE(notice, nullptr);
    // A failed notice for the Backups page is drawn in kErrorRed.
    EXPECT_EQ(notice->colour, kErrorRed);
}

TEST(BackupsFolder, CreatedThenOpenedByItsFullPath) {
    test::ScratchDir scratch;
    const fs::path root = scratch / "Jeu";
    fs::create_directories(root);
    test::FakeFileManager file_manager;
    AppHarness h({.install_root = root, .start_word = "backups"});
    h.frames(2);
    // Opening creates UserData/Sauvegardes under the install root, then hands its full path to the
    // file manager, sending no command.
    ASSERT_TRUE(h.ui.click("Ouvrir le dossier"));
    EXPECT_TRUE(fs::is_directory(root / "UserData" / "Sauvegardes"));
    EXPECT_EQ(file_manager.opened(), (root / "UserData" / "Sauvegardes").string());
    EXPECT_TRUE(h.sent().empty());
}

}  // namespace
}  // namespace qro::ui
