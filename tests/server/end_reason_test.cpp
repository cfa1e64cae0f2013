#include "server/end_reason.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "support/fifo.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qro;
using qro::test::ScratchDir;
using qro::test::write_file;

namespace {

void append(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

TEST(EndReason, TheLastLineThatSaysSomethingIsTakenFromTheEndOfTheFile) {
    ScratchDir dir;
    const std::string long_line(400, 'r');
    struct Case {
        std::string bytes;
        std::optional<std::string> line;
    } cases[] = {
        {"bannière\nDatabase out of date\n\n  \t\r\n", "Database out of date"},
        {"première\r\nseconde\r\n", "seconde"},
        {"la cause\n----------\n******\n", "la cause"},
        {"   autour   ", "autour"},
        {"recouvert\rpar ceci\n", "recouvert par ceci"},
        {long_line + "\n", std::string(300, 'r') + "…"},
        {"", std::nullopt},
        {"\n\n===\n", std::nullopt},
        // Only the end is read: a reason further back than that is not found.
        {"trop loin\n" + std::string(20000, '\n'), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        write_file(dir / "log", c.bytes);
        EXPECT_EQ(server::last_meaningful_line(dir / "log"), c.line);
    }

    // The end of a line longer than what is read, cut inside a character: the
    // text starts at the next whole character.
    std::string units;
    for (int i = 0; i < 8000; ++i) units += "aé";
    write_file(dir / "log", units + "\n");
    const auto cut = server::last_meaningful_line(dir / "log");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(platform::is_valid_utf8(*cut));
    EXPECT_TRUE(cut->starts_with("a") || cut->starts_with("é")) << *cut;
    EXPECT_TRUE(cut->ends_with("…"));
}

TEST(EndReason, AHugeLogCostsOnlyItsEndAndSpecialFilesAreNeverWaitedFor) {
    ScratchDir dir;
    write_file(dir / "Server.log", "");
    test::resize_file(dir / "Server.log", 8ull << 30);  // sparse where the file system allows
    append(dir / "Server.log", "\nCorrect *.map files not found\n");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(server::last_meaningful_line(dir / "Server.log"), "Correct *.map files not found");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);

    EXPECT_EQ(server::last_meaningful_line(dir / "absent.log"), std::nullopt);
    EXPECT_EQ(server::last_meaningful_line(dir.path()), std::nullopt);
    std::optional<std::string> piped = "non lu";
#ifdef _WIN32
    test::NamedPipe pipe;
    EXPECT_TRUE(test::ends_without_blocking(pipe, [&] { piped = server::last_meaningful_line(pipe.path()); }));
#else
    test::make_fifo(dir / "Realmd.log");
    EXPECT_TRUE(test::ends_without_blocking(dir / "Realmd.log",
                                            [&] { piped = server::last_meaningful_line(dir / "Realmd.log"); }));
#endif
    EXPECT_EQ(piped, std::nullopt);
}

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
    fs::remove(conf);
    EXPECT_EQ(server::own_log_name(root.path(), "realmd"), std::nullopt);
}

TEST(EndReason, TheFileNamedIsTheOneThatHoldsTheReason) {
    const std::string ended = "realmd s'est arrêté (code 1)";
    struct Case {
        const char* what;
        std::optional<std::string> err, own_log;
        bool conf_names_log;
        std::string message;
    } cases[] = {
        {"standard error first", "base trop ancienne\n", "autre chose\n", true,
         ended + ", voir Logs/server/realmd.stderr.log : base trop ancienne"},
        {"blank standard error: the own log", "\n \n", "Realmd.log dit pourquoi\n---\n", true,
         ended + ", voir Logs/server/Realmd.log : Realmd.log dit pourquoi"},
        {"an own log without a line is still named", "", std::nullopt, true, ended + ", voir Logs/server/Realmd.log"},
        {"no own log: the standard output", "", "ignoré\n", false, ended + ", voir Logs/server/realmd.stdout.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir root;
        const fs::path logs = root / "Logs" / "server";
        write_file(logs / "realmd.stdout.log", "bannière du serveur\n");
        if (c.err) write_file(logs / "realmd.stderr.log", *c.err);
        if (c.own_log) write_file(logs / "Realmd.log", *c.own_log);
        write_file(root / "Server" / "Config" / "realmd.conf", c.conf_names_log ? "LogFile = \"Realmd.log\"\n" : "");
        EXPECT_EQ(server::end_message(ended, server::login_server_end_reason(root.path())), c.message);
    }

    // The world server: the line its readers kept from standard error, else its own log.
    ScratchDir root;
    write_file(root / "Server" / "Config" / "mangosd.conf", "LogFile = \"Server.log\"\n");
    write_file(root / "Logs" / "server" / "Server.log", "Loading…\ndatabase out of date\n");
    EXPECT_EQ(server::end_message("fin", server::world_server_end_reason(root.path(), "Correct *.map files not found")),
              "fin, voir Logs/server/mangosd.console.log : Correct *.map files not found");
    EXPECT_EQ(server::end_message("fin", server::world_server_end_reason(root.path(), std::nullopt)),
              "fin, voir Logs/server/Server.log : database out of date");
    fs::remove(root / "Server" / "Config" / "mangosd.conf");
    EXPECT_EQ(server::end_message("fin", server::world_server_end_reason(root.path(), std::nullopt)),
              "fin, voir Logs/server/mangosd.console.log");
}

}  // namespace
