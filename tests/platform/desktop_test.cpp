// The pickers and the file manager, played by scripts on PATH.

#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/desktop_fakes.h"
#include "support/scratch.h"

namespace qro::platform {
namespace {

namespace fs = std::filesystem;
using test::EnvOverride;
using test::FakeZenity;
using test::write_script;
using test::ScratchDir;

TEST(Desktop, FolderPickerGivesTheChosenFolder) {
    FakeZenity zenity("/home/joueur/Mes Jeux");
    EXPECT_EQ(pick_folder("Choisir le dossier d'installation"), fs::path("/home/joueur/Mes Jeux"));
    EXPECT_EQ(zenity.args(), "--file-selection\n--directory\n--title=Choisir le dossier d'installation\n");
}

TEST(Desktop, FilePickerOffersOneNamedFilter) {
    FakeZenity zenity("/tmp/patch-5.MPQ");
    const std::string_view extensions[] = {"mpq", "MPQ"};
    EXPECT_EQ(pick_file("Ajouter un patch…", "Archive MPQ", extensions), fs::path("/tmp/patch-5.MPQ"));
    EXPECT_EQ(zenity.args(), "--file-selection\n--title=Ajouter un patch…\n--file-filter=Archive MPQ | *.mpq *.MPQ\n");
}

TEST(Desktop, CancelledOrMissingPickerGivesNothing) {
    {
        FakeZenity cancelled("", 1);
        EXPECT_EQ(pick_folder("Titre"), std::nullopt);
    }
    ScratchDir empty;
    EnvOverride path("PATH", empty.path().string());
    EXPECT_EQ(pick_folder("Titre"), std::nullopt);
}

TEST(Desktop, OpenFolderStartsTheFileManagerByItsFullPathOnly) {
    ScratchDir scratch;
    const fs::path record = scratch / "opened.txt";
    write_script(scratch / "bin" / "xdg-open", "echo \"$1\" > '" + record.string() + "'");
    {
        EnvOverride path("PATH", (scratch / "bin").string());
        open_folder("/srv/jeu/UserData/Sauvegardes");
        ASSERT_TRUE(test::wait_until([&] { return fs::exists(record); }));
        EXPECT_EQ(test::read_file(record), "/srv/jeu/UserData/Sauvegardes\n");
    }
    // A relative entry of PATH would search the current folder: not used.
    fs::remove(record);
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());
    {
        EnvOverride path("PATH", "bin");
        open_folder("/x");
    }
    fs::current_path(previous);
    EXPECT_FALSE(test::wait_until([&] { return fs::exists(record); }, std::chrono::seconds(1)));
}

}  // namespace
}  // namespace qro::platform
