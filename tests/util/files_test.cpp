/*
 * Tests the file utilities, from single files (bounded reads, SHA-256 hashes, portable names, size
 * text) to whole trees (walks, copies and removal), each test in its own ScratchDir. Error texts
 * are checked as well as results, and most name the path, then " : ", then the reason. On POSIX,
 * FIFOs and a small tmpfs stand for special files and a full volume. On Windows, a named pipe and
 * NUL are used, and cases with links or mounts are left out.
 */
#include "util/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/utf8.h"
#include "support/fifo.h"
#ifndef _WIN32
#include "support/mounts.h"
#endif
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::util;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

TEST(ReadWholeFile, ReadErrorsAndSpecialFilesAreErrors) {
    ScratchDir dir;
    write_file(dir / "ten", "0123456789");
    EXPECT_EQ(read_whole_file(dir / "ten"), "0123456789");
    // The second argument is a size cap, and it is inclusive: the ten-byte file passes with a cap
    // of 10 and fails with 9.
    EXPECT_EQ(read_whole_file(dir / "ten", 10), "0123456789");
    EXPECT_EQ(read_whole_file(dir / "ten", 9), std::unexpected(std::string("Fichier trop volumineux")));
    // A folder is refused with its own message rather than read as empty.
    EXPECT_EQ(read_whole_file(dir.path()), std::unexpected(std::string("C'est un dossier")));
#ifdef _WIN32
    qro::test::NamedPipe pipe;
    std::expected<std::string, std::string> piped;
    EXPECT_TRUE(qro::test::ends_without_blocking(pipe, [&] { piped = read_whole_file(pipe.path()); }));
    EXPECT_EQ(piped, std::unexpected(std::string("Argument invalide")));
    // The NUL device is refused like the pipe.
    EXPECT_EQ(read_whole_file("NUL"), std::unexpected(std::string("Argument invalide")));
#else
    // The kernel refuses to read this file's first page.
    EXPECT_EQ(read_whole_file("/proc/self/mem"), std::unexpected(std::string("Erreur d'entrée-sortie")));

    qro::test::make_fifo(dir / "pipe");
    std::expected<std::string, std::string> piped;
    // Opening a FIFO for reading waits for a writer, so the read runs under ends_without_blocking
    // and must be refused, not hang the test.
    EXPECT_TRUE(qro::test::ends_without_blocking(dir / "pipe", [&] { piped = read_whole_file(dir / "pipe"); }));
    EXPECT_EQ(piped, std::unexpected(std::string("Argument invalide")));
#endif
}

// Work that failed on a volume with no space or no file entry left says so,
// naming its folder, whatever failed; elsewhere the error is kept.
#ifndef _WIN32  // a small tmpfs stands for the full disk
TEST(DiskFull, NamedWhenTheVolumeHasNoSpaceLeft) {
    ScratchDir dir;
    qro::test::TmpfsMount volume(dir / "disque", 1u << 20);
    // Where mounting is forbidden the test is skipped rather than failed.
    if (volume.error() == std::strerror(EPERM)) GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_EQ(volume.error(), "");
    // With space left, the caller's error comes back unchanged.
    EXPECT_EQ(disk_full_or(dir / "disque", "erreur"), "erreur");
    qro::test::fill_volume(dir / "disque", 0);
    EXPECT_EQ(disk_full_or(dir / "disque", "erreur"), "disque plein : " + (dir / "disque").string());
    EXPECT_EQ(disk_full_or(dir / "disque" / "pas" / "encore", "erreur"),
              "disque plein : " + (dir / "disque" / "pas" / "encore").string())
        << "a folder not made yet is on the volume of the nearest one above";
    // A folder beside the mount lies on the parent volume, which is not full, so the error is
    // kept.
    EXPECT_EQ(disk_full_or(dir / "ailleurs", "erreur"), "erreur");

    // Space left, but no file can be made any more.
    qro::test::TmpfsMount entries(dir / "entrees", 1u << 20, 64);
    ASSERT_EQ(entries.error(), "");
    EXPECT_EQ(disk_full_or(dir / "entrees", "erreur"), "erreur");
    // With no file entry left, the message is not the one for space and says that no file entry is
    // free.
    qro::test::use_up_file_entries(dir / "entrees");
    EXPECT_EQ(disk_full_or(dir / "entrees", "erreur"),
              "disque plein (plus aucune entrée de fichier libre) : " + (dir / "entrees").string());
}
#endif

TEST(PortableFileNames, WhatWindowsCannotHoldIsRefusedEverywhere) {
    // Reserved device names only count when they are the whole base name. So "COM10", "LPT",
    // "CONSOLE.lua" and "nul-x.txt" pass, while "CON", "con.lua" and "NUL.tar.gz" fail.
    for (const char* name :
         {"Core.lua", "été.txt", ".hidden", "a..b", "Libs", "COM10", "LPT", "CONSOLE.lua", "nul-x.txt", "a b", "…"})
        EXPECT_TRUE(is_portable_file_name(name)) << name;
    // Refused in any letter case: reserved names, also with a space before the extension, a
    // superscript digit or a "$" device name; a trailing dot or space; reserved punctuation; NUL
    // bytes and control characters.
    for (const std::string& name : std::vector<std::string>{"",           ".",
                                                            "..",         "CON",
                                                            "con.lua",    "Nul",
                                                            "NUL.tar.gz", "aux .txt",
                                                            "COM1",       "com9.lua",
                                                            "LPT3",       "COM\u00b9",
                                                            "conin$",     "CONOUT$.x",
                                                            "fin.",       "fin ",
                                                            "a<b",        "a>b",
                                                            "a\"b",       "a|b",
                                                            "a?b",        "a*b",
                                                            "a:b",        "a/b",
                                                            "a\\b",       std::string("a\0b", 3),
                                                            "a\tb",       "a\x1f"})
        EXPECT_FALSE(is_portable_file_name(name)) << name;
    // The entry name is quoted and its newline is written as \n, so the message stays on one line.
    EXPECT_EQ(refused_entry_text("Alpha/CON\n.lua"), "nom d'entrée refusé dans l'archive : \"Alpha/CON\\n.lua\"");
}

// The extraction view links the player's read-only files (a client copied from a
// disc): its removal takes read-only files and folders too, on Windows as well,
// and a link's file keeps its read-only state through its other names.
TEST(RemoveTree, ReadOnlyFilesGoAndTheirOtherLinksStayReadOnly) {
    ScratchDir dir;
    write_file(dir / "client/WoW.exe", "le jeu");
    write_file(dir / "vue/Data/frFR/propre.txt", "un fichier de la vue seulement");
    // The hard link makes vue/WoW.exe and client/WoW.exe one file. Removing the view must delete
    // that name while the client's name keeps the content and stays read-only.
    fs::create_hard_link(dir / "client/WoW.exe", dir / "vue/WoW.exe");
    const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const char* file : {"client/WoW.exe", "vue/Data/frFR/propre.txt"})
        fs::permissions(dir / file, no_write, fs::perm_options::remove);
    remove_tree(dir / "vue");
    EXPECT_FALSE(fs::exists(dir / "vue"));
    EXPECT_EQ(read_file(dir / "client/WoW.exe"), "le jeu");
    EXPECT_EQ(qro::platform::is_readonly(dir / "client/WoW.exe"), true);
    // platform::remove_tree treats an absent path as already removed.
    EXPECT_TRUE(qro::platform::remove_tree(dir / "absent"));
    // A single read-only file is removed too, which leaves client empty.
    ASSERT_TRUE(qro::platform::remove_tree(dir / "client/WoW.exe"));
    EXPECT_EQ(qro::test::folder_entries(dir / "client"), std::vector<std::string>{});
}

TEST(FormatSize, Table) {
    // Below 1 Mio sizes show in whole Ko rounded down (1048575 is 1023.999 Ko, shown "1023 Ko").
    // Below 1 Gio they show in Mo with one decimal: 1310720 is exactly 1.25 Mio and shows "1.2
    // Mo", and 1073741823 rounds to "1024.0 Mo" without changing unit. From 1 Gio they show with
    // two decimals.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 Ko"},
        {1023, "0 Ko"},
        {1048575, "1023 Ko"},
        {1048576, "1.0 Mo"},
        {1310720, "1.2 Mo"},
        {1363149, "1.3 Mo"},
        {1073741823, "1024.0 Mo"},
        {1073741824, "1.00 Go"},
        {5368709120, "5.00 Go"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(format_size(n), text) << n;
}

TEST(HashFile, AgreesWithSha256sum) {
    ScratchDir dir;
    write_file(dir / "empty", "");
    std::string big;
    // The comma-separated numbers grow the text past 5 Mio plus 123 bytes, so the input is not a
    // round number of mebibytes.
    for (std::uint64_t i = 0; big.size() < 5 * 1048576 + 123; ++i) big += std::to_string(i * 7919) + ",";
    write_file(dir / "big", big);
    for (const char* name : {"empty", "big"}) {
        auto h = hash_file_sha256(dir / name);
        ASSERT_TRUE(h) << h.error();
#ifdef _WIN32
        // The digest sha256sum gives for the same bytes on Linux.
        const std::string expected = std::string(name) == "empty"
                                         ? "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
                                         : "50c355e1a7c76c38b4d94222a94d7e5211d229084a0ba27a973bebbcec77c909";
#else
        // sha256sum prints the digest first, so its first 64 characters are the hex digest to
        // compare.
        auto expected = qro::test::shell_output("sha256sum '" + (dir / name).string() + "'").substr(0, 64);
#endif
        EXPECT_EQ(*h, expected) << name;
    }
    // The empty file's digest is also checked against a fixed literal on every platform, without
    // the shell tool.
    EXPECT_EQ(*hash_file_sha256(dir / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(HashFile, Failures) {
    ScratchDir dir;
    auto missing = hash_file_sha256(dir / "absent");
    ASSERT_FALSE(missing);
    // A missing file gives its path, " : " and the platform's text for a missing file.
    EXPECT_EQ(missing.error(), (dir / "absent").string() + " : " + qro::test::missing_file_text());
    auto folder = hash_file_sha256(dir.path());
    ASSERT_FALSE(folder);
    // For a folder only the reason is checked, not the whole message.
    EXPECT_NE(folder.error().find("C'est un dossier"), std::string::npos);
}

TEST(Listings, CountsAndScripts) {
    ScratchDir dir;
    // ".sql" has no stem, "b.SQL" differs in case, and "c.sql.bak" ends in another extension.
    for (const char* f : {"a.sql", "b.SQL", "c.sql.bak", ".sql", "d.txt"}) write_file(dir / f, "x");
    fs::create_directories(dir / "sub1");
    fs::create_directories(dir / "sub2.sql");
#ifdef _WIN32  // MinGW's library makes no links
    const std::size_t files = 5;
#else
    fs::create_symlink(dir / "d.txt", dir / "link");
    const std::size_t files = 6;
#endif
    // The symlink is counted as a file and the two folders are not. A missing folder counts zero
    // rather than failing.
    EXPECT_EQ(count_files_in_dir(dir.path()), files) << "five files and a link to one";
    EXPECT_EQ(count_files_in_dir(dir / "absent"), 0u);

    auto scripts = list_sql_scripts(dir.path());
    std::vector<std::string> names;
    for (auto& p : scripts) names.push_back(p.filename().string());
    std::sort(names.begin(), names.end());
    // Only "a.sql" and the folder "sub2.sql" match. A folder is listed too when its name fits.
    EXPECT_EQ(names, (std::vector<std::string>{"a.sql", "sub2.sql"})) << "the rule looks at the name only";

    // list_regular_files gives the same count as count_files_in_dir, the link included.
    EXPECT_EQ(list_regular_files(dir.path()).size(), files);
    EXPECT_TRUE(list_regular_files(dir / "absent").empty());
}

// The walk's rules, which the tree copy and the MPQ build both follow: the
// files met, or the error that ends the walk ("{root} : …" when it names the
// root). The visitor leaves out folders named "omis" and fails on a file "stop".
TEST(WalkTree, Rules) {
    // make builds the case from the root and from a folder outside it. files holds the relative
    // paths met, and error the expected start of the error, where "{root}" stands for the root's
    // text.
    struct Case {
        const char* label;
        std::function<void(const fs::path& root, const fs::path& outside)> make;
        std::vector<std::string> files;
        std::string error = "";
    };
    const auto file = [](const fs::path& p) { write_file(p, "x"); };
    const Case cases[] = {
        {"a plain tree", [&](auto& r, auto&) { file(r / "a.txt"), file(r / "sous/b.txt"); }, {"a.txt", "sous/b.txt"}},
        {"a folder left out, a file of its name kept",
         [&](auto& r, auto&) { file(r / "omis/a.txt"), file(r / "sous/omis"); },
         {"sous/omis"}},
        {"the file's error ends the walk", [&](auto& r, auto&) { file(r / "stop"); }, {}, "arrêt"},
        {"a file where the folder is expected", [&](auto& r, auto&) { file(r); }, {}, "{root} : "},
        {"no folder", [](auto&, auto&) {}, {}, "{root} : "},
#ifndef _WIN32  // MinGW's library makes no links, and Windows has no special files in folders
        {"a link loop",
         [&](auto& r, auto&) { file(r / "a/f.txt"), fs::create_directory_symlink(r, r / "a/boucle"); },
         {"a/f.txt"}},
        {"a link to a folder outside, followed, and a loop through it",
         [&](auto& r, auto& o) {
             // The link from the root leads outside, and "retour" leads back into the root. The
             // walk meets b.txt once, through "lien", and does not go round the loop.
             file(o / "b.txt"), fs::create_directories(r), fs::create_directory_symlink(o, r / "lien"),
                 fs::create_directory_symlink(r, o / "retour");
         },
         {"lien/b.txt"}},
        {"a pipe, skipped unopened",
         [&](auto& r, auto&) { file(r / "a.txt"), qro::test::make_fifo(r / "sous/tuyau"); },
         {"a.txt"}},
        {"a link to nothing, given as a file",
         [&](auto& r, auto& o) { fs::create_directories(r), fs::create_symlink(o / "rien", r / "perdu"); },
         {"perdu"}},
#endif
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        const fs::path root = dir / "racine";
        c.make(root, dir / "ailleurs");
        std::vector<std::string> met;
        qro::Result<void> walked;
        const auto walk = [&] {
            // enter returning false leaves the "omis" folders out. A file named "omis" is still
            // visited. The file callback's error ends the walk and becomes its result.
            walked = walk_tree(root, {.enter = [](const fs::path& p) { return p.filename() != "omis"; },
                                      .file = [&](const fs::path& p) -> qro::Result<void> {
                                          if (p.filename() == "stop") return std::unexpected(std::string("arrêt"));
                                          // Paths are kept relative in generic form, so the
                                          // expected lists use "/" on every platform.
                                          met.push_back(p.lexically_relative(root).generic_string());
                                          return {};
                                      }});
        };
#ifndef _WIN32
        // Only the FIFO case runs under ends_without_blocking, since opening that file would wait
        // for a writer.
        if (fs::exists(root / "sous/tuyau"))
            EXPECT_TRUE(qro::test::ends_without_blocking(root / "sous/tuyau", walk)) << c.label;
        else
#endif
            walk();
        // The walk's order is the system's, so the names are sorted before comparing.
        std::sort(met.begin(), met.end());
        EXPECT_EQ(met, c.files) << c.label;
        if (c.error.empty()) {
            EXPECT_TRUE(walked) << c.label << ": " << walked.error();
            continue;
        }
        ASSERT_FALSE(walked) << c.label;
        std::string expected = c.error;
        // "{root}" is six characters and is replaced by path_text(root), the same text the walk's
        // error uses.
        if (expected.starts_with("{root}")) expected.replace(0, 6, qro::platform::path_text(root));
        EXPECT_TRUE(walked.error().starts_with(expected)) << c.label << ": " << walked.error();
    }
}

class CopyTree : public ::testing::Test {
protected:
    ScratchDir dir;
    fs::path src = dir / "cd";
    fs::path dst = dir / "install";
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // Each progress call is recorded as a (done, total) pair, so the tests can check both the
    // count and the total.
    CopyProgress progress = [this](std::uint64_t d, std::uint64_t t) { calls.emplace_back(d, t); };
    // Only folders with these names directly under the source are skipped.
    const std::vector<std::string> skip = {"UserData", "Logs", "target"};
};

TEST_F(CopyTree, SkipsTopLevelFoldersOnlyAndMakesFilesWritable) {
    write_file(src / "UserData" / "settings.json", "{}");
    write_file(src / "Logs" / "launcher.log", "x");
    write_file(src / "target" / "debug.bin", "x");
    write_file(src / "Server" / "Logs" / "keep.txt", "keep");
    write_file(src / "Server" / "mangosd.exe", "exe");
    write_file(src / "Logs.txt", "file with a skipped name");
    fs::create_directories(src / "Empty" / "Deeper");
    // The source executable becomes read-only, and its copy must come out writable.
    fs::permissions(src / "Server" / "mangosd.exe", fs::perms::owner_read);

    ASSERT_TRUE(copy_tree(src, dst, skip, progress));
    EXPECT_FALSE(fs::exists(dst / "UserData"));
    EXPECT_FALSE(fs::exists(dst / "Logs"));
    EXPECT_FALSE(fs::exists(dst / "target"));
    EXPECT_FALSE(fs::exists(dst / "Empty")) << "folders without files are not created";
    EXPECT_EQ(read_file(dst / "Server" / "Logs" / "keep.txt"), "keep");
    EXPECT_EQ(read_file(dst / "Logs.txt"), "file with a skipped name");
    EXPECT_EQ(qro::platform::is_readonly(dst / "Server" / "mangosd.exe"), false);
    // Three files are copied: Server/Logs/keep.txt, Server/mangosd.exe and Logs.txt. Each reports
    // a running count against a total of 3 that is known before the first copy.
    EXPECT_EQ(calls, (decltype(calls){{1, 3}, {2, 3}, {3, 3}}));
}

TEST_F(CopyTree, ReplacesExistingFilesAndKeepsOthers) {
    write_file(src / "a.txt", "new");
    write_file(dst / "a.txt", "old and longer");
    write_file(dst / "mine.txt", "mine");
    ASSERT_TRUE(copy_tree(src, dst, skip, progress));
    EXPECT_EQ(read_file(dst / "a.txt"), "new");
    // The shorter new content fully replaces the longer old file. A file missing from the source
    // stays.
    EXPECT_EQ(read_file(dst / "mine.txt"), "mine");
}

TEST_F(CopyTree, FailureNamesTheFileAndKeepsEarlierCopies) {
    write_file(src / "f1.txt", "1");
    write_file(src / "f2.txt", "2");
    write_file(src / "f3.txt", "3");
    // The walk order is the system's: find the second file and block its target.
    std::vector<fs::path> order;
    // collect_tree_files gives the relative paths in walk order, and the test takes that order to
    // be the one copy_tree follows.
    ASSERT_TRUE(collect_tree_files(src, src, skip, order));
    ASSERT_EQ(order.size(), 3u);
    // A folder in place of the second file's target makes its copy fail.
    fs::create_directories(dst / order[1]);

    auto r = copy_tree(src, dst, skip, progress);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), order[1].string() + " : C'est un dossier");
    EXPECT_EQ(read_file(dst / order[0]), read_file(src / order[0]));
    EXPECT_FALSE(fs::exists(dst / order[2]));
    // Only the first file was reported. The copy stops at the second, so the third is never made.
    EXPECT_EQ(calls, (decltype(calls){{1, 3}}));
}

TEST_F(CopyTree, DestinationFolderThatIsAFile) {
    write_file(src / "Server" / "a.txt", "a");
    write_file(dst / "Server", "a file where a folder goes");
    auto r = copy_tree(src, dst, skip, progress);
    ASSERT_FALSE(r);
    // The error starts with the destination path that is a file, followed by " : ".
    EXPECT_EQ(r.error().rfind((dst / "Server").string() + " : ", 0), 0u) << r.error();
}

TEST_F(CopyTree, NothingToCopy) {
    fs::create_directories(src / "a" / "b");
    // A tree of empty folders copies nothing: no progress call and no folders created.
    ASSERT_TRUE(copy_tree(src, dst, skip, progress));
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(fs::exists(dst / "a"));

    auto r = copy_tree(dir / "absent", dst, skip, progress);
    ASSERT_FALSE(r);
    // A missing source names itself with the missing-file reason.
    EXPECT_EQ(r.error(), (dir / "absent").string() + " : Fichier ou dossier introuvable");
}

// A name that no text names exactly (an unpaired surrogate on Windows): messages
// show it with U+FFFD and never fail.
TEST_F(CopyTree, ErrorsShowANameWithoutTextWithoutFailing) {
    const fs::path odd = qro::test::name_without_text("caf", ".txt");
    const char sep = static_cast<char>(fs::path::preferred_separator);
    // The expected text is the folder's text, a separator, then "caf", U+FFFD and ".txt".
    const std::string shown = qro::platform::path_text(dir.path()) + sep + "caf\uFFFD.txt";
    auto missing = copy_tree(dir / odd, dst, skip, progress);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), shown + " : Fichier ou dossier introuvable");
    auto hashed = hash_file_sha256(dir / odd / "f");
    ASSERT_FALSE(hashed);
    // Hashing under the missing folder reports the same replaced name with the missing-folder
    // reason.
    EXPECT_EQ(hashed.error(), shown + sep + "f : " + qro::test::missing_folder_text());
}

// Such a name on the disk is copied as it is.
TEST_F(CopyTree, NamesWithoutTextAreCopiedAsTheyAre) {
    const fs::path odd = qro::test::name_without_text("caf", ".txt");
    write_file(src / "a.txt", "a");
    // Failing to write such a name is only accepted under wine.
    if (!qro::test::write_file_named(src / "Server" / odd, "odd")) {
        ASSERT_TRUE(qro::test::under_wine());
        GTEST_SKIP() << "wine has no file names with an unpaired surrogate";
    }
    ASSERT_TRUE(copy_tree(src, dst, skip, progress));
    EXPECT_EQ(read_file(dst / "Server" / odd), "odd");
    // The copied file keeps its exact name, which folder_entries lists with U+FFFD.
    EXPECT_EQ(qro::test::folder_entries(dst / "Server"), (std::vector<std::string>{"caf\uFFFD.txt"}));

    fs::remove(dst / "Server" / odd);
    fs::create_directories(dst / "Server" / odd);  // a folder in the file's place
    auto blocked = copy_tree(src, dst, skip, progress);
    ASSERT_FALSE(blocked);
    // The error names the file relative to the tree, shown with U+FFFD.
    EXPECT_EQ(blocked.error(), qro::platform::path_text(fs::path("Server") / odd) + " : C'est un dossier");
}

// Directory links and special files inside folders: MinGW's library makes no
// links, and Windows has no special files in folders.
#ifndef _WIN32
TEST_F(CopyTree, EndsOnADirectoryLinkLoopAndFollowsOtherLinks) {
    write_file(src / "Server" / "a.txt", "a");
    write_file(dir / "elsewhere" / "b.txt", "b");
    fs::create_directory_symlink(src, src / "Server" / "loop");
    fs::create_directory_symlink(dir / "elsewhere", src / "linked");
    // The loop back to the source is not copied. The linked outside folder is copied as real
    // files, which gives two files and two progress calls.
    ASSERT_TRUE(copy_tree(src, dst, skip, progress));
    EXPECT_EQ(read_file(dst / "Server" / "a.txt"), "a");
    EXPECT_EQ(read_file(dst / "linked" / "b.txt"), "b");
    EXPECT_FALSE(fs::exists(dst / "Server" / "loop"));
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(CopyTree, SkipsSpecialFilesWithoutBlocking) {
    write_file(src / "a.txt", "a");
    qro::test::make_fifo(src / "Server" / "pipe");
    std::expected<void, std::string> copied;
    EXPECT_TRUE(qro::test::ends_without_blocking(src / "Server" / "pipe",
                                                 [&] { copied = copy_tree(src, dst, skip, progress); }));
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(read_file(dst / "a.txt"), "a");
    // symlink_status checks for any entry at all, so neither a pipe nor a link may appear at the
    // destination. The total of 1 leaves the pipe out.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "Server" / "pipe")));
    EXPECT_EQ(calls, (decltype(calls){{1, 1}}));
}

TEST_F(CopyTree, VisitsEachFolderOnce) {
    constexpr int kLevels = 12;
    qro::test::make_link_ladder(dir / "ladder", kLevels);
    fs::create_directories(src);
    fs::create_directory_symlink(dir / "ladder" / "0", src / "top");
    ASSERT_TRUE(copy_tree(src, dst, skip, progress));
    // Exactly kLevels + 1 = 13 progress calls are expected. A folder entered again through another
    // link would add more.
    EXPECT_EQ(calls.size(), std::size_t{kLevels + 1});
}
#endif
