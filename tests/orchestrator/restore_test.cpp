// Deleting backups: only archives of the installation's backups folder go.

#include "orchestrator/restore.h"

#include <gtest/gtest.h>

#include "backup/backup.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "platform/utf8.h"

namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using qro::test::StateFixture;
using qro::test::write_file;

// A .zip archive of either letter case sitting directly in the backups folder is removed. These
// other cases are refused with a log line naming both paths: an archive in a subfolder, a path
// climbing out with "..", a file elsewhere, a directory named .zip and a symbolic link.
TEST(BackupDeletion, OnlyAnArchiveOfTheBackupsFolderIsDeleted) {
    StateFixture f;
    const fs::path backups = backup::backups_dir(f.root.path());
    write_file(backups / "sauvegarde-20240101-000000.zip", "a");
    write_file(backups / "autre.ZIP", "b");
    write_file(backups / "notes.txt", "c");
    write_file(backups / "sous/sauvegarde-20240101-000000.zip", "d");
    write_file(f.root / "UserData/settings.zip", "e");
    fs::create_directories(backups / "dossier.zip");
#ifndef _WIN32  // MinGW's library makes no links
    // The link points at an archive outside the folder, so a deletion that followed it would
    // remove settings.zip.
    fs::create_symlink(f.root / "UserData/settings.zip", backups / "lien.zip");
#endif
    struct Case {
        fs::path archive;
        bool deleted;
    } cases[] = {
        {backups / "sauvegarde-20240101-000000.zip", true},
        {backups / "autre.ZIP", true},
        {backups / "notes.txt", false},
        {backups / "sous/sauvegarde-20240101-000000.zip", false},
        {backups / "../settings.zip", false},
        {f.root / "UserData/settings.zip", false},
        {backups / "dossier.zip", false},
#ifndef _WIN32
        {backups / "lien.zip", false},
#endif
    };
    for (const auto& c : cases) {
        dispatch_command(f.o, Command{Command::DeleteBackup{c.archive.string()}});
        // symlink_status is used so a link counts as existing even while its target also exists.
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.archive)), c.deleted) << c.archive;
        // The archive named as the player reads it, whichever separator the command wrote.
        const std::string line = c.deleted
                                     ? "sauvegarde supprimée : " + platform::shown_path(c.archive)
                                     : "suppression impossible : " + platform::shown_path(c.archive) +
                                           " n'est pas une sauvegarde du dossier " + platform::shown_path(backups);
        EXPECT_EQ(f.log().back(), line);
    }
    // The file outside the folder must survive every refused case, whether it is reached through
    // "..", a direct path or the link.
    EXPECT_TRUE(fs::exists(f.root / "UserData/settings.zip"));
    // Refusals are only logged; none raises a notice.
    EXPECT_FALSE(f.status().notice);
}

// An archive path inside the folder but with no file there gets past the location check. The
// system's own error text is then logged.
TEST(BackupDeletion, AnArchiveThatIsGoneIsLoggedWithTheSystemsTextAndTheListReloaded) {
    StateFixture f;
    const fs::path backups = backup::backups_dir(f.root.path());
    fs::create_directories(backups);
    // Two placeholder entries are seeded so that an emptied list proves the list was read again
    // from the empty folder.
    f.o.status.shared().with_lock([](DirectFields& s) { s.backup_list.resize(2); });
    dispatch_command(f.o, Command{Command::DeleteBackup{(backups / "sauvegarde-20240101-000000.zip").string()}});
    EXPECT_EQ(f.log(), std::vector<std::string>{"suppression impossible : Fichier ou dossier introuvable"});
    EXPECT_TRUE(f.status().backup_list.empty());
}

}  // namespace
}  // namespace qro::orchestrator
