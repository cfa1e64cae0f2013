#include "platform/files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "platform/win32/text.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::platform;
using qro::test::ScratchDir;

TEST(WindowsFiles, OnlyRegularFilesAreReadWithoutBlocking) {
    ScratchDir dir;
    qro::test::write_file(dir / "f.txt", "0123456789");
    auto file = ReadOnlyFile::open(dir / "f.txt");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->size(), 10u);
    char buf[4] = {};
    EXPECT_EQ(file->read(buf, 3), 3u);
    EXPECT_EQ(file->read_at(6, buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(file->read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "34") << "a read at an offset leaves the position";
    EXPECT_EQ(file->read_at(10, buf, 4), 0u);

    const std::wstring pipe_name = L"\\\\.\\pipe\\qro-files-" + std::to_wstring(::GetCurrentProcessId());
    HANDLE server = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 0, 0, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const fs::path& special : {fs::path(pipe_name), fs::path("NUL"), fs::path("CON")}) {
        auto r = ReadOnlyFile::open(special);
        ASSERT_FALSE(r) << special.string();
        if (special == "NUL") {
            EXPECT_EQ(r.error(), "Argument invalide");
        }
        auto copied = copy_file_replacing(special, dir / "copie");
        EXPECT_FALSE(copied) << special.string();
    }
    ::CloseHandle(server);
    auto folder = ReadOnlyFile::open(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "C'est un dossier");
}

TEST(WindowsFiles, ReadOnlyAttributeAndCopies) {
    ScratchDir dir;
    qro::test::write_file(dir / "source.txt", "contenu");
    ASSERT_TRUE(::SetFileAttributesW((dir / "source.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(is_readonly(dir / "source.txt"), true);
    EXPECT_EQ(is_readonly(dir / "absent"), std::nullopt);

    // A copy never takes the read-only attribute: the launcher writes, flushes,
    // renames and removes its copies.
    ASSERT_TRUE(copy_file_replacing(dir / "source.txt", dir / "copie.txt"));
    EXPECT_EQ(is_readonly(dir / "copie.txt"), false);
    ASSERT_TRUE(::SetFileAttributesW((dir / "copie.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(clear_readonly(dir / "copie.txt"));
    EXPECT_EQ(is_readonly(dir / "copie.txt"), false);
    EXPECT_TRUE(clear_readonly(dir / "copie.txt")) << "already writable";
    EXPECT_TRUE(copy_file_replacing(dir / "source.txt", dir / "copie.txt"));
    EXPECT_EQ(qro::test::read_file(dir / "copie.txt"), "contenu");
    EXPECT_FALSE(clear_readonly(dir / "absent"));

    // A pending copy of a read-only file is flushed and takes its place; a
    // read-only target is replaced and keeps its attribute.
    {
        auto pending = PendingFile::create(dir / "copie.orig");
        ASSERT_TRUE(pending) << pending.error();
        ASSERT_TRUE(copy_file_replacing(dir / "source.txt", pending->path()));
        auto committed = pending->commit();
        ASSERT_TRUE(committed) << committed.error();
    }
    EXPECT_EQ(is_readonly(dir / "copie.orig"), false);
    ASSERT_TRUE(::SetFileAttributesW((dir / "copie.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    auto replaced = write_file_replacing(dir / "copie.txt", "nouveau");
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(qro::test::read_file(dir / "copie.txt"), "nouveau");
    EXPECT_EQ(is_readonly(dir / "copie.txt"), true);
    EXPECT_EQ(qro::test::folder_entries(dir.path()),
              (std::vector<std::string>{"copie.orig", "copie.txt", "source.txt"}));
    for (const char* name : {"source.txt", "copie.txt"}) (void)clear_readonly(dir / name);
}

// An antivirus or the indexer holds a file for a moment after it changes: the
// replace waits for it, briefly (one held for good is refused, as the test
// below shows).
TEST(WindowsFiles, AReplaceWaitsForAFileHeldForAMoment) {
    ScratchDir dir;
    const fs::path target = dir / "realmlist.wtf";
    qro::test::write_file(target, "ancien");
    HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::CloseHandle(held);
    });
    auto replaced = write_file_replacing(target, "nouveau");
    release.join();
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(qro::test::read_file(target), "nouveau");
    EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"realmlist.wtf"});
}

// A tree removal waits, as a replace does, for a file another program holds
// without letting it be deleted (a link of the extraction view the player's
// tool opened); past that wait it says what stayed, the rest gone.
TEST(WindowsFiles, ATreeRemovalWaitsForAFileHeldForAMoment) {
    for (const bool released : {true, false}) {
        SCOPED_TRACE(released ? "released after a moment" : "held throughout");
        ScratchDir dir;
        const fs::path view = dir / "QLOR-extract";
        qro::test::write_file(view / "WoW.exe", "MZ");
        qro::test::write_file(view / "Data" / "common.MPQ", "archive");
        HANDLE held = ::CreateFileW((view / "Data" / "common.MPQ").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(released ? 200 : 1500));
            ::CloseHandle(held);
        });
        const auto removed = remove_tree(view);
        const bool stayed = fs::exists(view / "Data" / "common.MPQ");
        release.join();
        if (released) {
            EXPECT_TRUE(removed) << removed.error();
            EXPECT_FALSE(fs::exists(view));
        } else {
            ASSERT_FALSE(removed);
            EXPECT_EQ(removed.error(), win32::error_text(ERROR_SHARING_VIOLATION));
            EXPECT_TRUE(stayed);
            EXPECT_FALSE(fs::exists(view / "WoW.exe"));
        }
    }
}

TEST(WindowsFiles, IdentityAndVolume) {
    ScratchDir dir;
    qro::test::write_file(dir / "a.txt", "a");
    ASSERT_TRUE(::CreateHardLinkW((dir / "b.txt").c_str(), (dir / "a.txt").c_str(), nullptr));
    qro::test::write_file(dir / "c.txt", "a");
    EXPECT_EQ(file_id(dir / "a.txt"), file_id(dir / "b.txt"));
    EXPECT_NE(file_id(dir / "a.txt"), file_id(dir / "c.txt"));
    EXPECT_EQ(file_id(dir.path()), file_id(dir / "."));
    EXPECT_EQ(file_id(dir / "absent"), std::nullopt);

    const fs::path root = volume_root(dir.path());
    EXPECT_EQ(root, root.root_path()) << root.string();
    EXPECT_EQ(root.root_name(), dir.path().root_name());
    EXPECT_EQ(volume_root(dir / "pas" / "encore"), root);
}

TEST(WindowsFiles, PendingFilesReplaceWholeAndLeaveNothingBehind) {
    ScratchDir dir;
    const fs::path target = dir / fs::path(u8"réglages.json");
    ASSERT_TRUE(write_file_replacing(target, "premier"));
    ASSERT_TRUE(write_file_replacing(target, "second", FileAccess::OwnerOnly));
    EXPECT_EQ(qro::test::read_file(target), "second");
    EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"réglages.json"});

    {
        auto pending = PendingFile::create(target);
        ASSERT_TRUE(pending) << pending.error();
        EXPECT_EQ(pending->path().parent_path(), dir.path());
        EXPECT_TRUE(pending->path().filename().string().starts_with(".réglages.json.tmp-"));
    }
    EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"réglages.json"})
        << "an uncommitted file goes with its object";

    // What a process that has ended left is removed by the next write there.
    SpawnRequest quick;
    quick.program = QRO_WIN32_CHILD_PATH;
    quick.args = {"exit", "0"};
    auto ended = spawn(quick);
    ASSERT_TRUE(ended) << ended.error();
    const std::string tag = std::to_string(ended->id()) + "-0123456789ab";
    ASSERT_TRUE(ended->wait());
    ended->release();
    qro::test::write_file(dir / (".autre.tmp-" + tag), "reste");
    qro::test::write_file(dir / (".vivant.tmp-" + work_item_tag()), "le nôtre");
    EXPECT_TRUE(is_tag_of_ended_process(tag));
    EXPECT_FALSE(is_tag_of_ended_process(work_item_tag()));
    ASSERT_TRUE(write_file_replacing(target, "troisième"));
    const auto entries = qro::test::folder_entries(dir.path());
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), ".autre.tmp-" + tag), 0);
}

// A program that holds the target open without letting it be deleted (an editor,
// a virus scanner) stops the replacement: the old file stays whole, nothing is
// left beside it, and the next replacement goes through once it is closed.
TEST(WindowsFiles, AReplaceOverATargetHeldOpenLeavesItAsItWas) {
    ScratchDir dir;
    const fs::path target = dir / "settings.json";
    qro::test::write_file(target, "ancien");
    {
        win32::Handle held(::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid());
        auto r = write_file_replacing(target, "nouveau");
        ASSERT_FALSE(r);
        // Wine says access denied; Windows may say sharing violation.
        EXPECT_TRUE(r.error() == win32::error_text(ERROR_ACCESS_DENIED) ||
                    r.error() == win32::error_text(ERROR_SHARING_VIOLATION))
            << r.error();
        EXPECT_EQ(qro::test::read_file(target), "ancien");
        EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"settings.json"});
    }
    ASSERT_TRUE(write_file_replacing(target, "nouveau"));
    EXPECT_EQ(qro::test::read_file(target), "nouveau");
    EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(WindowsFiles, AReplaceKilledAtAnyPointLeavesTheOldOrTheNewFile) {
    ScratchDir dir;
    const fs::path target = dir / "settings.json";
    for (int round = 0; round < 4; ++round) {
        SpawnRequest writer;
        writer.program = QRO_WIN32_CHILD_PATH;
        writer.args = {"writer", target.string()};
        writer.std_out = StreamTarget::pipe();
        auto started = spawn(writer);
        ASSERT_TRUE(started) << started.error();
        // Killed after a few replaces, at a point that varies from round to round.
        int written = 0;
        char buf[256];
        while (written < 2 + round) {
            auto n = started->std_out().read(buf, sizeof buf);
            ASSERT_TRUE(n && *n > 0) << "the writer stopped";
            written += static_cast<int>(std::count(buf, buf + *n, '\n'));
        }
        ::Sleep(static_cast<DWORD>(round * 7));
        ASSERT_TRUE(started->kill());
        (void)started->wait();  // killed: only reaped
        const std::string content = qro::test::read_file(target);
        ASSERT_EQ(content.size(), std::size_t{4} << 20) << "round " << round;
        EXPECT_EQ(content.find_first_not_of(content[0]), std::string::npos) << "one whole version";
    }
    // The killed writers' leftovers go with the next write.
    ASSERT_TRUE(write_file_replacing(target, "fin"));
    EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"settings.json"});
}

// One holder at a time; the lock goes with its holder however it ends, and a
// child the holder started keeps nothing of it.
TEST(WindowsFiles, FlushToDiskTakesFilesAndFolders) {
    ScratchDir dir;
    qro::test::write_file(dir / "a" / "f.bin", "x");
    EXPECT_TRUE(flush_to_disk(dir / "a" / "f.bin"));
    EXPECT_TRUE(flush_to_disk(dir / "a"));
    EXPECT_FALSE(flush_to_disk(dir / "absent"));
}

TEST(WindowsFiles, FileLockHasOneHolderAndEndsWithIt) {
    ScratchDir dir;
    const fs::path file = dir / ".verrou";
    auto first = FileLock::try_lock(file);
    ASSERT_TRUE(first && *first) << (first ? "held" : first.error());
    auto second = FileLock::try_lock(file);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second) << "held by the first";
    first->reset();
    auto again = FileLock::try_lock(file);
    ASSERT_TRUE(again && *again) << "free once released";
    again->reset();

    SpawnRequest holder;
    holder.program = QRO_WIN32_CHILD_PATH;
    holder.args = {"lock", file.string()};
    holder.std_out = StreamTarget::pipe();
    auto started = spawn(holder);
    ASSERT_TRUE(started) << started.error();
    std::string line;
    char c = 0;
    while (c != '\n') {
        auto n = started->std_out().read(&c, 1);
        ASSERT_TRUE(n && *n == 1);
        line += c;
    }
    const std::int64_t grandchild = std::stoll(line);
    ASSERT_GT(grandchild, 0) << "the holder could not take the lock";
    auto while_held = FileLock::try_lock(file);
    ASSERT_TRUE(while_held) << while_held.error();
    EXPECT_FALSE(*while_held) << "held by the other process";
    ASSERT_TRUE(started->kill());
    (void)started->wait();  // killed: only reaped
    auto after = FileLock::try_lock(file);
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(*after) << "released by the holder's end, though its child still runs";
    if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(grandchild))) {
        EXPECT_EQ(::WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child still runs";
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, 5000);
        ::CloseHandle(h);
    } else {
        ADD_FAILURE() << "the child has ended";
    }

    fs::create_directories(dir / "dossier");
    auto folder = FileLock::try_lock(dir / "dossier");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "C'est un dossier");
}

// Where the system deletes at once (POSIX semantics on recent NTFS, and wine), a
// lock file deleted while held would let a second launcher make a new file of
// that name and lock that one: it cannot be deleted while held.
TEST(WindowsFiles, AHeldLockFileCannotBeDeleted) {
    ScratchDir dir;
    const fs::path file = dir / ".launcher-ouvert";
    auto held = FileLock::try_lock(file);
    ASSERT_TRUE(held && *held) << (held ? "held" : held.error());
    EXPECT_FALSE(::DeleteFileW(file.c_str()));
    EXPECT_TRUE(fs::exists(file));
    auto second = FileLock::try_lock(file);
    ASSERT_TRUE(second) << second.error();
    EXPECT_FALSE(*second) << "a second lock";
}

// Past MAX_PATH the system's calls refuse a plain path unless the machine enables
// long paths, which no installation can count on; the platform's calls then take
// the long form ("\\?\…"). Wine has no such limit, so it cannot show the refusal:
// this shows that the long form names the same files, from a relative path with
// "." and ".." and forward slashes, and that short paths go as they are.
TEST(WindowsFiles, PathsPastTheLimitNameTheSameFiles) {
    ScratchDir dir;
    EXPECT_EQ(win32::system_path(dir / "court.txt"), (dir / "court.txt").native());
    fs::path deep = dir.path();
    while (deep.native().size() < 300) deep /= "un-dossier-assez-long";
    const std::wstring long_form = win32::system_path(deep / "f.txt");
    EXPECT_TRUE(long_form.starts_with(L"\\\\?\\")) << path_text(long_form);
    EXPECT_EQ(long_form.find(L'/'), std::wstring::npos);

    ASSERT_TRUE(create_folders(deep / "a" / "b"));
    EXPECT_TRUE(create_folders(deep / "a"));
    EXPECT_TRUE(fs::is_directory(deep / "a" / "b"));
    // From the scratch folder, as a relative path with "." and "..".
    const fs::path here = fs::current_path();
    fs::current_path(dir.path());
    fs::path relative = fs::path(".") / deep.lexically_relative(dir.path());
    const fs::path winding = relative.generic_wstring() + L"/a/./b/../b/f.txt";
    const auto written = write_file_replacing(winding, "contenu");
    fs::current_path(here);
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(qro::test::read_file(deep / "a" / "b" / "f.txt"), "contenu");

    {
        auto opened = ReadOnlyFile::open(deep / "a" / "b" / "f.txt");
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(opened->size(), 7u);
    }
    ASSERT_TRUE(copy_file_replacing(deep / "a" / "b" / "f.txt", deep / "a" / "copie.txt"));
    ASSERT_TRUE(rename_path(deep / "a" / "copie.txt", deep / "a" / "g.txt"));
    EXPECT_EQ(qro::test::read_file(deep / "a" / "g.txt"), "contenu");
    EXPECT_EQ(is_readonly(deep / "a" / "g.txt"), false);
    qro::test::write_file(deep / "a" / "b" / "c.txt", "x");  // the standard library's call takes it under wine
    EXPECT_EQ(create_folders(deep / "a" / "b" / "c.txt" / "d"),
              std::unexpected(std::string("Ce n'est pas un dossier")));
    // Listed too, where std::filesystem's iterators find nothing.
    auto listed = read_folder(deep / "a");
    ASSERT_TRUE(listed) << listed.error();
    std::ranges::sort(*listed);
    EXPECT_EQ(*listed, (std::vector<fs::path>{deep / "a" / "b", deep / "a" / "g.txt"}));
    ASSERT_TRUE(create_folders(deep / "vide"));
    EXPECT_EQ(read_folder(deep / "vide"), std::vector<fs::path>{});
    const auto of_file = read_folder(deep / "a" / "g.txt");
    ASSERT_FALSE(of_file);
    EXPECT_EQ(of_file.error(), "Ce n'est pas un dossier");
    EXPECT_EQ(read_folder(deep / "absent").error(), "Fichier ou dossier introuvable");
    const auto removed = remove_tree(dir / "un-dossier-assez-long");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(dir / "un-dossier-assez-long"));
}

// The single-entry calls take the long form too: an AddOn's work folder and the
// extraction view's links may lie past the limit.
TEST(WindowsFiles, SingleEntriesPastTheLimit) {
    ScratchDir dir;
    fs::path deep = dir.path();
    while (deep.native().size() < 300) deep /= "un-dossier-assez-long";
    ASSERT_TRUE(create_folders(deep));
    EXPECT_EQ(create_folder(deep / "travail"), true);
    EXPECT_EQ(create_folder(deep / "travail"), false);
    qro::test::write_file(deep / "WoW.exe", "MZ");
    ASSERT_TRUE(qro::platform::create_hard_link(deep / "WoW.exe", deep / "travail" / "WoW.exe"));
    EXPECT_EQ(file_id(deep / "travail" / "WoW.exe"), file_id(deep / "WoW.exe"));
    EXPECT_EQ(entry_kind(deep / "travail"), EntryKind::Folder);
    EXPECT_EQ(entry_kind(deep / "travail" / "WoW.exe"), EntryKind::File);
    EXPECT_EQ(entry_kind(deep / "absent"), std::nullopt);
    EXPECT_EQ(remove_file(deep / "travail" / "WoW.exe"), true);
    EXPECT_EQ(remove_file(deep / "travail"), true);
    EXPECT_EQ(remove_file(deep / "travail"), false);
    EXPECT_EQ(qro::test::read_file(deep / "WoW.exe"), "MZ");
}
