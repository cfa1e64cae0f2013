/*
 * Exercises the file helpers and FileLock inside a scratch folder: replacing copies and writes,
 * which kinds of entries may be opened, linked, told apart or removed, and PendingFile's commit or
 * drop. It also covers the removal of temporary files left by ended processes, flushing, volume
 * roots and a lock seen from two processes. Most failures are checked by their exact message text,
 * so each expected string matters as written. Several cases pass a fifo to ends_without_blocking,
 * because opening a fifo waits for the other end and a wrong open would hang the test.
 */
#include "platform/files.h"

#include <filesystem>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/process.h"
#include "support/fifo.h"
#include "support/interruption.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::platform;
using qro::test::folder_entries;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

// A copy is written, renamed and removed by the launcher: it never takes the
// source's read-only state.
TEST(Files, CopyReplacesTheTargetAndIsNeverReadOnly) {
    ScratchDir dir;
    write_file(dir / "src.bin", std::string("a\0b", 3));
    // The source is readable by owner and group only; the check below shows the copy gains owner
    // write but not group write.
    fs::permissions(dir / "src.bin", fs::perms::owner_read | fs::perms::group_read);
    write_file(dir / "dst.bin", "an older and longer content");
    ASSERT_TRUE(copy_file_replacing(dir / "src.bin", dir / "dst.bin"));
    EXPECT_EQ(read_file(dir / "dst.bin"), std::string("a\0b", 3));
    EXPECT_EQ(fs::status(dir / "dst.bin").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Dropping back to owner read only makes is_readonly true; clear_readonly then restores
    // writability.
    fs::permissions(dir / "dst.bin", fs::perms::owner_read);
    EXPECT_EQ(is_readonly(dir / "dst.bin"), true);
    ASSERT_TRUE(clear_readonly(dir / "dst.bin"));
    EXPECT_EQ(is_readonly(dir / "dst.bin"), false);

    auto missing = copy_file_replacing(dir / "absent", dir / "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Fichier ou dossier introuvable");
    EXPECT_FALSE(copy_file_replacing(dir.path(), dir / "x")) << "a folder is not copied as a file";
}

TEST(Files, OnlyRegularFilesOpenForReading) {
    ScratchDir dir;
    write_file(dir / "f.bin", "0123456789");
    fs::create_symlink(dir / "f.bin", dir / "link");
    // The path is a symbolic link; opening follows it to the regular file, so only the final
    // target's kind matters.
    auto file = ReadOnlyFile::open(dir / "link");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->size(), 10u);
    char buffer[8] = {};
    // From offset 6 in a 10-byte file only 4 bytes remain, so read_at returns 4, not the 8 asked
    // for.
    EXPECT_EQ(file->read_at(6, buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string_view(buffer, 4), "6789");
    EXPECT_EQ(file->read(buffer, 3), 3u) << "reading at an offset leaves the position alone";
    EXPECT_EQ(std::string_view(buffer, 3), "012");

    qro::test::make_fifo(dir / "pipe");
    const std::pair<fs::path, std::string> refused[] = {
        {dir.path(), "C'est un dossier"},
        {dir / "pipe", "Argument invalide"},
        {"/dev/zero", "Argument invalide"},
        {dir / "absent", "Fichier ou dossier introuvable"},
    };
    for (const auto& [path, text] : refused) {
        // Starts as an empty error, so the checks below pass only if open itself reported the
        // expected text.
        std::expected<ReadOnlyFile, std::string> opened = std::unexpected(std::string());
        // /dev/zero is a character device and is refused like the fifo; each refused path must
        // fail in the same way for both open and copy.
        EXPECT_TRUE(qro::test::ends_without_blocking(dir / "pipe", [&] { opened = ReadOnlyFile::open(path); })) << path;
        ASSERT_FALSE(opened) << path;
        EXPECT_EQ(opened.error(), text) << path;
        std::expected<void, std::string> copied;
        EXPECT_TRUE(
            qro::test::ends_without_blocking(dir / "pipe", [&] { copied = copy_file_replacing(path, dir / "copy"); }));
        ASSERT_FALSE(copied) << path;
        EXPECT_EQ(copied.error(), text) << path;
    }
    // No refused source left a partial copy behind.
    EXPECT_FALSE(fs::exists(dir / "copy"));
}

// The single-entry calls: a folder made once, a second name for a file, what
// stands at a path without following links, and a removal that tells whether
// anything was there.
TEST(Files, SingleEntriesAreMadeToldApartAndRemoved) {
    ScratchDir dir;
    // create_folder answers true when it made the folder and false when something already stands
    // there.
    EXPECT_EQ(create_folder(dir / "dossier"), true);
    EXPECT_EQ(create_folder(dir / "dossier"), false);
    write_file(dir / "fichier", "contenu");
    EXPECT_EQ(create_folder(dir / "fichier"), false) << "what is there is left as it is";
    // A missing parent is an error, not false: no parent folders are created.
    EXPECT_FALSE(create_folder(dir / "absent" / "dossier"));

    ASSERT_TRUE(qro::platform::create_hard_link(dir / "fichier", dir / "lien"));
    // Equal file ids show both names are one file.
    EXPECT_EQ(file_id(dir / "lien"), file_id(dir / "fichier"));
    // A name that already exists is not replaced by a new link.
    EXPECT_EQ(qro::platform::create_hard_link(dir / "fichier", dir / "lien"),
              std::unexpected(std::string("Le fichier existe déjà")));
    fs::create_symlink(dir / "dossier", dir / "raccourci");
    qro::test::make_fifo(dir / "tube");

    // entry_kind does not follow links, so raccourci reports Link even though it points at a
    // folder; a missing path gives nullopt rather than an error.
    const std::pair<const char*, std::optional<EntryKind>> kinds[] = {
        {"dossier", EntryKind::Folder}, {"fichier", EntryKind::File}, {"raccourci", EntryKind::Link},
        {"tube", EntryKind::Other},     {"absent", std::nullopt},
    };
    for (const auto& [name, kind] : kinds) EXPECT_EQ(entry_kind(dir / name), kind) << name;

    write_file(dir / "dossier" / "dedans", "");
    // remove_file does not empty a folder first, so a folder with contents makes it fail.
    EXPECT_FALSE(remove_file(dir / "dossier")) << "a folder with something in it stays";
    // Order matters: dossier/dedans goes before dossier so the folder is empty when removed;
    // removing the hard link lien leaves fichier's content intact.
    for (const char* name : {"raccourci", "lien", "dossier/dedans", "dossier"})
        EXPECT_EQ(remove_file(dir / name), true) << name;
    // A second removal of something already gone answers false rather than failing.
    EXPECT_EQ(remove_file(dir / "dossier"), false);
    EXPECT_EQ(read_file(dir / "fichier"), "contenu");
}

TEST(Files, FileIdFollowsLinks) {
    ScratchDir dir;
    fs::create_directories(dir / "a");
    fs::create_directory_symlink(dir / "a", dir / "link");
    // file_id follows the directory link, so the link and its target share an id.
    EXPECT_EQ(file_id(dir / "a"), file_id(dir / "link"));
    EXPECT_NE(file_id(dir / "a"), file_id(dir.path()));
    // A missing path yields an error rather than an id.
    EXPECT_FALSE(file_id(dir / "absent"));
}

TEST(Files, ReplacingWriteIsWholeAndCanBeOwnerOnly) {
    ScratchDir dir;
    write_file(dir / "f.json", "old");
    // OwnerOnly sets mode 0600 whatever the replaced file allowed.
    ASSERT_TRUE(write_file_replacing(dir / "f.json", "new content", FileAccess::OwnerOnly));
    EXPECT_EQ(read_file(dir / "f.json"), "new content");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "f.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    // Counting every entry in the folder catches any temporary file left beside the target.
    for (auto& e : fs::directory_iterator(dir.path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1) << "no temporary file left";

    // A read-only file is replaced and stays read-only.
    fs::permissions(dir / "f.json", fs::perms::owner_read);
    // With no access argument, the replaced file's read-only state carries over to the new
    // content.
    ASSERT_TRUE(write_file_replacing(dir / "f.json", "newer"));
    EXPECT_EQ(read_file(dir / "f.json"), "newer");
    EXPECT_EQ(is_readonly(dir / "f.json"), true);
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"f.json"});

    fs::create_directories(dir / "folder.json");
    auto r = write_file_replacing(dir / "folder.json", "x");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "C'est un dossier");
}

TEST(Files, PendingFileTakesTheTargetsPlaceOnlyWhenCommitted) {
    ScratchDir dir;
    const fs::path target = dir / "realmlist.wtf";
    write_file(target, "ancien");
    {
        auto pending = PendingFile::create(target);
        ASSERT_TRUE(pending) << pending.error();
        // The pending file lives in the target's own folder.
        EXPECT_EQ(pending->path().parent_path(), dir.path());
        write_file(pending->path(), "à moitié");
    }
    // Dropping the PendingFile without commit removes its file and leaves the target's content
    // untouched.
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"realmlist.wtf"}) << "dropped uncommitted";
    EXPECT_EQ(read_file(target), "ancien");

    auto pending = PendingFile::create(target);
    ASSERT_TRUE(pending);
    write_file(pending->path(), "nouveau");
    ASSERT_TRUE(pending->commit());
    EXPECT_EQ(read_file(target), "nouveau");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"realmlist.wtf"});

    fs::create_directories(dir / "dossier");
    // create succeeds even though the target is a folder; the refusal comes only at commit, and
    // the listing shows the pending file gone afterwards.
    auto blocked = PendingFile::create(dir / "dossier");
    ASSERT_TRUE(blocked);
    auto r = blocked->commit();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "C'est un dossier");
    EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"dossier", "realmlist.wtf"}));
}

// A process killed in the middle of a write leaves its temporary file; the next
// write in that folder removes it, and only what ended processes left.
TEST(Files, LeftoversOfEndedProcessesGoAtTheNextWriteBesideThem) {
    ScratchDir dir;
    write_file(dir / "settings.json", "bon");
    // The child writes half a JSON value into its pending file, then dies by SIGKILL before any
    // destructor can remove the file.
    const int ended = qro::test::run_in_child([&] {
        auto pending = PendingFile::create(dir / "settings.json");
        if (!pending) return 1;
        write_file(pending->path(), "{\"client_dir\": \"C:/Jeu");
        std::raise(SIGKILL);
        return 2;
    });
    // run_in_child reports a signal death as the negative signal number.
    ASSERT_EQ(ended, -SIGKILL);
    // settings.json plus the pending file the killed child left.
    ASSERT_EQ(folder_entries(dir.path()).size(), 2u) << "the killed write left its file";

    // A tag of a process that has ended, used to build leftover names the cleanup must recognise.
    const std::string dead = qro::test::ended_process_tag();
    const std::vector<std::string> kept{
        ".db-credentials.json.tmp-" + work_item_tag(),  // this process's own, in use
        ".tmp-20250307-090501",                         // a backup work folder: not this kind of item
        "notes.tmp-" + dead,                            // not a name of ours
        ".x.tmp-" + dead + "0",                         // not a tag
    };
    for (const auto& name : kept) write_file(dir / name, "x");
    // A leftover of another target (.my.ini) goes too: the cleanup is not limited to the file
    // being written.
    write_file(dir / (".my.ini.tmp-" + dead), "a leftover of another file");
    fs::create_directories(dir / (".Config.wtf.tmp-" + dead) / "inside");

    ASSERT_TRUE(write_file_replacing(dir / "settings.json", "nouveau"));
    std::vector<std::string> expected = kept;
    expected.push_back("settings.json");
    std::sort(expected.begin(), expected.end());
    // The expected list is sorted because folder_entries is compared as a sorted list; the killed
    // child's file and both leftovers are gone.
    EXPECT_EQ(folder_entries(dir.path()), expected);
    EXPECT_EQ(read_file(dir / "settings.json"), "nouveau");
}

// What is made whole before a rename is written through first: files and
// folders, never through a link, never waiting on a special file.
TEST(Files, FlushToDiskTakesFilesAndFoldersOnly) {
    ScratchDir dir;
    write_file(dir / "a" / "f.bin", "x");
    EXPECT_TRUE(flush_to_disk(dir / "a" / "f.bin"));
    // A folder is flushed as well as a file.
    EXPECT_TRUE(flush_to_disk(dir / "a"));
    auto missing = flush_to_disk(dir / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Fichier ou dossier introuvable");
    fs::create_directory_symlink(dir / "a", dir / "lien");
    // A link to a folder is refused rather than followed.
    EXPECT_FALSE(flush_to_disk(dir / "lien"));
    qro::test::make_fifo(dir / "tuyau");
    // Only the absence of a hang is checked here, not the result.
    EXPECT_TRUE(qro::test::ends_without_blocking(dir / "tuyau", [&] { (void)flush_to_disk(dir / "tuyau"); }));
}

TEST(Files, VolumeRootIsTheMountPoint) {
    qro::test::ScratchDir dir;
    // stat -c %m prints the mount point holding the scratch folder, followed by a newline trimmed
    // below.
    std::string expected = qro::test::shell_output("stat -c %m '" + dir.path().string() + "'");
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(volume_root(dir.path()), std::filesystem::path(expected));
    // A folder that does not exist yet lies on the volume of its nearest existing parent.
    EXPECT_EQ(volume_root(dir / "pas/encore"), std::filesystem::path(expected));
    // /proc/self lies on the proc mount, so its root is /proc rather than /.
    EXPECT_EQ(volume_root("/proc/self"), std::filesystem::path("/proc"));
}

// One holder at a time; the lock goes with its holder however it ends, and a
// child the holder started keeps nothing of it.
TEST(Files, FileLockHasOneHolderAndEndsWithIt) {
    ScratchDir dir;
    const fs::path file = dir / ".verrou";
    auto first = FileLock::try_lock(file);
    // try_lock returns an expected around a testable lock: the outer part carries errors, the
    // inner one tells whether the lock was taken.
    ASSERT_TRUE(first && *first) << (first ? "held" : first.error());
    auto second = FileLock::try_lock(file);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second) << "held by the first";
    // reset releases first's lock, so the next attempt can take it.
    first->reset();
    auto again = FileLock::try_lock(file);
    ASSERT_TRUE(again && *again) << "free once released";
    again->reset();

    // Another process takes it and starts a child that outlives it, then is killed.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The forked holder takes the lock, spawns a sleep child and releases it so it keeps running,
    // then reports its pid, or -1 if either step failed, and waits to be killed.
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        auto lock = FileLock::try_lock(file);
        SpawnRequest sleeper;
        sleeper.program = "/bin/sleep";
        sleeper.args = {"60"};
        auto child = spawn(sleeper);
        const std::int64_t pid = lock && *lock && child ? child->id() : -1;
        if (child) child->release();
        (void)!::write(ready[1], &pid, sizeof pid);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    std::int64_t grandchild = -1;
    // Blocks until the holder writes; a short read means the holder ended before reporting.
    ASSERT_EQ(::read(ready[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
    ::close(ready[0]);
    ASSERT_GT(grandchild, 0) << "the holder could not take the lock";
    // A second process sees the lock as held, not only a second handle within one process.
    auto while_held = FileLock::try_lock(file);
    ASSERT_TRUE(while_held);
    EXPECT_FALSE(*while_held) << "held by the other process";
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    auto after = FileLock::try_lock(file);
    ASSERT_TRUE(after);
    // The sleeper was started while the lock was held and still runs, yet the lock is free, so it
    // did not keep the lock alive.
    EXPECT_TRUE(*after) << "released by the holder's end, though its child still runs";
    EXPECT_EQ(::kill(static_cast<pid_t>(grandchild), 0), 0) << "the child still runs";
    ::kill(static_cast<pid_t>(grandchild), SIGKILL);

    fs::create_directories(dir / "dossier");
    auto folder = FileLock::try_lock(dir / "dossier");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "C'est un dossier");
    // A missing folder is an error, not a lock.
    EXPECT_FALSE(FileLock::try_lock(dir / "absent" / ".verrou")) << "the folder is not created";
}
