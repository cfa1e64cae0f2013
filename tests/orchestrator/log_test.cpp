#include "orchestrator/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <string>
#include <thread>

#include "support/scratch.h"

namespace qro::orchestrator {
namespace {

using test::ScratchDir;

std::size_t count_lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Log, FormatsTheTimeWithTwoDigits) {
    struct Case {
        util::LocalDateTime time;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {{2025, 3, 7, 9, 5, 1}, "jeu lancé", "09:05:01 jeu lancé"},
        {{2025, 3, 7, 23, 59, 59}, "", "23:59:59 "},
    };
    for (const auto& c : cases) EXPECT_EQ(format_log_line(c.time, c.text), c.line);
}

// Text from outside (an archive name, a server line) never splits a log line in
// two, and a line thousands of characters long is cut.
TEST(Log, LinesHoldNoLineBreakAndAreCutAtAFixedLength) {
    const util::LocalDateTime t{2025, 3, 7, 0, 0, 0};
    struct Case {
        std::string text;
        std::string line;
    } cases[] = {
        {"a\nb", "00:00:00 a b"},
        {"a\r\nb\r", "00:00:00 a  b "},
        {"archive\v\fnom\tici", "00:00:00 archive  nom\tici"},
        {"a\u2028b\u2029c\u0085d", "00:00:00 a b c d"},
        {std::string(kLogMaxLineChars, 'x'), "00:00:00 " + std::string(kLogMaxLineChars, 'x')},
        {std::string(kLogMaxLineChars + 1, 'x'), "00:00:00 " + std::string(kLogMaxLineChars, 'x') + "…"},
        {std::string(20000, 'y'), "00:00:00 " + std::string(kLogMaxLineChars, 'y') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_log_line(t, c.text), c.line) << c.text.substr(0, 40);

    // Cut by characters, never inside one.
    std::string accents;
    for (std::size_t i = 0; i < kLogMaxLineChars + 5; ++i) accents += "é";
    std::string kept;
    for (std::size_t i = 0; i < kLogMaxLineChars; ++i) kept += "é";
    EXPECT_EQ(format_log_line(t, accents), "00:00:00 " + kept + "…");
}

TEST(Log, FailStepReportsAndLogsTheError) {
    ScratchDir root;
    StatusHandle status;
    LogFile file = open_log_file(root.path());
    ASSERT_TRUE(file);

    OwnedStatus owned(status);
    fail_step(file, owned, "vérification", "composants manquants");

    const auto s = status.snapshot_status();
    EXPECT_EQ(s.phase, Phase::InError);
    EXPECT_EQ(s.message, "Vérification : composants manquants");
    EXPECT_EQ(s.last_error, "Vérification : composants manquants");
    EXPECT_EQ(s.progress, 0.0f);
    ASSERT_EQ(s.log.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(s.log.back(), std::regex(R"(\d\d:\d\d:\d\d ERREUR vérification : composants manquants)")))
        << s.log.back();
    EXPECT_EQ(test::read_file(root / "Logs/launcher.log"), s.log.back() + "\n");
}

TEST(Log, RingKeepsTheLastLinesWhileTheFileKeepsThemAllAfterEarlierRuns) {
    ScratchDir root;
    test::write_file(root / "Logs/launcher.log", "12:00:00 run before\n");
    StatusHandle status;
    LogFile file = open_log_file(root.path());
    ASSERT_TRUE(file);

    log_str(file, status, "ligne\nsuite\r");
    for (int i = 1; i < 3001; ++i) log_string(file, status, "ligne " + std::to_string(i));

    const auto s = status.snapshot_status();
    ASSERT_EQ(s.log.size(), kLogMaxLines);
    EXPECT_EQ(s.log.front().substr(9), "ligne 1");
    EXPECT_EQ(s.log.back().substr(9), "ligne 3000");
    EXPECT_EQ(s.log_dropped, 1u) << "the first line left the front";

    file.reset();  // closed as when the orchestrator ends
    const std::string text = test::read_file(root / "Logs/launcher.log");
    EXPECT_EQ(text.rfind("12:00:00 run before\n", 0), 0u);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // 1 earlier line and 3001 lines, a line break inside a text kept on its line.
    EXPECT_EQ(count_lines(text), 1u + 3001u);
    EXPECT_NE(text.find(" ligne suite \n"), std::string::npos);
}

// The window copies the status each frame: a copy shares the lines an earlier
// copy holds and has its own of only the newest few, before and after lines
// start leaving the front; and the earlier copy still reads as it was taken.
TEST(Log, ACopyOfTheStatusSharesTheLinesOfEarlierCopies) {
    LogFile no_file;
    StatusHandle status;
    const auto line = [](int i) { return "ligne " + std::to_string(i); };
    int written = 0;
    const auto write = [&](int n) {
        for (int end = written + n; written < end; ++written) log_string(no_file, status, line(written));
    };
    // How many lines of `later` are not those of `earlier` (shifted by the lines dropped in between).
    const auto own_lines = [](const SharedStatus& earlier, const SharedStatus& later) {
        const auto shift = static_cast<std::size_t>(later.log_dropped - earlier.log_dropped);
        std::size_t own = 0;
        for (std::size_t i = 0; i + shift < earlier.log.size(); ++i) {
            EXPECT_EQ(later.log[i], earlier.log[i + shift]);
            if (&later.log[i] != &earlier.log[i + shift]) ++own;
        }
        return own;
    };

    write(500);
    const SharedStatus first = status.snapshot_status();
    write(1);
    EXPECT_LE(own_lines(first, status.snapshot_status()), shared::LogLines::kChunkLines);

    write(3000);
    const SharedStatus full = status.snapshot_status();
    write(7);
    const SharedStatus later = status.snapshot_status();
    EXPECT_EQ(later.log.size(), kLogMaxLines);
    EXPECT_EQ(later.log_dropped, full.log_dropped + 7);
    EXPECT_LE(own_lines(full, later), shared::LogLines::kChunkLines);

    ASSERT_EQ(first.log.size(), 500u);
    for (std::size_t i = 0; i < first.log.size(); ++i) EXPECT_EQ(first.log[i].substr(9), line(static_cast<int>(i)));
}

TEST(Log, WithoutALogFileTheRingStillFills) {
    ScratchDir root;
    test::write_file(root / "Logs", "un fichier à la place du dossier");
    LogFile file = open_log_file(root.path());
    EXPECT_FALSE(file);

    StatusHandle status;
    for (int i = 0; i < 3001; ++i) log_str(file, status, "x");
    OwnedStatus owned(status);
    fail_step(file, owned, "démarrage", "échec");
    const auto s = status.snapshot_status();
    EXPECT_EQ(s.log.size(), kLogMaxLines);
    EXPECT_EQ(s.log.back().substr(9), "ERREUR démarrage : échec");
    EXPECT_EQ(test::read_file(root / "Logs"), "un fichier à la place du dossier");
}

TEST(Log, OpensTheFileUnderMissingFolders) {
    ScratchDir scratch;
    const auto root = scratch / "installation/profonde";
    LogFile file = open_log_file(root);
    ASSERT_TRUE(file);
    StatusHandle status;
    log_str(file, status, "bonjour");
    EXPECT_EQ(test::read_file(root / "Logs/launcher.log").substr(8), " bonjour\n");
}

TEST(Log, DrainMovesLinesFromOtherThreadsInOrderStampedAtDrainTime) {
    ScratchDir root;
    LogFile file = open_log_file(root.path());
    StatusHandle status;
    auto [sender, receiver] = shared::make_line_channel();

    const std::string sent_at = format_log_line(util::get_local_datetime(), "");
    std::thread reader([tx = sender] {
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(tx.send("[mangosd] " + std::to_string(i)));
    });
    reader.join();
    EXPECT_TRUE(status.snapshot_status().log.empty());

    // Let the clock move on so that a stamp taken at sending time would differ.
    ASSERT_TRUE(test::wait_until([&] { return format_log_line(util::get_local_datetime(), "") != sent_at; }));
    drain_output_lines(file, status, receiver);

    const auto s = status.snapshot_status();
    ASSERT_EQ(s.log.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(s.log[i].substr(9), "[mangosd] " + std::to_string(i));
        EXPECT_NE(s.log[i].substr(0, 9), sent_at);
    }
    EXPECT_EQ(count_lines(test::read_file(root / "Logs/launcher.log")), 50u);

    // Nothing waiting, then every sender gone: both end the drain at once.
    drain_output_lines(file, status, receiver);
    sender = shared::LineSender();
    drain_output_lines(file, status, receiver);
    EXPECT_EQ(status.snapshot_status().log.size(), 50u);
}

// Lines dropped past the channel's bound are said in one line after those kept.
TEST(Log, LinesLostPastTheChannelsBoundAreCountedInOneLine) {
    LogFile no_file;
    StatusHandle status;
    auto [sender, receiver] = shared::make_line_channel(2);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(sender.send("[mangosd] " + std::to_string(i)));
    drain_output_lines(no_file, status, receiver);
    drain_output_lines(no_file, status, receiver);
    const auto log = status.snapshot_status().log;
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].substr(9), "[mangosd] 0");
    EXPECT_EQ(log[1].substr(9), "[mangosd] 1");
    EXPECT_EQ(log[2].substr(9), "… 3 lignes perdues");
}

// A server writing without pause never holds the drain: it takes the lines
// waiting when it begins, and those that came meanwhile wait for the next.
TEST(Log, ADrainTakesAtMostWhatWaitsWhenItBegins) {
    constexpr std::size_t kBound = 100;
    LogFile no_file;
    StatusHandle status;
    auto [sender, receiver] = shared::make_line_channel(kBound);
    for (std::size_t i = 0; i < kBound; ++i) ASSERT_TRUE(sender.send("[mangosd] " + std::to_string(i)));

    std::atomic<bool> writing{false};
    std::atomic<bool> drained{false};
    // Bounded, so that a drain that follows the writer ends with the writer
    // and fails below instead of hanging.
    std::thread writer([tx = sender, &writing, &drained] {
        for (int i = 0; !drained && i < 2'000'000; ++i) {
            (void)tx.send("[mangosd] suite");
            writing = true;
        }
    });
    EXPECT_TRUE(test::wait_until([&] { return writing.load(); }));
    drain_output_lines(no_file, status, receiver);
    drained = true;
    writer.join();

    const auto log = status.snapshot_status().log;
    ASSERT_GE(log.size(), kBound);
    EXPECT_LE(log.size(), kBound + 1) << "the drain followed the writer";
    for (std::size_t i = 0; i < kBound; ++i) EXPECT_EQ(log[i].substr(9), "[mangosd] " + std::to_string(i));
    if (log.size() > kBound) {
        EXPECT_TRUE(log[kBound].substr(9).starts_with("… ")) << log[kBound];
    }
}

}  // namespace
}  // namespace qro::orchestrator
