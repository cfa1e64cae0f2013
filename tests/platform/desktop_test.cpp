// The pickers and the file manager, played by scripts on PATH.

#include "platform/desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/desktop_fakes.h"
#include "support/scratch.h"

namespace qro::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::EnvOverride;
using test::FakeFileManager;
using test::FakeZenity;
using test::ScratchDir;
using test::write_script;
using Outcome = std::expected<void, std::string>;

// Polls until the picker answers (10 s at most).
std::optional<PickerAnswer> answer_of(Picker& picker) {
    // The poll runs inside the predicate, so the first non-empty answer is kept; if 10 s pass
    // without one, the optional stays empty and the caller's comparison fails instead of hanging.
    std::optional<PickerAnswer> answer;
    test::wait_until([&] { return (answer = picker.poll()).has_value(); }, 10s);
    return answer;
}

// Same polling as answer_of, for the outcome of a FolderOpening.
std::optional<Outcome> outcome_of(FolderOpening& opening) {
    std::optional<Outcome> outcome;
    test::wait_until([&] { return (outcome = opening.poll()).has_value(); }, 10s);
    return outcome;
}

// A held FakeZenity keeps running until release(), so poll() must still be empty, and
// show_folder_picker must already have returned within 2 s.
TEST(Desktop, FolderPickerAnswersWithoutMakingItsCallerWait) {
    FakeZenity zenity("/home/joueur/Mes Jeux", 0, /*held=*/true);
    const auto before = std::chrono::steady_clock::now();
    auto picker = show_folder_picker("Choisir le dossier d'installation");
    ASSERT_TRUE(picker) << picker.error();
    ASSERT_TRUE(zenity.running());
    EXPECT_EQ(picker->poll(), std::nullopt) << "open while the player looks at it";
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    zenity.release();
    EXPECT_EQ(answer_of(*picker), PickerAnswer(fs::path("/home/joueur/Mes Jeux")));
    EXPECT_EQ(picker->poll(), PickerAnswer(fs::path("/home/joueur/Mes Jeux"))) << "kept";
    EXPECT_FALSE(zenity.running()) << "reaped";
    // One argument per line: folder mode puts --directory before the title, and the title is
    // passed as a single argument with its spaces and apostrophe intact.
    EXPECT_EQ(zenity.args(), "--file-selection\n--directory\n--title=Choisir le dossier d'installation\n");
}

TEST(Desktop, FilePickerOffersOneNamedFilter) {
    FakeZenity zenity("/tmp/patch-5.MPQ");
    const std::string_view extensions[] = {"mpq", "MPQ"};
    auto picker = show_file_picker("Ajouter un patch…", "Archive MPQ", extensions);
    ASSERT_TRUE(picker) << picker.error();
    EXPECT_EQ(answer_of(*picker), PickerAnswer(fs::path("/tmp/patch-5.MPQ")));
    // The filter is built as label, " | ", then one *.ext pattern per extension in the order
    // given: {"mpq", "MPQ"} gives "*.mpq *.MPQ".
    EXPECT_EQ(zenity.args(), "--file-selection\n--title=Ajouter un patch…\n--file-filter=Archive MPQ | *.mpq *.MPQ\n");
}

// Code 1 means cancelled even when a path was printed, code 0 with no output also means no choice,
// and any other code becomes an error naming it, as 5 and 255 show.
TEST(Desktop, CancelledFailedOrMissingPickers) {
    struct Case {
        std::string answer;
        int code;
        PickerAnswer expected;
    } cases[] = {
        {"", 1, PickerAnswer(std::nullopt)},
        {"/ignoré", 1, PickerAnswer(std::nullopt)},
        {"", 0, PickerAnswer(std::nullopt)},
        {"", 5, std::unexpected(std::string("zenity a échoué (code 5)"))},
        {"", 255, std::unexpected(std::string("zenity a échoué (code 255)"))},
    };
    for (const Case& c : cases) {
        FakeZenity zenity(c.answer, c.code);
        auto picker = show_folder_picker("Titre");
        ASSERT_TRUE(picker) << picker.error();
        EXPECT_EQ(answer_of(*picker), c.expected) << c.code;
    }
    ScratchDir empty;
    {
        // With PATH holding only an empty folder, the failure comes from show_folder_picker
        // itself, not from a later poll.
        EnvOverride path("PATH", empty.path().string());
        auto picker = show_folder_picker("Titre");
        ASSERT_FALSE(picker);
        EXPECT_EQ(picker.error(), "zenity introuvable dans PATH");
    }
    // A relative entry of PATH would search the current folder: not used.
    write_script(empty / "bin" / "zenity", "echo /choisi");
    // The current folder moves into the scratch folder so that the relative entry "bin" would
    // really reach the zenity script written there; the refusal below therefore shows the entry
    // was skipped.
    const fs::path previous = fs::current_path();
    fs::current_path(empty.path());
    {
        EnvOverride path("PATH", "bin");
        auto picker = show_folder_picker("Titre");
        EXPECT_FALSE(picker);
    }
    // Restored after the block, since the checks in it are EXPECTs and never leave the test early.
    fs::current_path(previous);
}

TEST(Desktop, ALongAnswerNeverBlocksThePicker) {
    ScratchDir scratch;
    // Far more than a pipe holds, printed before zenity ends.
    write_script(scratch / "bin" / "zenity", "echo /premier; yes x | head -c 300000; exit 0");
    // The scratch bin comes first so its zenity is found, while /usr/bin and /bin still provide
    // yes and head for the script.
    EnvOverride path("PATH", (scratch / "bin").string() + ":/usr/bin:/bin");
    auto picker = show_folder_picker("Titre");
    ASSERT_TRUE(picker) << picker.error();
    // Only the first line counts as the answer; the 300000 bytes after it must still be drained
    // for the script to end.
    EXPECT_EQ(answer_of(*picker), PickerAnswer(fs::path("/premier")));
}

TEST(Desktop, APickerDroppedWhileOpenIsClosed) {
    FakeZenity zenity("/jamais", 0, /*held=*/true);
    {
        auto picker = show_folder_picker("Titre");
        ASSERT_TRUE(picker) << picker.error();
        ASSERT_TRUE(zenity.running());
    }
    // Dropping the picker while the fake is held ends that process rather than leaving it open.
    EXPECT_FALSE(zenity.running());
}

TEST(Desktop, OpenFolderStartsTheFileManagerByItsFullPathAndReportsItsEnd) {
    {
        FakeFileManager file_manager;
        auto opening = open_folder("/srv/jeu/UserData/Sauvegardes");
        ASSERT_TRUE(opening) << opening.error();
        EXPECT_EQ(file_manager.opened(), "/srv/jeu/UserData/Sauvegardes");
        EXPECT_EQ(outcome_of(*opening), Outcome());
    }
    {
        FakeFileManager failing(4);
        auto opening = open_folder("/absent");
        ASSERT_TRUE(opening) << opening.error();
        // A non-zero exit of xdg-open reaches the caller through poll, while open_folder itself
        // succeeded.
        EXPECT_EQ(outcome_of(*opening), Outcome(std::unexpected("xdg-open a échoué (code 4)")));
    }
    ScratchDir scratch;
    {
        EnvOverride path("PATH", scratch.path().string());
        auto opening = open_folder("/x");
        ASSERT_FALSE(opening);
        EXPECT_EQ(opening.error(), "xdg-open introuvable dans PATH");
    }
    // A relative entry of PATH would search the current folder: not used.
    const fs::path record = scratch / "opened.txt";
    // If run, this script would write its argument into opened.txt; the file still missing at the
    // end proves the relative PATH entry was never searched.
    write_script(scratch / "bin" / "xdg-open", "echo \"$1\" > '" + record.string() + "'");
    const fs::path previous = fs::current_path();
    fs::current_path(scratch.path());
    {
        EnvOverride path("PATH", "bin");
        EXPECT_FALSE(open_folder("/x"));
    }
    fs::current_path(previous);
    EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace qro::platform
