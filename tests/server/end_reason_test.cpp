/*
 * Tests how a stopped server's end reason is found and shown. reason_at_end reads only the tail of
 * a log and returns the last line that says something. reason_line trims, shortens and masks a
 * single line, and LastLines does the same for lines fed one at a time. own_log_name finds a
 * server's own log from its configuration. login_server_end_reason and world_server_end_reason
 * choose which log to quote, and end_message builds the sentence shown to the player. Each test
 * writes its files into a fresh ScratchDir and compares the result with a literal expectation.
 */
#include "server/end_reason.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "credentials/credentials.h"
#include "platform/utf8.h"
#include "support/fifo.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qro;
using qro::test::ScratchDir;
using qro::test::write_file;

namespace {

// Binary append mode puts the bytes after the existing content unchanged. The temporary stream is
// closed at the end of the statement, so the file is complete before the next read.
void append(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

// Blank lines, whitespace-only lines and lines of only dashes, stars or equals signs say nothing
// and are skipped from the end. A lone carriage return inside a line becomes a space.
TEST(EndReason, TheLastLineThatSaysSomethingIsTakenFromTheEndOfTheFile) {
    ScratchDir dir;
    // The line is 2000 bytes. The expected text keeps its first 400 and last 399 characters around
    // one ellipsis, so a shortened line is 800 characters long.
    const std::string long_line = std::string(1000, 'd') + std::string(1000, 'f');
    struct Case {
        std::string bytes;
        std::optional<std::string> line;
    } cases[] = {
        {"bannière\nDatabase out of date\n\n  \t\r\n", "Database out of date"},
        {"première\r\nseconde\r\n", "seconde"},
        {"la cause\n----------\n******\n", "la cause"},
        {"   autour   ", "autour"},
        {"recouvert\rpar ceci\n", "recouvert par ceci"},
        // A long line keeps its start and its end.
        {long_line + "\n", std::string(400, 'd') + "…" + std::string(399, 'f')},
        {"", std::nullopt},
        {"\n\n===\n", std::nullopt},
        // Only the end is read: a reason further back than that is not found.
        {"trop loin\n" + std::string(20000, '\n'), std::nullopt},
    };
    // Every case overwrites the same file, so no case sees another's bytes. The last case puts
    // 20000 newlines after its line, more than the 16 KiB read later in this file, so that line is
    // never reached.
    for (const auto& c : cases) {
        // Only the first 40 bytes label a failure, which keeps the trace short for the long cases.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        write_file(dir / "log", c.bytes);
        EXPECT_EQ(server::reason_at_end(dir / "log"), c.line);
    }

    // A line longer than what is read is only a piece there: it is never quoted.
    std::string units;
    // In UTF-8, 8000 repetitions of a one-byte and a two-byte character make 24000 bytes. That is
    // more than the end read, so the read starts in the middle of this line.
    for (int i = 0; i < 8000; ++i) units += "aé";
    write_file(dir / "log", units + "\n");
    // The only line seen is a piece cut at its start, so nothing is quoted rather than half a
    // line.
    EXPECT_EQ(server::reason_at_end(dir / "log"), std::nullopt);
    // A short complete line after the long one becomes the reason. This shows the cut piece does
    // not hide a later line.
    append(dir / "log", "la cause\n");
    EXPECT_EQ(server::reason_at_end(dir / "log"), "la cause");
}

// A long line of accented characters is cut between whole characters, of any width.
TEST(EndReason, ALongLineIsCutBetweenWholeCharacters) {
    // Builds count copies of unit. The counts below are in characters, whatever the byte width of
    // each character.
    auto repeated = [](std::string_view unit, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += unit;
        return text;
    };
    // The line is given without a newline and goes straight to reason_line. Shown is the exact
    // expected result.
    struct Case {
        std::string line, shown;
    } cases[] = {
        // A line says something with an ASCII letter or digit in it.
        {"x" + repeated("é", 1000), "x" + repeated("é", 399) + "…" + repeated("é", 399)},
        {repeated("a", 500) + "€" + repeated("b", 399), repeated("a", 400) + "…" + repeated("b", 399)},
        {repeated("a", 500) + "😀" + repeated("b", 399), repeated("a", 400) + "…" + repeated("b", 399)},
        {repeated("a", 399) + "€😀" + repeated("b", 500), repeated("a", 399) + "€…" + repeated("b", 399)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 20));
        // ASSERT_TRUE stops the case before dereferencing an empty result.
        const auto shown = server::reason_line(c.line);
        ASSERT_TRUE(shown);
        // Checks that the cut never splits a multi-byte character. In the first case, the head is
        // the ASCII letter plus 399 two-byte characters, 400 characters in all.
        EXPECT_TRUE(platform::is_valid_utf8(*shown));
        EXPECT_EQ(*shown, c.shown);
    }
}

// The end read may start inside a connection text, after 16 KiB of lines that
// say nothing or inside a line longer than that: its password never shows.
TEST(EndReason, AConnectionTextCutByTheEndReadShowsNoPassword) {
    ScratchDir dir;
    const std::string said = "Cannot connect to world database 127.0.0.1;3317;mangos;SECRETPW;tbcmangos";
    const std::string masked = "Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos";
    // The size of the end read as this test assumes it. The padding below is sized from it.
    constexpr std::size_t kRead = 16 * 1024;
    // The read starts at each byte of the line in turn; at its first, the line is whole.
    for (std::size_t cut = 0; cut <= said.size(); ++cut) {
        SCOPED_TRACE(cut);
        // The padding is all newlines, which say nothing, so the cut connection text is the only
        // candidate. For any cut above zero, nothing must come back.
        write_file(dir / "log", "avant\n" + said + "\n" + std::string(kRead - said.size() - 1 + cut, '\n'));
        const auto reason = server::reason_at_end(dir / "log");
        if (cut == 0) EXPECT_EQ(reason, masked);
        else EXPECT_EQ(reason, std::nullopt);
    }
    // The line continues with a space and a run of letters to the end of the file. The same
    // arithmetic puts the start of the read cut bytes into said, inside one line longer than the
    // read. Three starting points are tried, and none may be quoted.
    for (std::size_t cut : {std::size_t{20}, said.size() - 30, said.size() - 12}) {
        SCOPED_TRACE(cut);
        write_file(dir / "log", "avant\n" + said + " " + std::string(kRead - said.size() - 2 + cut, 'z') + "\n");
        EXPECT_EQ(server::reason_at_end(dir / "log"), std::nullopt);
    }
}

// The installation's own passwords are masked in any form a server prints
// them, a cause quoted before the connection text too.
TEST(EndReason, TheInstallationsPasswordsAreMaskedInAnyForm) {
    ScratchDir root;
    // Writes the installation's credentials file, so the strings given here are known passwords
    // wherever a log prints them.
    write_file(root / "UserData" / "db-credentials.json",
               credentials::serialize_credentials({"mangos", "Pw42 avec espace", "Racine-7"}));
    // The login server's standard error is read from Logs/server under the installation root.
    const fs::path errors = root / "Logs" / "server" / "realmd.stderr.log";
    write_file(errors, "db=x;127.0.0.1;3306;mangos;Pw42 avec espace;tbcrealmd\n");
    // The fourth semicolon field of a connection text is masked even with an unexpected prefix
    // such as "db=x;".
    EXPECT_EQ(server::login_server_end_reason(root.path()).line, "db=x;127.0.0.1;3306;mangos;<masqué>;tbcrealmd");
    // A cause line quotes a password in parentheses before the connection text. Both lines end up
    // in one reason, and neither password may appear.
    write_file(errors,
               "Could not connect to MySQL database at 127.0.0.1: Access denied for user 'root' (Racine-7)\n"
               "Cannot connect to login database 127.0.0.1;3317;mangos;Pw42 avec espace;tbcrealmd\n");
    const auto reason = server::login_server_end_reason(root.path()).line;
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->ends_with("Cannot connect to login database 127.0.0.1;3317;mangos;<masqué>;tbcrealmd"))
        << *reason;
    // Checks single words too, so no part of the password containing a space leaks.
    for (std::string_view shown : {"Pw42", "espace", "Racine"}) EXPECT_EQ(reason->find(shown), std::string::npos);

    // The world server's own log, as the server writes it.
    write_file(root / "Server" / "Config" / "mangosd.conf", "LogFile = \"Server.log\"\n");
    write_file(root / "Logs" / "server" / "Server.log", "2024-05-01 10:00:00 ERROR:mysql -pRacine-7 refusé\n");
    // Nullopt means no line was kept from standard error. The result shows the date, time and
    // "ERROR:" stripped, and the password after -p masked.
    EXPECT_EQ(server::world_server_end_reason(root.path(), std::nullopt).line, "mysql -p<masqué> refusé");
}

// What the real servers print when a database is of another version: the
// error, the versions, then advice. The reason is the error with its versions,
// on standard error as in the server's own log, where each line starts with its
// date and "ERROR:".
TEST(EndReason, TheRealServersAdviceIsNotTheReason) {
    ScratchDir dir;
    // The expected reason is the error line joined to the [A] and [B] lines by single spaces, with
    // their leading spaces trimmed and the blank lines and advice dropped.
    const std::string out_of_date =
        "The table `realmd_db_version` in your [REALMD] database indicates that this database is out of date! "
        "[A] You have: --> `s2440_01_realmd.sql` [B] You need: --> `s2459_01_realmd.sql`";
    const std::vector<std::string> out_of_date_lines = {
        "Using configuration file realmd.conf.",
        "The table `realmd_db_version` in your [REALMD] database indicates that this database is out of date!",
        "",
        "  [A] You have: --> `s2440_01_realmd.sql`",
        "",
        "  [B] You need: --> `s2459_01_realmd.sql`",
        "",
        "You must apply all updates after [A] to [B] to use mangos with this database.",
        "These updates are included in the sql/updates folder.",
        "Please read the included [README] in sql/updates for instructions on updating.",
    };
    // For a missing version, the reason is the error line plus the "requires a database updated
    // to:" line and the file name that follows it. The line saying the version info cannot be
    // found is dropped.
    const std::vector<std::string> missing_lines = {
        "The table `character_db_version` in your [CHARACTER] database is missing its version info.",
        "MaNGOS cannot find the version info needed to check that the db is up to date.",
        "",
        "This revision of MaNGOS requires a database updated to:",
        "`s2470_01_characters.sql`",
        "",
        "Reinstall your [CHARACTER] database with the included sql file in the sql folder.",
    };
    const std::vector<std::string> corrupt_lines = {
        "The table `db_version` in your [WORLD] database is missing or corrupt.",
        "MaNGOS cannot find the version info needed to check that the db is up to date.",
        "",
        "This revision of mangos requires a database updated to:",
        "`z2800_01_mangos.sql`",
        "",
        "Post this error to your database provider forum or find a solution there.",
    };
    // Rules the cases pin down: a different error after the block becomes the reason. A lone [B]
    // line, trimmed, is a reason. Advice alone yields nothing.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::optional<std::string> reason;
    } cases[] = {
        {"out of date", out_of_date_lines, out_of_date},
        {"missing version", missing_lines,
         "The table `character_db_version` in your [CHARACTER] database is missing its version info. This revision of "
         "MaNGOS requires a database updated to: `s2470_01_characters.sql`"},
        {"missing or corrupt", corrupt_lines,
         "The table `db_version` in your [WORLD] database is missing or corrupt. This revision of mangos requires a "
         "database updated to: `z2800_01_mangos.sql`"},
        {"another error after the block is the reason",
         {out_of_date_lines[1], out_of_date_lines[5], "Realm ID not defined in configuration file"},
         "Realm ID not defined in configuration file"},
        {"details without their error", {"chargement", "  [B] You need: --> `b.sql`"}, "[B] You need: --> `b.sql`"},
        {"advice alone", {out_of_date_lines[7], out_of_date_lines[9]}, std::nullopt},
    };
    // Each case is checked three ways that must agree: a plain standard-error file, the same lines
    // stamped as in the server's own log, and LastLines fed line by line without newlines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string err, own;
        for (const auto& line : c.lines) {
            err += line + "\n";
            // The prefix the server's own log puts before each error line.
            own += "2024-05-01 10:00:00 ERROR:" + line + "\n";
        }
        write_file(dir / "stderr.log", err);
        write_file(dir / "Realmd.log", own);
        EXPECT_EQ(server::reason_at_end(dir / "stderr.log"), c.reason);
        EXPECT_EQ(server::reason_at_end(dir / "Realmd.log"), c.reason);
        // A fresh LastLines for each case, so no earlier line is kept.
        server::LastLines read;
        for (const auto& line : c.lines) read.add(line);
        EXPECT_EQ(read.reason(), c.reason);
    }
}

// A failed database connection is told on two lines, the cause first; a list
// of missing client-data files is its header and one path a line, as long as
// there are files, then the server ends. The PlayerBots module's advice is
// advice too.
TEST(EndReason, AConnectionFailureKeepsItsCauseAndAFileListItsHeader) {
    // A cause line as the login server prints it, before its final "Cannot connect" line.
    const std::string denied =
        "Could not connect to MySQL database at 127.0.0.1: Access denied for user 'mangos'@'127.0.0.1' (using "
        "password: YES)";
    const std::string locked =
        "Could not connect to MySQL database at 127.0.0.1: Access denied, this account is locked";
    const std::string refused =
        "Could not connect to MySQL database at 127.0.0.1: Can't connect to server on "
        "'127.0.0.1' (115)";
    // The header of a missing client-data file list. The expected reason is this header plus the
    // first path only.
    const std::string header = "Some required *.dbc files (3 from 137) not found or not compatible:";
    // Forty paths follow the header. The expected reason still starts from the header, so a list
    // longer than the lines kept keeps its start.
    std::vector<std::string> long_list = {"Loading DBC files…", "", header};
    for (int i = 0; i < 40; ++i) long_list.push_back("C:/Jeu/Server/Data/dbc/Fichier" + std::to_string(i) + ".dbc");
    // A cause joins the final line only when it comes right before it, blank lines aside. A
    // non-path line after a list ends the list and becomes the reason. A path line with a version
    // note is kept whole. The advice lines about updating are dropped.
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::optional<std::string> reason;
    } cases[] = {
        {"login server, refused",
         {"Using configuration file realmd.conf.", denied, "", "Cannot connect to database"},
         denied + " Cannot connect to database"},
        {"login server, locked account",
         {locked, "Cannot connect to database"},
         locked + " Cannot connect to database"},
        {"world server, no server, connection text masked",
         {"Loading…", refused, "", "Cannot connect to world database 127.0.0.1;3317;mangos;Pw-7;tbcmangos"},
         refused + " Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos"},
        {"the final line alone", {"chargement", "Cannot connect to database"}, "Cannot connect to database"},
        {"a cause that is not the line before",
         {denied, "autre chose", "Cannot connect to database"},
         "Cannot connect to database"},
        {"a cause without its final line", {denied}, denied},
        {"file list",
         {"", header, "/srv/Data/dbc/Spell.dbc", "/srv/Data/dbc/Item.dbc", "/srv/Data/dbc/Map.dbc"},
         header + " /srv/Data/dbc/Spell.dbc"},
        {"a list longer than the lines kept", long_list, header + " C:/Jeu/Server/Data/dbc/Fichier0.dbc"},
        // The real server's line for a file of another client version, before a missing one.
        {"a file of another version, then a missing file",
         {"", header,
          "/srv/Server/Data/dbc/Spell.dbc (exist, but have 216 fields instead 218) Wrong client version DBC file?",
          "/srv/Server/Data/dbc/Map.dbc"},
         header + " /srv/Server/Data/dbc/Spell.dbc (exist, but have 216 fields instead 218) Wrong client version DBC "
                  "file?"},
        {"a missing file, then a file of another version",
         {header, "/srv/Server/Data/dbc/Map.dbc",
          "/srv/Server/Data/dbc/Spell.dbc (exist, but have 216 fields instead 218) Wrong client version DBC file?"},
         header + " /srv/Server/Data/dbc/Map.dbc"},
        {"a header without its paths", {"chargement", header}, header},
        {"a line after the list ends it",
         {header, "/srv/Data/dbc/Spell.dbc", "Halting process..."},
         "Halting process..."},
        {"PlayerBots advice",
         {"The table `playerbot_db_version` in your [PLAYERBOT] database is missing or corrupt.",
          "These updates are included in the [sql/PlayerBot] folder.",
          "Please read the [doc/README.Playerbot] file for instructions on updating."},
         "The table `playerbot_db_version` in your [PLAYERBOT] database is missing or corrupt."},
    };
    // One directory serves every case, because each case rewrites Realmd.log.
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is checked on LastLines and on the same lines stamped in a file, and both must
        // give the same reason.
        server::LastLines read;
        std::string own;
        for (const auto& line : c.lines) {
            read.add(line);
            own += "2024-05-01 10:00:00 ERROR:" + line + "\n";
        }
        EXPECT_EQ(read.reason(), c.reason);
        write_file(dir / "Realmd.log", own);
        EXPECT_EQ(server::reason_at_end(dir / "Realmd.log"), c.reason);
    }
}

// In a server's own log, a stamped line without "ERROR:" says what the server
// is doing: never the reason, nor the lines without a stamp that continue it.
// The lines that continue an error are part of it, as the real server writes a
// list of client-data files.
TEST(EndReason, AProgressLineOfTheOwnLogIsNeverTheReason) {
    ScratchDir dir;
    const std::string header = "Some required *.dbc files (2 from 218) not found or not compatible:";
    // A stamped line without "ERROR:" is never the reason, nor are the unstamped lines after it.
    // Unstamped lines after an "ERROR:" line continue it, so a header on the next line joins with
    // its first path. A file with no stamps takes every line as a candidate.
    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> reason;
    } cases[] = {
        {"progress alone", "2026-12-16 14:09:06 Login Database total connections: 2\n", std::nullopt},
        {"an error, then progress",
         "2026-12-16 14:09:06 ERROR:Cannot connect to database\n2026-12-16 14:09:07 Halting process...\n",
         "Cannot connect to database"},
        {"progress continued without a stamp",
         "2026-12-16 14:09:05 ERROR:la cause\n2026-12-16 14:09:06 Chargement :\n  suite du chargement\n", "la cause"},
        {"an error continued without a stamp",
         "2026-12-16 14:09:06 Loading DBC...\n2026-12-16 14:09:06 ERROR:\n" + header +
             "\n/srv/Data/dbc/Spell.dbc (exist, but have 216 fields instead 218) Wrong client version DBC file?\n"
             "/srv/Data/dbc/Map.dbc\n",
         header + " /srv/Data/dbc/Spell.dbc (exist, but have 216 fields instead 218) Wrong client version DBC file?"},
        {"a file without stamps", "Loading…\ndatabase out of date\n", "database out of date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "Realmd.log", c.bytes);
        EXPECT_EQ(server::reason_at_end(dir / "Realmd.log"), c.reason);
    }
}

// A world server that cannot reach its database prints the connection text,
// password included; one that finds no maps names the data folder twice.
TEST(EndReason, TheReasonShowsNoPasswordAndKeepsALongDataFolderWhole) {
    // A single line is masked like a line read from a file: the fourth field becomes "<masqué>".
    EXPECT_EQ(server::reason_line("Cannot connect to world database 127.0.0.1;3317;mangos;app-Pw-42;tbcmangos"),
              "Cannot connect to world database 127.0.0.1;3317;mangos;<masqué>;tbcmangos");
    // The stamp and "ERROR:" are stripped from a single line too, before masking.
    EXPECT_EQ(server::reason_line("2024-05-01 10:00:00 ERROR:Cannot connect to login database h;p;u;pw;tbcrealmd"),
              "Cannot connect to login database h;p;u;<masqué>;tbcrealmd");
    // Once the stamp is removed, an empty error says nothing.
    EXPECT_EQ(server::reason_line("2024-05-01 10:00:00 ERROR:"), std::nullopt) << "the stamp alone says nothing";

    const std::string data =
        "C:\\Users\\Joueur\\Documents\\" + std::string(160, 'j') + "\\Quillmere Rizavad Orvane\\Server\\Data/";
    // The folder is at least 220 bytes and appears twice. The whole line must come back unchanged.
    ASSERT_GE(data.size(), 220u);
    const std::string maps = "Correct *.map files not found in path '" + data +
                             "maps' or *.vmtree/*.vmtile files in '" + data +
                             "vmaps'. Please place *.map and vmap files in appropriate directories or correct the "
                             "DataDir value in the mangosd.conf file.";
    EXPECT_EQ(server::reason_line(maps), maps);
}

TEST(EndReason, AHugeLogCostsOnlyItsEndAndSpecialFilesAreNeverWaitedFor) {
    ScratchDir dir;
    write_file(dir / "Server.log", "");
    // Makes the file 8 GiB (8 shifted left 30 bits) before the reason is appended.
    test::resize_file(dir / "Server.log", 8ull << 30);  // sparse where the file system allows
    // The leading newline separates the reason from the bytes of the enlarged file.
    append(dir / "Server.log", "\nCorrect *.map files not found\n");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(server::reason_at_end(dir / "Server.log"), "Correct *.map files not found");
    // Finishing in under a second over 8 GiB shows only the end of the file is read.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);

    // A missing file and a directory both give no reason rather than failing.
    EXPECT_EQ(server::reason_at_end(dir / "absent.log"), std::nullopt);
    EXPECT_EQ(server::reason_at_end(dir.path()), std::nullopt);
    // Starts with a non-empty value, so the final check proves the call ran and returned nullopt.
    std::optional<std::string> piped = "non lu";
#ifdef _WIN32
    // A named pipe, so reading it could wait for a writer. The test expects the call to end
    // without waiting.
    test::NamedPipe pipe;
    EXPECT_TRUE(test::ends_without_blocking(pipe, [&] { piped = server::reason_at_end(pipe.path()); }));
#else
    // The same check with a FIFO under a log file's name.
    test::make_fifo(dir / "Realmd.log");
    EXPECT_TRUE(
        test::ends_without_blocking(dir / "Realmd.log", [&] { piped = server::reason_at_end(dir / "Realmd.log"); }));
#endif
    EXPECT_EQ(piped, std::nullopt);
}

// Cases: a quoted name, an unquoted name with a subfolder and a trailing comment, a commented-out
// line with an empty value, a path leaving the logs folder, an absolute path, and a different key.
// Only the first two give a name, relative to Logs/server.
TEST(EndReason, TheOwnLogIsTheLogFileOfTheConfigurationInsideLogsServer) {
    ScratchDir root;
    const fs::path conf = root / "Server" / "Config" / "realmd.conf";
    struct Case {
        std::string text;
        std::optional<fs::path> name;
    } cases[] = {
        {"LogLevel = 0\nLogFileLevel = 0\nLogFile = \"Realmd.log\"\n", fs::path("Realmd.log")},
        {"  LogFile=sous/dossier.log   # commentaire\n", fs::path("sous") / "dossier.log"},
        {"#LogFile = \"Realmd.log\"\nLogFile = \"\"\n", std::nullopt},
        {"LogFile = \"../../UserData/settings.json\"\n", std::nullopt},
        {"LogFile = \"/etc/passwd\"\n", std::nullopt},
        {"LogsDir = \"Logs/server\"\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(conf, c.text);
        EXPECT_EQ(server::own_log_name(root.path(), "realmd"), c.name);
    }
    // Without the configuration file there is no own log.
    fs::remove(conf);
    EXPECT_EQ(server::own_log_name(root.path(), "realmd"), std::nullopt);
}

TEST(EndReason, TheFileNamedIsTheOneThatHoldsTheReason) {
    const std::string ended = "realmd s'est arrêté (code 1)";
    // The file named as the player reads it: with the system's separator.
    const auto see = [](std::string_view file) {
        return ", voir " + platform::shown_path_text("Logs/server/" + std::string(file));
    };
    // err and own_log are the contents of standard error and of the own log. Nullopt means the
    // file is not written. The message is the ending text, ", voir" and the file name, then " : "
    // and the reason when there is one.
    struct Case {
        const char* what;
        std::optional<std::string> err, own_log;
        bool conf_names_log;
        std::string message;
    } cases[] = {
        {"standard error first", "base trop ancienne\n", "autre chose\n", true,
         ended + see("realmd.stderr.log") + " : base trop ancienne"},
        {"blank standard error: the own log", "\n \n", "Realmd.log dit pourquoi\n---\n", true,
         ended + see("Realmd.log") + " : Realmd.log dit pourquoi"},
        {"an own log without a line is still named", "", std::nullopt, true, ended + see("Realmd.log")},
        {"no own log: the standard output", "", "ignoré\n", false, ended + see("realmd.stdout.log")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh root for each case, so one case's files never leak into the next.
        ScratchDir root;
        const fs::path logs = root / "Logs" / "server";
        // The standard output always holds a banner. In the last case it is named, but the
        // expected message quotes no line from it.
        write_file(logs / "realmd.stdout.log", "bannière du serveur\n");
        if (c.err) write_file(logs / "realmd.stderr.log", *c.err);
        if (c.own_log) write_file(logs / "Realmd.log", *c.own_log);
        // An empty configuration names no own log, so Realmd.log is ignored even when it exists.
        write_file(root / "Server" / "Config" / "realmd.conf", c.conf_names_log ? "LogFile = \"Realmd.log\"\n" : "");
        EXPECT_EQ(server::end_message(ended, server::login_server_end_reason(root.path())), c.message);
    }

    // The world server: the line its readers kept from standard error, else its own log.
    ScratchDir root;
    // For the world server, a line already kept from standard error wins and names the console
    // log. Without it, the own log from the configuration is quoted.
    write_file(root / "Server" / "Config" / "mangosd.conf", "LogFile = \"Server.log\"\n");
    write_file(root / "Logs" / "server" / "Server.log", "Loading…\ndatabase out of date\n");
    EXPECT_EQ(server::end_message("fin", server::world_server_end_reason(root.path(), "Correct *.map files not found")),
              "fin" + see("mangosd.console.log") + " : Correct *.map files not found");
    EXPECT_EQ(server::end_message("fin", server::world_server_end_reason(root.path(), std::nullopt)),
              "fin" + see("Server.log") + " : database out of date");
    // Without a configuration there is no own log, so only the console log is named, with no
    // reason.
    fs::remove(root / "Server" / "Config" / "mangosd.conf");
    EXPECT_EQ(server::end_message("fin", server::world_server_end_reason(root.path(), std::nullopt)),
              "fin" + see("mangosd.console.log"));
}

}  // namespace
