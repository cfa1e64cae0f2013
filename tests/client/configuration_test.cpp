/*
 * Tests configure_client(folder, windowed, screen), which rewrites realmlist.wtf and merges six
 * managed settings into WTF/Config.wtf. Each test seeds a scratch folder, runs the call, and
 * compares whole files byte for byte. Managed lines replace their keys in place, missing ones are
 * appended in a fixed order, every line ends in CRLF, and a rerun changes nothing. The player's
 * first realm list is kept once as realmlist.wtf.orig. Failures are checked for their message
 * prefix and for what was or was not written before them.
 */
#include "client/configuration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#ifdef _WIN32
#include "platform/win32/text.h"
#endif
#include "support/fifo.h"
#include "support/interruption.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::client;
using qro::platform::ScreenSize;
using qro::test::read_file;
using qro::test::write_file;

namespace {

// Exact bytes realmlist.wtf holds after any successful run, whatever it held before.
const std::string kRealmlist = "set realmlist 127.0.0.1:3726\r\nset patchlist 127.0.0.1\r\n";

// Builds the six managed Config.wtf lines in the order they are appended to a file that lacks
// them; only the window flag and the resolution vary between runs.
std::string managed(std::string_view window, std::string_view resolution) {
    return "SET locale \"frFR\"\r\n"
           "SET realmList \"127.0.0.1:3726\"\r\n"
           "SET realmName \"Quillmere Orvane\"\r\n"
           "SET patchlist \"127.0.0.1\"\r\n"
           "SET gxWindow \"" +
           std::string(window) +
           "\"\r\n"
           "SET gxResolution \"" +
           std::string(resolution) + "\"\r\n";
}

}  // namespace

// An empty folder gets both files from nothing. Windowed on a 1920x1080 screen picks 1600x900, and
// with no earlier realm list there is nothing to keep as .orig.
TEST(ClientConfiguration, FreshClientGetsTheSixManagedLines) {
    qro::test::ScratchDir dir;
    ASSERT_TRUE(configure_client(dir.path(), true, ScreenSize{1920, 1080}));
    EXPECT_EQ(read_file(dir / "WTF/Config.wtf"), managed("1", "1600x900"));
    EXPECT_EQ(read_file(dir / "realmlist.wtf"), kRealmlist);
    EXPECT_FALSE(fs::exists(dir / "realmlist.wtf.orig"));
}

// Each case pairs an earlier gxResolution line (or none) with a screen and a window mode. Windowed
// on 1920x1080 drops to 1600x900 even though the old value fits. Fullscreen keeps a parseable old
// value. An unknown {0, 0} screen falls back to 800x600 unless an old value parses. A value that
// does not parse or overflows, such as "1920,1080" or "99999999999x10", gives way to the screen
// size.
TEST(ClientConfiguration, ResolutionChoice) {
    struct Case {
        const char* old_lines;
        ScreenSize screen;
        bool windowed;
        const char* expected;
    };
    const Case cases[] = {
        {"SET gxResolution \"1920x1080\"\n", {1920, 1080}, true, "1600x900"},
        {"SET gxResolution \"1920x1080\"\n", {1920, 1080}, false, "1920x1080"},
        {"", {0, 0}, false, "800x600"},
        {"", {0, 0}, true, "800x600"},
        {"", {2560, 1440}, false, "2560x1440"},
        {"", {1440, 900}, true, "1366x768"},
        {"SET gxResolution \"640x480\"\n", {0, 0}, false, "640x480"},
        {"SET gxResolution \"1920,1080\"\n", {1920, 1080}, false, "1920x1080"},
        {"SET gxResolution \"99999999999x10\"\n", {1024, 768}, false, "1024x768"},
        {"  SET gxResolution  \"\"1152x864\"\"  \n", {1920, 1080}, false, "1152x864"},
        {"SET gxResolution 1280x720\n", {1920, 1080}, false, "1280x720"},
        // The first line that parses gives the old value.
        {"SET gxResolution \"big\"\nSET gxResolution \"1280x800\"\n", {1920, 1080}, false, "1280x800"},
    };
    for (const auto& c : cases) {
        qro::test::ScratchDir dir;
        // An empty old_lines leaves Config.wtf missing, so that case runs as a fresh client.
        if (*c.old_lines) write_file(dir / "WTF/Config.wtf", c.old_lines);
        ASSERT_TRUE(configure_client(dir.path(), c.windowed, c.screen));
        const std::string text = read_file(dir / "WTF/Config.wtf");
        const std::string line = std::string("SET gxResolution \"") + c.expected + "\"\r\n";
        // If the line is absent, the message shows the input lines and the whole output.
        EXPECT_NE(text.find(line), std::string::npos) << c.old_lines << " -> " << text;
        // Every resolution line is the managed one.
        EXPECT_EQ(text.find("gxResolution"), text.find(line) + 4) << text;
        EXPECT_EQ(text.rfind("gxResolution"), text.rfind(line) + 4) << text;
    }
}

// The seeded Config.wtf mixes keys, spacing, letter case, odd bytes and a last line with no
// newline, to show which lines are rewritten, kept or added.
TEST(ClientConfiguration, OtherLinesSurviveAndRunsConverge) {
    qro::test::ScratchDir dir;
    write_file(dir / "realmlist.wtf", "set realmlist logon.example.net\n");
    write_file(dir / "WTF/Config.wtf",
               "SET gxWindow \"0\"\n"
               "set realmlist 1.2.3.4\r\n"
               "SET realmlist \"5.6.7.8\"\n"
               "  SET locale \"enUS\"  \n"
               "SET locale\t\"deDE\"\n"
               "SET accounttype \"LK\"\n"
               "odd \xff\xfe bytes\r\r\n"
               "\n"
               "SET gxResolution \"1280x720\"");
    ASSERT_TRUE(configure_client(dir.path(), false, ScreenSize{1920, 1080}));
    // Traced against the seed: gxWindow and both locale lines, whatever their spacing or tab, are
    // rewritten in place. The realmlist lines in another letter case stay as written. "\n" endings
    // become "\r\n" while "\r\r\n" stays. The last line gains its CRLF. realmList, realmName and
    // patchlist were absent, so they follow at the end in managed order.
    const std::string expected =
        "SET gxWindow \"0\"\r\n"
        "set realmlist 1.2.3.4\r\n"
        "SET realmlist \"5.6.7.8\"\r\n"
        "SET locale \"frFR\"\r\n"
        "SET locale \"frFR\"\r\n"
        "SET accounttype \"LK\"\r\n"
        "odd \xff\xfe bytes\r\r\n"
        "\r\n"
        "SET gxResolution \"1280x720\"\r\n"
        "SET realmList \"127.0.0.1:3726\"\r\n"
        "SET realmName \"Quillmere Orvane\"\r\n"
        "SET patchlist \"127.0.0.1\"\r\n";
    EXPECT_EQ(read_file(dir / "WTF/Config.wtf"), expected);
    EXPECT_EQ(read_file(dir / "realmlist.wtf"), kRealmlist);
    // The player's list is copied aside before realmlist.wtf is replaced.
    EXPECT_EQ(read_file(dir / "realmlist.wtf.orig"), "set realmlist logon.example.net\n");

    // A second run changes nothing, and the first realm list is kept for good.
    ASSERT_TRUE(configure_client(dir.path(), false, ScreenSize{1920, 1080}));
    EXPECT_EQ(read_file(dir / "WTF/Config.wtf"), expected);
    EXPECT_EQ(read_file(dir / "realmlist.wtf"), kRealmlist);
    EXPECT_EQ(read_file(dir / "realmlist.wtf.orig"), "set realmlist logon.example.net\n");

    // The window flag follows the setting in place.
    ASSERT_TRUE(configure_client(dir.path(), true, ScreenSize{1920, 1080}));
    // 18 bytes is exactly the rewritten first line, so the flag changed where it stood rather than
    // in a new appended line.
    EXPECT_EQ(read_file(dir / "WTF/Config.wtf").substr(0, 18), "SET gxWindow \"1\"\r\n");
}

// With a .orig already present, a later realm list is overwritten without being copied.
TEST(ClientConfiguration, ExistingOriginalIsNeverReplaced) {
    qro::test::ScratchDir dir;
    write_file(dir / "realmlist.wtf", "set realmlist second\n");
    write_file(dir / "realmlist.wtf.orig", "set realmlist first\n");
    ASSERT_TRUE(configure_client(dir.path(), false, ScreenSize{}));
    EXPECT_EQ(read_file(dir / "realmlist.wtf.orig"), "set realmlist first\n");
    EXPECT_EQ(read_file(dir / "realmlist.wtf"), kRealmlist);
}

// Private servers' guides have the player make both files read-only: they are
// rewritten all the same and stay read-only; the kept original is a plain copy.
TEST(ClientConfiguration, ReadOnlyFilesAreRewrittenAndStayReadOnly) {
    qro::test::ScratchDir dir;
    write_file(dir / "realmlist.wtf", "set realmlist logon.example.net\r\n");
    write_file(dir / "WTF/Config.wtf", "SET accountName \"joueur\"\r\n");
    // Removing every write bit on both files sets up the read-only state the test starts from.
    for (const char* file : {"realmlist.wtf", "WTF/Config.wtf"})
        fs::permissions(dir / file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    // Fullscreen on 1024x768 with no earlier resolution picks the screen size.
    auto r = configure_client(dir.path(), false, ScreenSize{1024, 768});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(dir / "realmlist.wtf"), kRealmlist);
    EXPECT_EQ(read_file(dir / "WTF/Config.wtf"), "SET accountName \"joueur\"\r\n" + managed("0", "1024x768"));
    EXPECT_EQ(read_file(dir / "realmlist.wtf.orig"), "set realmlist logon.example.net\r\n");
    EXPECT_EQ(qro::platform::is_readonly(dir / "realmlist.wtf"), true);
    EXPECT_EQ(qro::platform::is_readonly(dir / "WTF/Config.wtf"), true);
    EXPECT_EQ(qro::platform::is_readonly(dir / "realmlist.wtf.orig"), false);
    // Only these three entries remain, so the rewrite leaves no extra file beside them.
    EXPECT_EQ(qro::test::folder_entries(dir.path()),
              (std::vector<std::string>{"WTF", "realmlist.wtf", "realmlist.wtf.orig"}));
    EXPECT_EQ(qro::test::folder_entries(dir / "WTF"), std::vector<std::string>{"Config.wtf"});
    // Gives write access back before the scratch folder is deleted.
    for (const char* file : {"realmlist.wtf", "WTF/Config.wtf"}) (void)qro::platform::clear_readonly(dir / file);
}

// The player's realm list is kept whole or not at all: a copy cut short by a full
// disk is not kept, and the next run makes the whole copy.
#ifndef _WIN32  // a file-size limit stands for the full disk
TEST(ClientConfiguration, OriginalCutShortIsNeverKept) {
    qro::test::ScratchDir dir;
    std::string own = "set realmlist logon.example.net\n";
    while (own.size() < 5000) own += "# notes du joueur sur ses royaumes\n";
    write_file(dir / "realmlist.wtf", own);
    const int cut =
        qro::test::run_in_child([&] { return configure_client(dir.path(), false, ScreenSize{}) ? 0 : 1; }, 1000);
    // The child returns 1 when configure_client fails.
    EXPECT_EQ(cut, 1);
    // The cut copy is removed, no WTF folder is made and realmlist.wtf is untouched, so the copy
    // comes before any other write.
    EXPECT_EQ(qro::test::folder_entries(dir.path()), std::vector<std::string>{"realmlist.wtf"});
    EXPECT_EQ(read_file(dir / "realmlist.wtf"), own);

    // Without the limit, the same folder runs to its end and the whole list is kept.
    ASSERT_TRUE(configure_client(dir.path(), false, ScreenSize{}));
    EXPECT_EQ(read_file(dir / "realmlist.wtf.orig"), own);
    EXPECT_EQ(read_file(dir / "realmlist.wtf"), kRealmlist);
}
#endif

// Only a missing Config.wtf is empty. One that cannot be read is never taken for
// an empty one, which would replace the player's own lines (multisampling,
// volume, account name) by the managed ones: the step fails with why, writing
// nothing. One held for a moment (a sync client, a backup tool, an antivirus) is
// waited for, as a write waits.
TEST(ClientConfiguration, AConfigThatCannotBeReadIsNeverTakenForAnEmptyOne) {
    qro::test::ScratchDir dir;
    const std::string own = "SET gxMultisampleQuality \"0.000000\"\r\nSET accountName \"joueur\"\r\n";
    const std::string realmlist = "set realmlist logon.example.net\r\n";
    const fs::path config = dir / "WTF/Config.wtf";
    write_file(dir / "realmlist.wtf", realmlist);
    // Shared checks for a refused Config.wtf. The error names the file and the system's reason,
    // realmlist.wtf is unchanged, and no .orig or other file appears. This shows Config.wtf is
    // read before the realm list is touched.
    auto expect_nothing_written = [&](const qro::Result<void>& r, const std::string& why) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Config.wtf : " + why);
        EXPECT_EQ(read_file(dir / "realmlist.wtf"), realmlist);
        EXPECT_EQ(qro::test::folder_entries(dir.path()), (std::vector<std::string>{"WTF", "realmlist.wtf"}));
        EXPECT_EQ(qro::test::folder_entries(dir / "WTF"), std::vector<std::string>{"Config.wtf"});
    };
#ifdef _WIN32
    write_file(config, own);
    {
        // Held, sharing nothing, for longer than a write would wait.
        HANDLE held = ::CreateFileW(config.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        // The file is opened with no sharing and held until configure_client returns, so every
        // wait ends in a sharing violation.
        const auto r = configure_client(dir.path(), false, ScreenSize{1024, 768});
        ::CloseHandle(held);
        expect_nothing_written(r, qro::platform::win32::error_text(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(read_file(config), own);
    }
    HANDLE held = ::CreateFileW(config.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The handle is released after 300 ms, inside the time a write waits, so the same run succeeds
    // and appends the managed lines.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::CloseHandle(held);
    });
    const auto r = configure_client(dir.path(), false, ScreenSize{1024, 768});
    release.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_file(config), own + managed("0", "1024x768"));
#else
    // A named pipe in its place is refused at once, never waited on nor replaced.
    qro::test::make_fifo(config);
    qro::Result<void> r;
    // The check fails if configure_client stays stuck opening the pipe.
    EXPECT_TRUE(qro::test::ends_without_blocking(config, [&] {
        r = configure_client(dir.path(), false, ScreenSize{1024, 768});
    }));
    expect_nothing_written(r, "Argument invalide");
    // symlink_status checks that the path itself is still a pipe, not a file that replaced it.
    EXPECT_EQ(fs::symlink_status(config).type(), fs::file_type::fifo);
#endif
}

// Each block puts a folder or file where the other is expected and checks how far the run got.
TEST(ClientConfiguration, Failures) {
    {
        qro::test::ScratchDir dir;
        // realmlist.wtf as a folder fails first, so neither a .orig nor a WTF folder follows.
        fs::create_directories(dir / "realmlist.wtf");
        auto r = configure_client(dir.path(), false, ScreenSize{});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("realmlist.wtf : ")) << r.error();
        EXPECT_FALSE(fs::exists(dir / "realmlist.wtf.orig"));
        EXPECT_FALSE(fs::exists(dir / "WTF"));
    }
    {
        qro::test::ScratchDir dir;
        // A file named WTF blocks the folder. The error is not Config.wtf's, and the realm list
        // was already rewritten.
        write_file(dir / "WTF", "a file where the folder belongs");
        auto r = configure_client(dir.path(), false, ScreenSize{});
        ASSERT_FALSE(r);
        EXPECT_FALSE(r.error().empty());
        EXPECT_FALSE(r.error().starts_with("Config.wtf")) << r.error();
        EXPECT_EQ(read_file(dir / "realmlist.wtf"), kRealmlist);  // nothing is rolled back
    }
    {
        qro::test::ScratchDir dir;
        // Config.wtf as a folder fails with its own name as the error prefix.
        fs::create_directories(dir / "WTF/Config.wtf");
        auto r = configure_client(dir.path(), false, ScreenSize{});
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Config.wtf : ")) << r.error();
    }
}
