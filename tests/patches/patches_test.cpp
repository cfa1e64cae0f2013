/*
 * Tests the patch archives of a client's Data folder: which file names the client loads, how
 * archives are listed and ordered, the next free patch-X name, switching an archive on and off by
 * an .off suffix, deleting it, and adding one by copy. Each test builds a client folder in a
 * ScratchDir, then checks the returned value or French error text and the files left on disk.
 * Refusals and failed copies must leave Data as it was and must not call the progress callback.
 * Platform branches cover Windows sharing and pipe behaviour and Unix read failures.
 */
#include "patches/patches.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/files.h"
#include "platform/utf8.h"
#ifdef _WIN32
#include "platform/win32/text.h"
#endif
#include "support/fifo.h"
#include "support/interruption.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::patches;
using qro::PatchInfo;
using qro::test::folder_entries;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

namespace {

// Keeps the order list_patches returned, so comparisons also check the order.
std::vector<std::string> names(const std::vector<PatchInfo>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.name);
    return out;
}

// Lists afresh on each call; a missing name records a test failure and returns an empty PatchInfo
// so the test goes on.
PatchInfo find(const fs::path& client, std::string_view name) {
    for (auto& p : list_patches(client))
        if (p.name == name) return p;
    ADD_FAILURE() << "not listed: " << name;
    return {};
}

// Every name of the 33 free-name candidates present in Data.
void take_all_free_names(const fs::path& client, bool but_z) {
    // These 32 characters are 3 to 9 and A to Y; patch-Z makes the 33rd.
    for (char c : std::string_view("3456789ABCDEFGHIJKLMNOPQRSTUVWXY"))
        write_file(client / "Data" / fmt::format("patch-{}.MPQ", c), "x");
    // With but_z set, patch-Z is the one name left free.
    if (!but_z) write_file(client / "Data/patch-Z.MPQ", "x");
}

}  // namespace

// Loadable names, in any letter case, are patch- plus one character from 3 to 9 or a letter, then
// .MPQ; a locale archive is patch-<locale>-X inside a folder of that locale, with either
// separator. Digits 0 to 2, two characters, an accented letter, a space, an .off suffix, a Data
// prefix or a misplaced locale part all fail, as does the empty name.
TEST(PatchNames, LoadableRule) {
    const std::pair<const char*, bool> cases[] = {
        {"patch-3.MPQ", true},
        {"Patch-z.mpq", true},
        {"PATCH-Q.MPQ", true},
        {"frFR/patch-frFR-4.MPQ", true},
        {"frfr\\patch-frfr-b.mpq", true},
        {"patch-9.MPQ", true},
        {"patch-2.MPQ", false},
        {"patch-1.MPQ", false},
        {"patch-0.MPQ", false},
        {"patch-10.MPQ", false},
        {"patch-.MPQ", false},
        {"patch-é.MPQ", false},
        {"frFR/patch-4.MPQ", false},
        {"patch-frFR-4.MPQ", false},
        {"xpatch-4.MPQ", false},
        {"patch- .MPQ", false},
        {"patch-4.MPQ.off", false},
        {"Data/patch-4.MPQ", false},
        {"frFR/patch-frFR-.MPQ", false},
        {"", false},
    };
    // The name is streamed into a failure, so the message shows which case broke.
    for (const auto& [name, loadable] : cases) EXPECT_EQ(is_loadable_patch_name(name), loadable) << name;
}

TEST(PatchList, StatesNamesAndOrder) {
    ScratchDir client;
    write_file(client / "Data/patch-3.MPQ", "abc");
    write_file(client / "Data/patch-4.MPQ.off", "abcd");
    write_file(client / "Data/readme.txt", "");
    write_file(client / "Data/Patch-A.mpq.OFF", "");
    write_file(client / "Data/notes.off", "");
    write_file(client / "Data/x.zip.off", "");
    write_file(client / "Data/.mpq.off", "");
    write_file(client / "Data/zz-mod.MPQ", "");
    write_file(client / "Data/common.MPQ", "");
    write_file(client / "Data/patch-2.MPQ", "");
    write_file(client / "Data/frFR/patch-frFR-5.MPQ", "");
    write_file(client / "Data/frFR/locale-frFR.MPQ", "");
    write_file(client / "Data/frFR/base-frFR.MPQ", "");
    fs::create_directories(client / "Data/dossier.MPQ");  // not a file

    auto list = list_patches(client.path());
    // Disabled archives are listed under their name without .off, including the bare .mpq. The
    // text file, the non-archive .off files and the folder named dossier.MPQ are left out. In this
    // expected list the non-official archives come first, then the official common, base, locale
    // and patch-2 archives.
    EXPECT_EQ(names(list), (std::vector<std::string>{".mpq", "frFR/patch-frFR-5.MPQ", "patch-3.MPQ", "patch-4.MPQ",
                                                     "Patch-A.mpq", "zz-mod.MPQ", "common.MPQ", "frFR/base-frFR.MPQ",
                                                     "frFR/locale-frFR.MPQ", "patch-2.MPQ"}));
    auto p4 = find(client.path(), "patch-4.MPQ");
    EXPECT_FALSE(p4.enabled);
    // The name drops the .off suffix but the path keeps it; size is the 4 bytes of "abcd".
    EXPECT_EQ(p4.path, client / "Data/patch-4.MPQ.off");
    EXPECT_EQ(p4.size, 4u);
    // loaded_by_client follows the name rule even while the archive is disabled.
    EXPECT_TRUE(p4.loaded_by_client);
    EXPECT_FALSE(p4.official);
    auto a = find(client.path(), "Patch-A.mpq");
    EXPECT_FALSE(a.enabled);
    EXPECT_EQ(a.path, client / "Data/Patch-A.mpq.OFF");
    EXPECT_FALSE(find(client.path(), "zz-mod.MPQ").loaded_by_client);
    auto official = find(client.path(), "frFR/base-frFR.MPQ");
    EXPECT_TRUE(official.official);
    EXPECT_TRUE(official.loaded_by_client);
    EXPECT_TRUE(official.enabled);

    // A client folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(list_patches(client / "absent").empty());
}

TEST(PatchList, NextFreeName) {
    ScratchDir client;
    // Without a Data folder no name is taken, so the first candidate, patch-3, is free.
    EXPECT_EQ(next_free_patch_name(client.path()), "patch-3.MPQ");  // no Data folder at all
    write_file(client / "Data/patch-3.MPQ", "");
    write_file(client / "Data/patch-4.MPQ.off", "");
    write_file(client / "Data/readme.txt", "");
    write_file(client / "Data/frFR/patch-5.MPQ", "");  // the locale folder never blocks a name
    // patch-3 is taken, and the disabled patch-4.MPQ.off takes 4 too, so 5 is next; the non-locale
    // name inside frFR does not count.
    EXPECT_EQ(next_free_patch_name(client.path()), "patch-5.MPQ");

    ScratchDir full;
    take_all_free_names(full.path(), true);
    // The differently cased, disabled patch-5 is already taken, so Z is the only name left.
    write_file(full / "Data/PATCH-5.mpq.off", "");
    EXPECT_EQ(next_free_patch_name(full.path()), "patch-Z.MPQ");
    // A lowercase patch-z takes Z, so no name is left and the result is nullopt.
    write_file(full / "Data/patch-z.mpq", "");
    EXPECT_EQ(next_free_patch_name(full.path()), std::nullopt);
}

// Commands name a patch by its text: one whose name no text names exactly is
// left out, never shown under a name that is not its own.
TEST(PatchList, NamesWithoutTextAreLeftOut) {
    ScratchDir client;
    write_file(client / "Data/patch-3.MPQ", "abc");
    // write_file_named returns false when the system cannot create such a name; only under wine is
    // that accepted as a reason to skip.
    if (!qro::test::write_file_named(client / "Data" / qro::test::name_without_text("patch-", ".MPQ"), "x")) {
        ASSERT_TRUE(qro::test::under_wine());
        GTEST_SKIP() << "wine has no file names with an unpaired surrogate";
    }
    // The same kind of name, disabled and inside the locale folder, must also be left out.
    ASSERT_TRUE(qro::test::write_file_named(client / "Data/frFR" / qro::test::name_without_text("m", ".MPQ.off"), "x"));
    EXPECT_EQ(names(list_patches(client.path())), std::vector<std::string>{"patch-3.MPQ"});
    // Only patch-3 is counted as taken, which makes patch-4 the next free name.
    EXPECT_EQ(next_free_patch_name(client.path()), "patch-4.MPQ");
}

TEST(PatchEnable, RenamesToAndFromOff) {
    ScratchDir client;
    write_file(client / "Data/frFR/patch-frFR-5.MPQ", "x");
    // set_patch_enabled returns the archive's new path, or the error text.
    auto off = set_patch_enabled(find(client.path(), "frFR/patch-frFR-5.MPQ"), false);
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(*off, client / "Data/frFR/patch-frFR-5.MPQ.off");
    EXPECT_TRUE(fs::is_regular_file(*off));
    EXPECT_FALSE(fs::exists(client / "Data/frFR/patch-frFR-5.MPQ"));

    // Looked up again because the old PatchInfo still names the path from before the rename.
    auto disabled = find(client.path(), "frFR/patch-frFR-5.MPQ");
    // Asking for the state the archive already has succeeds and returns its present path.
    EXPECT_EQ(set_patch_enabled(disabled, false).value(), *off);  // already in that state
    auto on = set_patch_enabled(disabled, true);
    ASSERT_TRUE(on) << on.error();
    EXPECT_EQ(*on, client / "Data/frFR/patch-frFR-5.MPQ");
    EXPECT_EQ(read_file(*on), "x");
}

// The name is text: the renamed file keeps its accents, whatever the system's code page.
TEST(PatchEnable, AccentedNamesKeepTheirLetters) {
    ScratchDir client;
    write_file(client / "Data" / u8"mod-été.MPQ", "x");
    auto off = set_patch_enabled(find(client.path(), "mod-été.MPQ"), false);
    ASSERT_TRUE(off) << off.error();
    EXPECT_EQ(*off, client / "Data" / u8"mod-été.MPQ.off");
    // folder_entries gives UTF-8 text, so the accented name must come back with the same letters.
    EXPECT_EQ(folder_entries(client / "Data"), std::vector<std::string>{"mod-été.MPQ.off"});
}

TEST(PatchEnable, Refusals) {
    ScratchDir client;
    write_file(client / "Data/patch-6.MPQ.off", "old");
    write_file(client / "Data/patch-6.MPQ", "new");
    write_file(client / "Data/patch-2.MPQ", "");
    auto disabled = list_patches(client.path());
    // Both patch-6 files are listed under one name; find_if picks the disabled one.
    auto it = std::find_if(disabled.begin(), disabled.end(), [](const PatchInfo& p) { return !p.enabled; });
    ASSERT_NE(it, disabled.end());
    auto r = set_patch_enabled(*it, true);
    ASSERT_FALSE(r);
    // Enabling would overwrite the enabled file, so it is refused and both files keep their
    // contents.
    EXPECT_EQ(r.error(), (client / "Data" / "patch-6.MPQ").string() + " existe déjà");
    EXPECT_EQ(read_file(client / "Data/patch-6.MPQ.off"), "old");
    EXPECT_EQ(read_file(client / "Data/patch-6.MPQ"), "new");

    auto official = find(client.path(), "patch-2.MPQ");
    // Official archives can be neither switched off nor deleted.
    EXPECT_EQ(set_patch_enabled(official, false).error(), "archive officielle : non modifiable");
    EXPECT_EQ(delete_patch(official).error(), "archive officielle : suppression refusée");
    EXPECT_TRUE(fs::exists(client / "Data/patch-2.MPQ"));

    // A path with no parent folder is refused before the disk is touched.
    PatchInfo bare{.name = "patch-7.MPQ", .path = "patch-7.MPQ", .enabled = true};
    EXPECT_EQ(set_patch_enabled(bare, false).error(), "dossier inconnu");
    PatchInfo gone{.name = "patch-8.MPQ", .path = client / "Data/patch-8.MPQ", .enabled = true};
    // A listed archive that no longer exists gives its name and the system's missing-file text.
    EXPECT_EQ(set_patch_enabled(gone, false).error(), "patch-8.MPQ : " + qro::test::missing_file_text());
}

TEST(PatchDelete, RemovesTheFileOnDisk) {
    ScratchDir client;
    write_file(client / "Data/patch-4.MPQ.off", "");
    ASSERT_TRUE(delete_patch(find(client.path(), "patch-4.MPQ")));
    EXPECT_FALSE(fs::exists(client / "Data/patch-4.MPQ.off"));
    PatchInfo gone{.name = "patch-4.MPQ", .path = client / "Data/patch-4.MPQ.off"};
    // Deleting an archive that is already gone fails with its name and the missing-file text.
    EXPECT_EQ(delete_patch(gone).error(), "patch-4.MPQ : Fichier ou dossier introuvable");
}

// Locale-form names go into their locale folder and other loadable names keep their own spelling.
// Any other name takes the next free patch-X: patch-3 exists, so mymod becomes patch-4 and autre
// then patch-5.
TEST(PatchAdd, ChoosesTheTargetName) {
    ScratchDir src;
    ScratchDir client;
    fs::create_directories(client / "Data/frFR");
    write_file(client / "Data/patch-3.MPQ", "");
    struct Case {
        const char* source;
        const char* installed;
    } cases[] = {
        {"patch-frFR-7.MPQ", "frFR/patch-frFR-7.MPQ"},
        {"PATCH-7.mpq", "PATCH-7.mpq"},
        {"mymod.MPQ", "patch-4.MPQ"},
        {"autre.mpq", "patch-5.MPQ"},
    };
    for (const auto& c : cases) {
        write_file(src / c.source, c.source);
        std::vector<std::string> texts;
        // The callback receives each progress text; exactly one is expected per copy.
        auto r = add_patch_file(src / c.source, client.path(), [&](const std::string& t) { texts.push_back(t); });
        ASSERT_TRUE(r) << c.source << ": " << r.error();
        EXPECT_EQ(*r, c.installed);
        EXPECT_EQ(read_file(client / "Data" / c.installed), c.source);
        // Said with the system's separator.
        EXPECT_EQ(texts, std::vector<std::string>{fmt::format("copie de {} vers {}", c.source,
                                                              qro::platform::shown_path_text(c.installed))});
    }
    // No temporary or extra file is left beside the installed archives.
    EXPECT_EQ(folder_entries(client / "Data"),
              (std::vector<std::string>{"PATCH-7.mpq", "frFR", "patch-3.MPQ", "patch-4.MPQ", "patch-5.MPQ"}));
}

TEST(PatchAdd, RefusalsCopyNothing) {
    ScratchDir src;
    ScratchDir client;
    write_file(client / "Data/patch-7.MPQ.off", "ancien");
    write_file(client / "Data/frFR/patch-frFR-8.MPQ", "ancien");
    for (const char* name : {"common.mpq", "locale-frFR.MPQ", "mod.zip", "patch-7.MPQ", "patch-frFR-8.MPQ", "x.MPQ"})
        write_file(src / name, "nouveau");
    // Refused are official names, non-MPQ files, a source path with no file name, and names
    // already present in either state; for example patch-7 is taken by its .off file.
    const std::pair<fs::path, std::string> cases[] = {
        {src / "common.mpq", "ce nom est celui d'une archive officielle du client"},
        {src / "locale-frFR.MPQ", "ce nom est celui d'une archive officielle du client"},
        {src / "mod.zip", "seuls les fichiers .MPQ sont acceptés"},
        {src.path() / "", "fichier sans nom"},
        {src / "patch-7.MPQ", "patch-7.MPQ existe déjà dans Data"},
        // Named with the system's separator.
        {src / "patch-frFR-8.MPQ",
         fmt::format("{} existe déjà dans Data", qro::platform::shown_path_text("frFR/patch-frFR-8.MPQ"))},
    };
    int calls = 0;
    for (const auto& [source, text] : cases) {
        auto r = add_patch_file(source, client.path(), [&](const std::string&) { ++calls; });
        ASSERT_FALSE(r) << source;
        EXPECT_EQ(r.error(), text) << source;
    }
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(folder_entries(client / "Data"), (std::vector<std::string>{"frFR", "patch-7.MPQ.off"}));
    EXPECT_EQ(read_file(client / "Data/patch-7.MPQ.off"), "ancien");

    take_all_free_names(client.path(), false);
    // With all 33 patch-X names taken, a name that is not loadable has no target; a null callback
    // is accepted.
    EXPECT_EQ(add_patch_file(src / "x.MPQ", client.path(), nullptr).error(), "plus aucun nom patch-X disponible");
}

TEST(PatchAdd, FailedCopyLeavesNoArchive) {
    ScratchDir src;
    ScratchDir client;
    fs::create_directories(client / "Data");
    // The locale folder is not created for a locale patch.
    write_file(src / "patch-frFR-8.MPQ", "x");
    // The copy gives the system's missing-folder text instead of creating frFR.
    EXPECT_EQ(add_patch_file(src / "patch-frFR-8.MPQ", client.path(), nullptr).error(),
              "patch-frFR-8.MPQ : " + qro::test::missing_folder_text());
#ifdef _WIN32
    // A source another program holds, sharing nothing (wine does not enforce locked
    // ranges, so the read cannot be made to fail after the opening).
    write_file(src / u8"coupé.MPQ", "x");
    // Share mode 0 makes any other open of the file fail with a sharing violation while this
    // handle is held.
    HANDLE held = ::CreateFileW((src / u8"coupé.MPQ").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto r = add_patch_file(src / u8"coupé.MPQ", client.path(), nullptr);
    ::CloseHandle(held);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "coupé.MPQ : " + qro::platform::win32::error_text(ERROR_SHARING_VIOLATION));
#else
    // A source that opens but fails on its first read: the copy is cut short.
    fs::create_symlink("/proc/self/mem", src / "coupé.MPQ");
    auto r = add_patch_file(src / "coupé.MPQ", client.path(), nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "coupé.MPQ : Erreur d'entrée-sortie");
#endif
    // Data must stay empty: no partial archive and no temporary file.
    EXPECT_TRUE(fs::is_empty(client / "Data"));
}

// A copy cut short by a kill is never listed, and goes at the next add into its folder.
TEST(PatchAdd, LeftoverOfAKilledCopyGoesAtTheNextAdd) {
    ScratchDir src;
    ScratchDir client;
    // The leftover is named as a copy in progress: a dot, the target name, .tmp- and a tag of a
    // process that has ended.
    const std::string leftover = ".patch-frFR-8.MPQ.tmp-" + qro::test::ended_process_tag();
    write_file(client / "Data/frFR" / leftover, "coupé");
    // Temporary copies are never listed.
    EXPECT_TRUE(list_patches(client.path()).empty());
    write_file(src / "patch-frFR-9.MPQ", "x");
    ASSERT_TRUE(add_patch_file(src / "patch-frFR-9.MPQ", client.path(), nullptr));
    // After the add only the new archive remains in frFR; the leftover has been removed.
    EXPECT_EQ(folder_entries(client / "Data/frFR"), std::vector<std::string>{"patch-frFR-9.MPQ"});
}

TEST(PatchAdd, ASourceThatIsAPipeIsRefusedWithoutBlocking) {
    ScratchDir src;
    ScratchDir client;
    fs::create_directories(client / "Data");
    std::expected<std::string, std::string> r;
#ifdef _WIN32
    qro::test::NamedPipe pipe("tuyau.MPQ");
    // ends_without_blocking runs the add and reports whether it returns instead of waiting on the
    // pipe.
    EXPECT_TRUE(
        qro::test::ends_without_blocking(pipe, [&] { r = add_patch_file(pipe.path(), client.path(), nullptr); }));
    EXPECT_EQ(r, std::unexpected(pipe.path().filename().string() + " : Argument invalide"));
#else
    qro::test::make_fifo(src / "tuyau.MPQ");
    EXPECT_TRUE(qro::test::ends_without_blocking(
        src / "tuyau.MPQ", [&] { r = add_patch_file(src / "tuyau.MPQ", client.path(), nullptr); }));
    EXPECT_EQ(r, std::unexpected(std::string("tuyau.MPQ : Argument invalide")));
#endif
    EXPECT_TRUE(fs::is_empty(client / "Data"));
}

// A backslash cannot be part of a file name on the client's system: here it
// would be taken for a folder separator by the naming rules (on Windows it is one).
#ifndef _WIN32
TEST(PatchNames, BackslashInAFileNameIsRefused) {
    ScratchDir src;
    ScratchDir client;
    // Outside Windows the backslash is part of the file name, so this creates one file in Data,
    // not a file inside frFR.
    write_file(client / "Data/frFR\\patch-frFR-5.MPQ", "x");
    write_file(client / "Data/patch-3.MPQ", "x");
    // The backslash name is not listed even though it matches the locale pattern.
    EXPECT_EQ(names(list_patches(client.path())), std::vector<std::string>{"patch-3.MPQ"});

    write_file(src / "frFR\\patch-frFR-4.MPQ", "x");
    auto r = add_patch_file(src / "frFR\\patch-frFR-4.MPQ", client.path(), nullptr);
    EXPECT_EQ(r, std::unexpected(std::string("frFR\\patch-frFR-4.MPQ : nom de fichier invalide")));
    // The refused add leaves the existing backslash file in place and copies nothing.
    EXPECT_EQ(folder_entries(client / "Data"), (std::vector<std::string>{"frFR\\patch-frFR-5.MPQ", "patch-3.MPQ"}));
}
#endif

TEST(PatchAdd, CopyIsWritable) {
    ScratchDir src;
    ScratchDir client;
    fs::create_directories(client / "Data");
    write_file(src / "ro.MPQ", "x");
    // The source is made read-only to check that this attribute is not carried over to the copy.
    fs::permissions(src / "ro.MPQ", fs::perms::owner_read | fs::perms::group_read);
    auto r = add_patch_file(src / "ro.MPQ", client.path(), nullptr);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(qro::platform::is_readonly(client / "Data" / *r), false);
}
