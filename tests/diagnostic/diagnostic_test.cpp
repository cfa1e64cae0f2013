// The diagnostic archive on a scratch installation.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "credentials/credentials.h"
#include "diagnostic/diagnostic.h"
#include "support/interruption.h"
#include "support/scratch.h"
#include "support/zip_headers.h"
#include "util/files.h"
#include "util/text.h"
#include "util/zip_reader.h"

namespace fs = std::filesystem;
using namespace qro;
using namespace qro::diagnostic;
using Strings = std::vector<std::string>;

namespace {

// Splits text on '\n' into lines without their endings; a final newline adds no empty line, so
// "a\nb\n" gives {"a", "b"}.
Strings lines_of(const std::string& text) {
    Strings lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Reads every zip entry into a name-to-content map and appends each name to order as it stands in
// the archive, so tests can check entry order.
std::map<std::string, std::string> read_entries(const fs::path& archive, Strings& order) {
    auto reader = util::ZipReader::open(archive);
    EXPECT_TRUE(reader);
    std::map<std::string, std::string> content;
    for (std::size_t i = 0; i < reader->entries().size(); ++i) {
        order.push_back(reader->entries()[i].name);
        content[reader->entries()[i].name] = *reader->read(i);
    }
    return content;
}

}  // namespace

// A key containing "Database" whose value has a ';' gets its whole value masked and is rewritten
// as key = "<masqué>", keeping a leading '#' and dropping surrounding spaces; a value without ';',
// another key, or the lowercase "database" key stays as written.
TEST(Diagnostic, ConnectionLinesAreMasked) {
    struct Case {
        const char* line;
        const char* expected;
    };
    for (auto c :
         {Case{R"(CharacterDatabaseInfo = "127.0.0.1;3317;mangos;secret;tbccharacters")",
               R"(CharacterDatabaseInfo = "<masqué>")"},
          Case{R"(  LoginDatabaseInfo="127.0.0.1;3317;mangos;secret;tbcrealmd"  )",
               R"(LoginDatabaseInfo = "<masqué>")"},
          Case{R"(# WorldDatabaseInfo = "host;port;user;password;database")", R"(# WorldDatabaseInfo = "<masqué>")"},
          Case{"Database;sans égal", R"(Database;sans égal = "<masqué>")"},
          Case{"DatabaseTimeout = 5", "DatabaseTimeout = 5"}, Case{"Ratio = 1;2", "Ratio = 1;2"},
          Case{R"(database = "a;b")", R"(database = "a;b")"}}) {
        EXPECT_EQ(mask_database_line(c.line), c.expected) << c.line;
    }
}

TEST(Diagnostic, ArchiveHoldsWhatExistsInOrderWithTheNewestCrashFiles) {
    test::ScratchDir scratch;
    const fs::path root = scratch.path();
    test::write_file(root / "Logs" / "launcher.log", "10:00:00 démarrage\n");
    test::write_file(root / "Logs" / "server" / "Server.log", "monde\n");
    test::write_file(root / "Logs" / "server" / "Realmd.log", "connexion\n");
    fs::create_directories(root / "Logs" / "server" / "DBErrors.log");  // not a file: no entry
    // Written with CRLF; the archived copy below has LF endings and no final newline.
    test::write_file(root / "Server" / "Config" / "mangosd.conf",
                     "[MangosdConf]\r\nWorldDatabaseInfo = \"127.0.0.1;3317;mangos;secret;tbcmangos\"\r\nRate = 1\r\n");
    test::write_file(root / "Server" / "Config" / "ahbot.conf", "AuctionHouseBot.Chance = 3;4\nfin");
    // Paths in the servers' code page: not UTF-8, kept as the servers read them.
    test::write_file(root / "Server" / "Config" / "realmd.conf",
                     "LogsDir = \"C:/Jeux vid\xE9o/Logs/server\"\nLoginDatabaseInfo = \"127.0.0.1;3317;m;secret;r\"\n");
    const fs::path crashes = root / "Server" / "mangos-tbc" / "Crashes";
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // crash-{9-i} gets base plus i minutes, so crash-0 is the newest file and crash-9 the oldest.
    for (int i = 0; i < 10; ++i) {
        // Names in the opposite order of their times.
        const fs::path f = crashes / fmt::format("crash-{}.txt", 9 - i);
        test::write_file(f, fmt::format("crash {}", i));
        fs::last_write_time(f, base + std::chrono::minutes(i));
    }
    // A folder among the crash files must not become an entry.
    fs::create_directories(crashes / "dossier");
    test::write_file(root / "Server" / "mangos-tbc" / "mangosd.exe", "");

    // Hashes every file before the export; the loop at the end compares them to show that the
    // export changed none of them.
    std::map<fs::path, std::string> digests;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) digests[e.path()] = *util::hash_file_sha256(e.path());

    auto archive = export_diagnostic(root, std::nullopt);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive->parent_path(), root / "UserData");
    EXPECT_TRUE(archive->filename().string().starts_with("diagnostic-"));

    Strings order;
    auto entries = read_entries(*archive, order);
    // Only the six newest crash files, crash-0 to crash-5, are kept; ahbot.conf comes after them
    // and etat.txt last, and files that were never written leave no entry.
    EXPECT_EQ(order,
              (Strings{"launcher.log", "Server.log", "Realmd.log", "mangosd.conf", "realmd.conf", "Crashes/crash-0.txt",
                       "Crashes/crash-1.txt", "Crashes/crash-2.txt", "Crashes/crash-3.txt", "Crashes/crash-4.txt",
                       "Crashes/crash-5.txt", "ahbot.conf", "etat.txt"}));
    EXPECT_EQ(entries["launcher.log"], "10:00:00 démarrage\n");
    // CRLF becomes LF, the final newline is dropped, and only the database line is masked.
    EXPECT_EQ(entries["mangosd.conf"], "[MangosdConf]\nWorldDatabaseInfo = \"<masqué>\"\nRate = 1");
    // The "3;4" value is not on a database line, so it stays unmasked.
    EXPECT_EQ(entries["ahbot.conf"], "AuctionHouseBot.Chance = 3;4\nfin");
    // The 0xE9 byte of the path passes through unchanged in the configuration copy.
    EXPECT_EQ(entries["realmd.conf"], "LogsDir = \"C:/Jeux vid\xE9o/Logs/server\"\nLoginDatabaseInfo = \"<masqué>\"");
    // crash-0 was written at i = 9, hence its content.
    EXPECT_EQ(entries["Crashes/crash-0.txt"], "crash 9");

    auto etat = lines_of(entries["etat.txt"]);
    // The status file has 15 lines when no verification report is given.
    ASSERT_EQ(etat.size(), 15u);
    EXPECT_TRUE(etat[0].starts_with("date : "));
    EXPECT_EQ(etat[1], "racine : " + root.string());
    EXPECT_EQ(etat[2], "mangosd.exe : présent");
    // Only mangosd.exe was written, so realmd.exe is reported absent.
    EXPECT_EQ(etat[3], "realmd.exe : ABSENT");
    EXPECT_EQ(etat[11], "données dbc : manquantes");
    EXPECT_TRUE(entries["etat.txt"].ends_with("\n"));

    // Every entry is deflated (method 8) and carries the same fixed date, time and mode, whatever
    // the source files' own times, with no zip64 sizes in its local header.
    for (const auto& h : test::read_zip_headers(*archive)) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.method, 8);
        EXPECT_EQ(h.dos_date, 0x0021);
        EXPECT_EQ(h.dos_time, 0);
        EXPECT_EQ(h.external_attributes >> 16, 0100644u);
        EXPECT_FALSE(h.local_zip64_sizes);
    }
    for (const auto& [file, digest] : digests) EXPECT_EQ(*util::hash_file_sha256(file), digest) << file;
}

TEST(Diagnostic, StatusReportListsTheVerification) {
    test::ScratchDir root;
    VerificationReport report;
    report.manifest_present = true;
    report.files_checked = 42;
    // The quote and the backslash in these paths come out escaped in the status line checked
    // below.
    report.missing_files = {"Server/a \"b\".txt", "c\\d"};
    auto archive = export_diagnostic(root.path(), report);
    ASSERT_TRUE(archive) << archive.error();
    Strings order;
    auto etat = lines_of(read_entries(*archive, order)["etat.txt"]);
    // An empty root yields the status file alone.
    EXPECT_EQ(order, Strings{"etat.txt"});
    // The report adds four lines after the usual 15.
    ASSERT_EQ(etat.size(), 19u);
    EXPECT_EQ(Strings(etat.begin() + 15, etat.end()),
              (Strings{"manifeste : true", "fichiers vérifiés : 42", R"(manquants : ["Server/a \"b\".txt", "c\\d"])",
                       "altérés : []"}));

    // A root whose name is not valid UTF-8 is written like the other names.
    test::ScratchDir parent;
    const fs::path odd = parent / "racine-\xE9";
    fs::create_directories(odd);
    archive = export_diagnostic(odd, std::nullopt);
    ASSERT_TRUE(archive) << archive.error();
    order.clear();
    const std::string text = read_entries(*archive, order)["etat.txt"];
    EXPECT_TRUE(util::is_valid_utf8(text));
    // The 0xE9 byte is not valid UTF-8 on its own and becomes U+FFFD, so the status text stays
    // valid UTF-8.
    EXPECT_EQ(lines_of(text).at(1), "racine : " + (parent / "racine-\uFFFD").string());

    // A file where the folder must go.
    test::ScratchDir blocked;
    // A file named UserData stops the archive folder from being created, so the export fails.
    test::write_file(blocked / "UserData", "");
    EXPECT_FALSE(export_diagnostic(blocked.path(), std::nullopt));
}

// A full disk part-way through the export leaves no archive that looks finished.
TEST(Diagnostic, ArchiveCutShortIsNotLeftBehind) {
    test::ScratchDir scratch;
    const fs::path root = scratch.path();
    std::string log;
    // The lines vary enough that compression leaves the archive far larger than 64 << 10 bytes,
    // the bound passed to run_in_child below.
    for (int i = 0; log.size() < (1 << 20); ++i) log += fmt::format("{:08x} {}\n", i * 2654435761u, i * 40503u);
    test::write_file(root / "Logs" / "launcher.log", log);
    fs::create_directories(root / "UserData");
    // The export runs in a child process whose exit code is 1 when export_diagnostic returned an
    // error.
    const int cut = test::run_in_child([&] { return export_diagnostic(root, std::nullopt) ? 0 : 1; }, 64 << 10);
    EXPECT_EQ(cut, 1);
    // No archive, whole or partial, is left behind in UserData.
    EXPECT_TRUE(fs::is_empty(root / "UserData"));
}

// A world server that could not reach its database printed its connection
// text, password included, into the logs: the archive holds them masked, a
// text cut across the pieces a long log is read in too.
TEST(Diagnostic, LogsAreCopiedWithTheirPasswordsMasked) {
    test::ScratchDir scratch;
    const fs::path root = scratch.path();
    const std::string info = "127.0.0.1;3317;mangos;app-Pw-42;tbcmangos";
    // Only the fourth field, the password, is replaced; the other fields stay readable.
    const std::string masked = "127.0.0.1;3317;mangos;<masqué>;tbcmangos";
    const std::string said = "Cannot connect to world database ";
    test::write_file(root / "Logs" / "launcher.log", "10:00:00 [mangosd!] " + said + info + "\n");
    test::write_file(root / "Logs" / "server" / "Server.log", "2024-05-01 10:00:00 ERROR:" + said + info + "\n");
    // This log keeps its CRLF ending, unlike the configuration files.
    test::write_file(root / "Logs" / "server" / "mangosd.console.log", "World Database: " + info + "\r\n");
    // The password straddles the first megabyte, the piece the log is read in.
    std::string long_log(1 << 20, 'x');
    // The replacement has the same length as what it replaces, so the log stays exactly 1 << 20
    // bytes and ends on info's first 23 characters, one character into the password; the rest of
    // the password begins the next megabyte.
    long_log.replace(long_log.size() - said.size() - 24, said.size() + 24, "\n" + said + info.substr(0, 23));
    long_log += info.substr(23) + "\nfin\n";
    test::write_file(root / "Logs" / "server" / "Realmd.log", long_log);

    auto archive = export_diagnostic(root, std::nullopt);
    ASSERT_TRUE(archive) << archive.error();
    Strings order;
    auto entries = read_entries(*archive, order);
    EXPECT_EQ(entries["launcher.log"], "10:00:00 [mangosd!] " + said + masked + "\n");
    EXPECT_EQ(entries["Server.log"], "2024-05-01 10:00:00 ERROR:" + said + masked + "\n");
    EXPECT_EQ(entries["mangosd.console.log"], "World Database: " + masked + "\r\n");
    // The mask is applied even though the password was split between two reads.
    EXPECT_TRUE(entries["Realmd.log"].ends_with("\n" + said + masked + "\nfin\n"));
    // No entry holds the password anywhere.
    for (const auto& [name, content] : entries) EXPECT_EQ(content.find("app-Pw-42"), std::string::npos) << name;
}

// The installation's own passwords are masked in every log and configuration
// file the archive holds, in any form they appear in, and across the pieces a
// long log is read in.
TEST(Diagnostic, TheInstallationsPasswordsAreMaskedInAnyForm) {
    test::ScratchDir scratch;
    const fs::path root = scratch.path();
    // The credentials file supplies the user name and the two passwords that must be masked in the
    // logs below.
    test::write_file(root / "UserData" / "db-credentials.json",
                     credentials::serialize_credentials({"mangos", "Pw42 avec espace", "Racine-7"}));
    // The password contains spaces and is still found and masked inside a connection string.
    test::write_file(root / "Logs" / "mariadb-error.log", "db=x;127.0.0.1;3317;mangos;Pw42 avec espace;tbcmangos\n");
    std::string long_log(1 << 20, 'x');
    // Twelve characters replace twelve, so the file stays one megabyte long with the root password
    // split after "Raci"; "ne-7" starts the next piece.
    long_log.replace(long_log.size() - 12, 12, "\nmysql -pRaci");
    long_log += "ne-7\nfin\n";
    test::write_file(root / "Logs" / "launcher.log", long_log);
    test::write_file(root / "Server" / "Config" / "aiplayerbot.conf", "# Racine-7\nAiPlayerbot.Enabled = 1\n");

    auto archive = export_diagnostic(root, std::nullopt);
    ASSERT_TRUE(archive) << archive.error();
    Strings order;
    auto entries = read_entries(*archive, order);
    EXPECT_EQ(entries["mariadb-error.log"], "db=x;127.0.0.1;3317;mangos;<masqué>;tbcmangos\n");
    EXPECT_TRUE(entries["launcher.log"].ends_with("\nmysql -p<masqué>\nfin\n"));
    // Only the 8-byte password is swapped for "<masqué>", so every other byte, the "-p" included,
    // is kept.
    EXPECT_EQ(entries["launcher.log"].size(), long_log.size() - 8 + std::string("<masqué>").size());
    // A configuration file has the password masked even inside a comment, and loses its final
    // newline.
    EXPECT_EQ(entries["aiplayerbot.conf"], "# <masqué>\nAiPlayerbot.Enabled = 1");
    // Neither password leaves any fragment in any entry.
    for (const auto& [name, content] : entries)
        for (std::string_view shown : {"Pw42", "Racine"}) EXPECT_EQ(content.find(shown), std::string::npos) << name;
}
