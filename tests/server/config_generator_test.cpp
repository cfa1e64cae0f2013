/*
 * Tests generation of the server configuration files from shipped templates: Install builds a
 * scratch root holding the four .conf.dist templates, and generate_server_configs copies them into
 * working copies under Server/Config, replaces the keys it owns and writes each .conf there, plus
 * a second aiplayerbot.conf beside the templates. Most checks read the written files as text and
 * look for whole lines, so line ends, indentation and comments count. The line matching, value
 * formatting and bot account count are also tested directly. Failure tests break one file or
 * folder at a time and check that the error names the path that failed and gives the system's
 * text.
 */
#include "server/config_generator.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include "paths/paths.h"
#include "platform/system.h"
#include "server/server_common.h"
#include "support/scratch.h"
#ifdef _WIN32
#include "platform/win32/text.h"
#else
#include "support/mounts.h"
#endif

namespace fs = std::filesystem;
using namespace qro::server;
using qro::credentials::DbCredentials;
using qro::settings::Settings;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

namespace {

// Small hand-written templates: an active line for each replaced key, realmd with
// CR LF ends and an indented BindIP, aiplayerbot without a final line feed.
const fs::path kTemplates = fs::path(__FILE__).parent_path() / "templates";
const char* const kNames[] = {"realmd", "mangosd", "aiplayerbot", "ahbot"};
// The third field must never appear in a generated file (checked in the first test); the first two
// go into every database line.
const DbCredentials kCredentials{"mangos", "Pw4Servers", "RootOnly"};

// The platform's wording for a generic error code, so expectations follow whatever error_text
// produces.
std::string system_text(std::errc code) { return qro::platform::error_text(std::make_error_code(code)); }

// An installation root holding only the shipped templates.
struct Install {
    ScratchDir dir;
    Install() {
        // The root holds only the templates under Server/mangos-tbc; everything else must be
        // created by the generator.
        for (auto name : kNames) write_file(shipped(name), read_file(kTemplates / (std::string(name) + ".conf.dist")));
    }
#ifdef _WIN32
    ~Install() {
        if (held) ::CloseHandle(held);
    }
    // The file stays open, sharing nothing, while the installation lives.
    void hold(const fs::path& file) {
        // Share mode 0 means any other open of the file fails with a sharing violation while the
        // handle stays open.
        held = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
    }
    // Stays null when hold was never called, so the destructor closes only a handle that was
    // opened.
    HANDLE held = nullptr;
#endif
    const fs::path& root() const { return dir.path(); }
    fs::path shipped(std::string_view name) const {
        return dir / "Server" / "mangos-tbc" / (std::string(name) + ".conf.dist");
    }
    fs::path working_copy(std::string_view name) const {
        return dir / "Server" / "Config" / (std::string(name) + ".conf.dist");
    }
    fs::path conf(std::string_view name) const { return dir / "Server" / "Config" / (std::string(name) + ".conf"); }
    std::string read_conf(std::string_view name) const { return read_file(conf(name)); }
    void edit_shipped(std::string_view name, const std::string& from, const std::string& to) const {
        std::string text = read_file(shipped(name));
        const auto at = text.find(from);
        // The assertion makes a template that no longer holds the text fail loudly instead of
        // leaving the edit undone.
        ASSERT_NE(at, std::string::npos) << from;
        write_file(shipped(name), text.replace(at, from.size(), to));
    }
    std::expected<void, std::string> generate(const Settings& settings = {}) const {
        // Default settings unless a test passes its own; the credentials are always kCredentials.
        return generate_server_configs(root(), kCredentials, settings);
    }
};

bool has_line(const std::string& text, const std::string& line) {
    // A whole line ending in LF, at the start of the text or right after an LF: in "a\nb" the line
    // "a" is found but "b" is not, and a line ending in CR LF never matches.
    return text.starts_with(line + "\n") || text.find("\n" + line + "\n") != std::string::npos;
}
#define EXPECT_LINE(text, line) EXPECT_TRUE(has_line(text, line)) << "missing line: " << (line)
#define EXPECT_NO_LINE(text, line) EXPECT_FALSE(has_line(text, line)) << "unexpected line: " << (line)

}  // namespace

TEST(ConfigGenerator, WritesTheFourFilesBoundToThisInstallation) {
    Install install;
    // The message operand is only evaluated on failure, so the second generation runs only to show
    // the error.
    ASSERT_TRUE(install.generate()) << install.generate().error();
    // The expected paths use forward slashes; the realmd text below keeps the commented #BindIP
    // line and replaces only the active one.
    const std::string root = qro::paths::to_forward_slashes(install.root());

    // CR LF read, LF written with one final line feed; indentation and trailing comments
    // of replaced lines dropped; only the first of two active lines replaced.
    EXPECT_EQ(install.read_conf("realmd"),
              "###############################################\n"
              "# Realmd configuration file\n"
              "###############################################\n"
              "\n"
              "[RealmdConf]\n"
              "ConfVersion=2020010501\n"
              "\n"
              "LoginDatabaseInfo = \"127.0.0.1;3317;mangos;Pw4Servers;tbcrealmd\"\n"
              "LogsDir = \"" +
                  root +
                  "/Logs/server\"\n"
                  "#BindIP = \"192.168.1.2\"\n"
                  "BindIP = \"127.0.0.1\"\n"
                  "RealmServerPort = 3726\n"
                  "PidFile = \"" +
                  root +
                  "/Logs/server/realmd.pid\"\n"
                  "LogFile = \"Realmd.log\"\n"
                  "WaitAtStartupError = 0\n"
                  "StrictVersionCheck = 0\n"
                  "StrictVersionCheck = 1\n");

    const std::string mangosd = install.read_conf("mangosd");
    // "A longer key stays": Rate.XP.Kill is replaced while Rate.XP.Kill.Elite keeps its template
    // line.
    for (const std::string& line : {
             "DataDir = \"" + root + "/Server/Data\"",
             "LogsDir = \"" + root + "/Logs/server\"",
             std::string("LoginDatabaseInfo = \"127.0.0.1;3317;mangos;Pw4Servers;tbcrealmd\""),
             std::string("WorldDatabaseInfo = \"127.0.0.1;3317;mangos;Pw4Servers;tbcmangos\""),
             std::string("CharacterDatabaseInfo = \"127.0.0.1;3317;mangos;Pw4Servers;tbccharacters\""),
             std::string("LogsDatabaseInfo = \"127.0.0.1;3317;mangos;Pw4Servers;tbclogs\""),
             std::string("BindIP = \"127.0.0.1\""),
             std::string("WorldServerPort = 8087"),
             "PidFile = \"" + root + "/Logs/server/mangosd.pid\"",
             std::string("DBC.Locale = 255"),
             std::string("Expansion = 1"),
             std::string("Console.Enable = 1"),
             std::string("Ra.Enable = 0"),
             std::string("SOAP.Enabled = 0"),
             // Row defaults, written as stored; a commented line and a longer key stay.
             std::string("GameType = 0"),
             std::string("Motd = \"Bienvenue dans Quillmere Rizavad Orvane !\""),
             std::string("#    Motd = \"commented first: never replaced\""),
             std::string("Visibility.Distance.Continents = 100"),
             std::string("Rate.XP.Kill = 1"),
             std::string("Rate.XP.Kill.Elite = 1"),
             std::string("Ra.Port = 3443"),
         })
        EXPECT_LINE(mangosd, line);
    // The third credential must appear nowhere in the world server's file.
    EXPECT_EQ(mangosd.find("RootOnly"), std::string::npos) << "the root password never goes to the servers";

    // Switches on by default: the template's own lines stay.
    const std::string bots = install.read_conf("aiplayerbot");
    EXPECT_LINE(bots, "AiPlayerbot.Enabled = 1");
    EXPECT_LINE(bots, "AiPlayerbot.MaxRandomBots = 50");
    EXPECT_LINE(bots, "AiPlayerbot.RandomBotMaxLevel = 70");
    EXPECT_LINE(bots, "AiPlayerbot.RandomBotAccountCount = 6");
    // The template has no final line feed; the written file must end with exactly one.
    EXPECT_TRUE(bots.ends_with("AiPlayerbot.BotAutologin = 0\n"));
    // The copy beside the templates must match the one in Config byte for byte.
    EXPECT_EQ(read_file(install.dir / "Server" / "mangos-tbc" / "aiplayerbot.conf"), bots);
    const std::string ahbot = install.read_conf("ahbot");
    EXPECT_LINE(ahbot, "AuctionHouseBot.Chance.Sell = 10");
    EXPECT_LINE(ahbot, "AuctionHouseBot.Chance.Buy = 10");

    // Working copies keep the shipped bytes as they are, CR LF ends included; only the .conf files
    // are normalised.
    for (auto name : kNames) EXPECT_EQ(read_file(install.working_copy(name)), read_file(install.shipped(name)));
    EXPECT_TRUE(fs::is_directory(install.dir / "Logs" / "server"));
    EXPECT_TRUE(fs::is_directory(install.dir / "Server" / "Data"));
}

TEST(ConfigGenerator, OverridesAreWrittenAsStoredAndSwitchesOffReplaceTheirLines) {
    Install install;
    Settings settings;
    settings.partybots_enabled = false;
    settings.ahbot_enabled = false;
    // Values are written as given, without range checks; keys that are not rows are dropped, and a
    // bot row feeds the account count.
    settings.conf = {
        {"Rate.XP.Kill", "2.00"},
        {"Motd", "Le \"meilleur\" royaume, été compris"},
        {"GameType", "6"},
        {"MaxPlayerLevel", "255"},  // bounds are the editor's business
        {"AiPlayerbot.MaxRandomBots", "2000"},
        {"Not.A.Row", "1"},
    };
    ASSERT_TRUE(install.generate(settings)) << install.generate(settings).error();

    const std::string mangosd = install.read_conf("mangosd");
    EXPECT_LINE(mangosd, "Rate.XP.Kill = 2.00");
    // Double quotes inside a Text value become single quotes, so the quoted value cannot end
    // early.
    EXPECT_LINE(mangosd, "Motd = \"Le 'meilleur' royaume, été compris\"");
    EXPECT_LINE(mangosd, "GameType = 6");
    EXPECT_LINE(mangosd, "MaxPlayerLevel = 255");
    EXPECT_EQ(mangosd.find("Not.A.Row"), std::string::npos);

    const std::string bots = install.read_conf("aiplayerbot");
    // A switch turned off writes its own value over the template's line.
    EXPECT_LINE(bots, "AiPlayerbot.Enabled = 0");
    EXPECT_LINE(bots, "AiPlayerbot.MaxRandomBots = 2000");
    // The expected counts all fit one account per nine bots, rounded up, at least one: 2000 gives
    // (2000 + 8) / 9 = 223.
    EXPECT_LINE(bots, "AiPlayerbot.RandomBotAccountCount = 223");
    EXPECT_EQ(read_file(install.dir / "Server" / "mangos-tbc" / "aiplayerbot.conf"), bots);
    const std::string ahbot = install.read_conf("ahbot");
    EXPECT_LINE(ahbot, "AuctionHouseBot.Chance.Sell = 0");
    // With the auction bot off, both chances are written as 0.
    EXPECT_LINE(ahbot, "AuctionHouseBot.Chance.Buy = 0");
}

TEST(ConfigGenerator, SwitchesOnNeedNoLineInTheTemplates) {
    Install install;
    // Both switches stay on, so the lines they would replace can be missing and generation still
    // succeeds.
    install.edit_shipped("aiplayerbot", "AiPlayerbot.Enabled = 1\n", "");
    install.edit_shipped("ahbot", "AuctionHouseBot.Chance.Sell = 10\nAuctionHouseBot.Chance.Buy = 10\n", "");
    EXPECT_TRUE(install.generate());

    Settings off;
    off.ahbot_enabled = false;
    // Turned off, the switch needs its line, and the missing key is named in the error.
    EXPECT_EQ(install.generate(off), std::unexpected("clé absente du modèle CMaNGOS : AuctionHouseBot.Chance.Sell"));
}

TEST(ConfigGenerator, ControlCharactersInOverridesNeverReachTheFiles) {
    Install install;
    Settings settings;
    // Each value holds an LF, CR, tab or NEL; the Motd one tries to add a Ra.Enable line of its
    // own. Every such override must be dropped and the template default kept.
    settings.conf = {
        {"Motd", "Salut\nRa.Enable = 1"},      {"Rate.XP.Kill", "2\r"}, {"GameType", "1\t"},
        {"Rate.Honor", "3\xC2\x85"},  // NEL
        {"AiPlayerbot.MaxRandomBots", "90\n"},
    };
    ASSERT_TRUE(install.generate(settings));

    const std::string mangosd = install.read_conf("mangosd");
    EXPECT_LINE(mangosd, "Motd = \"Bienvenue dans Quillmere Rizavad Orvane !\"");
    EXPECT_LINE(mangosd, "Rate.XP.Kill = 1");
    EXPECT_LINE(mangosd, "GameType = 0");
    EXPECT_LINE(mangosd, "Rate.Honor = 1");
    EXPECT_LINE(mangosd, "Ra.Enable = 0");
    EXPECT_NO_LINE(mangosd, "Ra.Enable = 1");
    EXPECT_EQ(mangosd.find('\r'), std::string::npos);
    // The bot maximum with a trailing LF is ignored too, so the count stays at the 6 given by the
    // default of 50.
    EXPECT_LINE(install.read_conf("aiplayerbot"), "AiPlayerbot.RandomBotAccountCount = 6");
}

TEST(ConfigGenerator, RandomBotAccountCount) {
    const struct {
        const char* max_bots;
        std::uint32_t accounts;
    } cases[] = {
        {"0", 1},
        {"9", 1},
        {"10", 2},
        {"50", 6},
        {"2000", 223},
        {"+18", 2},
        {"007", 1},
        {"4294967295", 477218589},
        // Unreadable: the maximum counts as 50.
        {"", 6},
        {"+", 6},
        {"++18", 6},
        {" 18", 6},
        {"18 ", 6},
        {"-9", 6},
        {"x", 6},
        {"1.5", 6},
        {"4294967296", 6},
    };
    // One leading plus is accepted, as are leading zeros and the full 32-bit maximum (4294967295
    // gives 477218589); white space, minus, decimals, a second plus and 4294967296 (one past the
    // 32-bit maximum) fall back to 50.
    for (const auto& c : cases) EXPECT_EQ(random_bot_account_count(c.max_bots), c.accounts) << '"' << c.max_bots << '"';

    // A bot row with no stored value gives its default; a stored value comes back unparsed; a key
    // that is not a bot row gives empty text.
    EXPECT_EQ(lookup_bot_setting_value({}, "AiPlayerbot.MaxRandomBots"), "50");
    EXPECT_EQ(lookup_bot_setting_value({{"AiPlayerbot.MaxRandomBots", "+18"}}, "AiPlayerbot.MaxRandomBots"), "+18");
    // Motd has a stored value here, yet the result is empty because only bot rows are looked up.
    EXPECT_EQ(lookup_bot_setting_value({{"Motd", "x"}}, "Motd"), "") << "not a bot row";
}

TEST(ConfigGenerator, LineMatching) {
    const struct {
        const char* line;
        bool matches;
    } cases[] = {
        {"Rate.XP.Kill = 1", true},
        {"Rate.XP.Kill=1", true},
        {"\t  Rate.XP.Kill\t =   1   # with a comment", true},
        {"\xC2\xA0Rate.XP.Kill\xE3\x80\x80= 1", true},  // Unicode white space
        {"Rate.XP.Kill =", true},
        {"# Rate.XP.Kill = 1", false},
        {"#Rate.XP.Kill = 1", false},
        {"Rate.XP.Kill.Elite = 1", false},
        {"Rate.XP.KillBonus = 1", false},
        {"Rate.XP.Kill", false},
        {"Rate.XP.Kill   ", false},
        {"Rate.XP.Kill : 1", false},
        {"rate.xp.kill = 1", false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {c.line, "Other = 1"};
        // The key must be followed, after optional white space of any Unicode kind, by '=';
        // commented, longer, differently cased or '='-less lines don't match, and a match is
        // rewritten whole as "Key = value", trailing comment dropped.
        const auto set = set_conf_value(lines, "Rate.XP.Kill", "2.00");
        EXPECT_EQ(set.has_value(), c.matches) << c.line;
        EXPECT_EQ(lines[0], c.matches ? "Rate.XP.Kill = 2.00" : c.line);
        // The line after a match is never touched.
        EXPECT_EQ(lines[1], "Other = 1");
    }

    std::vector<std::string> twice = {"Key = 1", "Key = 2"};
    EXPECT_TRUE(set_conf_value(twice, "Key", "3"));
    // Only the first active line for a key is replaced; later ones stay as they were.
    EXPECT_EQ(twice, (std::vector<std::string>{"Key = 3", "Key = 2"}));
    std::vector<std::string> none = {"# Key = 1"};
    // No active line at all gives the missing-key error naming the key.
    EXPECT_EQ(set_conf_value(none, "Key", "3"), std::unexpected("clé absente du modèle CMaNGOS : Key"));
}

TEST(ConfigGenerator, ValueForms) {
    const SettingDef& motd = WORLD_SETTINGS[1];
    ASSERT_EQ(motd.key, "Motd");
    // Text rows are always quoted: an empty value becomes two double quotes, and inner double
    // quotes become single ones.
    EXPECT_EQ(format_setting_value(motd, ""), "\"\"");
    EXPECT_EQ(format_setting_value(motd, "a \"b\" c"), "\"a 'b' c\"");
    EXPECT_EQ(format_setting_value(WORLD_SETTINGS[0], "a \"b\""), "a \"b\"") << "only Text rows are quoted";
    // Backslashes become forward slashes and the whole path is quoted.
    EXPECT_EQ(quote_conf_path("C:\\Jeux\\Orvane\\Logs/server"), "\"C:/Jeux/Orvane/Logs/server\"");
    EXPECT_EQ(format_db_info(kCredentials, "tbclogs"), "\"127.0.0.1;3317;mangos;Pw4Servers;tbclogs\"");
}

#ifdef _WIN32
// The servers read their configuration and open the paths in it through the
// narrow calls of the C runtime (the ANSI code page), as the child's narrow
// reader does: under a folder with accents, or in a script the code page lacks,
// they still find their files.
TEST(ConfigGenerator, ServersFindTheirFilesUnderAnyFolderNameInEveryCodePage) {
    ScratchDir dir;
    // Folder names with Latin accents, Cyrillic and Japanese text, so at least one falls outside
    // most ANSI code pages.
    for (const fs::path& folder : {fs::path(u8"Jeux vidéo") / fs::path(u8"Données"), fs::path(u8"Игры") / "Orvane",
                                   fs::path(u8"ゲーム") / "Orvane"}) {
        const fs::path root = dir / folder;
        for (auto name : kNames)
            write_file(root / "Server" / "mangos-tbc" / (std::string(name) + ".conf.dist"),
                       read_file(kTemplates / (std::string(name) + ".conf.dist")));
        auto generated = generate_server_configs(root, kCredentials, {});
        ASSERT_TRUE(generated) << generated.error();
        write_file(root / "Server" / "Data" / "dbc" / "Spell.dbc", "sorts");
        write_file(root / "Logs" / "server" / "Server.log", "journal");
        auto server = [&](const char* conf, std::vector<std::string> args) {
            // The configuration argument goes right after the mode word, ahead of the key and
            // suffix.
            args.insert(args.begin() + 1, config_file_argument(root, conf));
            return qro::test::program_output(QRO_WIN32_CHILD_PATH, args);
        };
        // The child is expected to read the path under the key, add the suffix and print that
        // file's content.
        const auto spell = server("mangosd.conf", {"narrow-read", "DataDir", "/dbc/Spell.dbc"});
        EXPECT_EQ(spell.exit_code, 0) << folder.string();
        EXPECT_EQ(spell.out, "sorts");
        EXPECT_EQ(server("realmd.conf", {"narrow-read", "LogsDir", "/Server.log"}).out, "journal");
        EXPECT_EQ(server("mangosd.conf", {"narrow-write", "PidFile"}).out, "ok");
        // The write mode must create the pid file at the PidFile path, with the content the child
        // writes.
        EXPECT_EQ(read_file(root / "Logs" / "server" / "mangosd.pid"), "1234");
    }
}
#endif

TEST(ConfigGenerator, MissingKeyStopsTheRunAfterTheFilesAlreadyWritten) {
    Install install;
    // Earlier outputs, so the test can see which files a failed run leaves untouched.
    for (auto name : {"mangosd", "aiplayerbot", "ahbot"}) write_file(install.conf(name), "previous\n");
    // Commenting the active Rate.XP.Kill line makes the key missing from mangosd's template.
    install.edit_shipped("mangosd", "\nRate.XP.Kill = 1\n", "\n# Rate.XP.Kill = 1\n");

    EXPECT_EQ(install.generate(), std::unexpected("clé absente du modèle CMaNGOS : Rate.XP.Kill"));
    // realmd was already generated before the failure and keeps its new content.
    EXPECT_LINE(install.read_conf("realmd"), "RealmServerPort = 3726");
    for (auto name : {"mangosd", "aiplayerbot", "ahbot"}) EXPECT_EQ(install.read_conf(name), "previous\n") << name;
    // All four working copies are refreshed even though the run stopped, and the second
    // aiplayerbot.conf is never created.
    for (auto name : kNames) EXPECT_EQ(read_file(install.working_copy(name)), read_file(install.shipped(name)));
    EXPECT_FALSE(fs::exists(install.dir / "Server" / "mangos-tbc" / "aiplayerbot.conf"));
}

TEST(ConfigGenerator, WorkingCopiesAreRewrittenOnlyWhenTheyDiffer) {
    Install install;
    ASSERT_TRUE(install.generate());
    // Whole seconds: Windows keeps file times in steps of 100 ns.
    const auto long_ago =
        std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // 400 days back, so any rewrite shows as a newer time.
    for (auto name : kNames) fs::last_write_time(install.working_copy(name), long_ago);
    // The edited copy is also dated long ago, so only a comparison of contents can trigger its
    // rewrite.
    write_file(install.working_copy("ahbot"), "edited by hand\n");
    fs::last_write_time(install.working_copy("ahbot"), long_ago);

    ASSERT_TRUE(install.generate());
    for (auto name : {"realmd", "mangosd", "aiplayerbot"})
        EXPECT_EQ(fs::last_write_time(install.working_copy(name)), long_ago) << name;
    EXPECT_EQ(read_file(install.working_copy("ahbot")), read_file(install.shipped("ahbot")));
    // The edited copy is put back to the shipped content and so gets a new time.
    EXPECT_NE(fs::last_write_time(install.working_copy("ahbot")), long_ago);
}

// A full disk is told the same way whatever file it stops: the working copies,
// a generated file or its rename.
#ifndef _WIN32  // a small tmpfs stands for the full disk
TEST(ConfigGenerator, FullDiskNamesTheFolder) {
    Install install;
    const fs::path config = install.dir / "Server" / "Config";
    // 1u << 20 is a 1 MiB volume mounted over the Config folder.
    qro::test::TmpfsMount volume(config, 1u << 20);
    // Without the right to mount, the test is skipped rather than failed.
    if (volume.error() == std::strerror(EPERM)) GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_EQ(volume.error(), "");
    // Every file takes a page of its own there: eight files need 32 KiB at least.
    for (const std::uint64_t left : {0u, 8u << 10, 16u << 10, 24u << 10}) {
        SCOPED_TRACE(left);
        // Each round empties the volume first, then leaves 0, 8, 16 or 24 KiB free, so the disk
        // fills up at a different step each time.
        for (const auto& entry : fs::directory_iterator(config)) fs::remove_all(entry.path());
        qro::test::fill_volume(config, left);
        const auto result = install.generate();
        ASSERT_FALSE(result);
        // Whatever step fails, the error is the same words followed by the Config folder.
        EXPECT_EQ(result.error(), "disque plein : " + config.string());
    }
}
#endif

TEST(ConfigGenerator, FailuresNameWhatFailed) {
    // The expected words for a path that turns out to be a folder.
    const std::string is_dir = system_text(std::errc::is_a_directory);
    const struct {
        const char* what;
        std::function<void(Install&)> break_it;
        std::function<std::string(const fs::path& config, const fs::path& mangos)> expected;
    } cases[] = {
        {"shipped template missing", [](Install& i) { fs::remove(i.shipped("ahbot")); },
         [](auto&, auto& m) { return (m / "ahbot.conf.dist").string() + " : " + qro::test::missing_file_text(); }},
#ifdef _WIN32
        {"shipped template unreadable", [](Install& i) { i.hold(i.shipped("realmd")); },
         [](auto&, auto& m) {
             return (m / "realmd.conf.dist").string() + " : " +
                    qro::platform::win32::error_text(ERROR_SHARING_VIOLATION);
         }},
#else
        {"shipped template unreadable part-way",
         [](Install& i) {
             fs::remove(i.shipped("realmd"));
             // Reading /proc/self/mem from its start fails with an I/O error once the read reaches
             // unmapped memory.
             fs::create_symlink("/proc/self/mem", i.shipped("realmd"));
         },
         [](auto&, auto& m) { return (m / "realmd.conf.dist").string() + " : " + system_text(std::errc::io_error); }},
#endif
        {"working copy cannot be written", [](Install& i) { fs::create_directories(i.working_copy("mangosd")); },
         [&](auto& c, auto&) { return (c / "mangosd.conf.dist").string() + " : " + is_dir; }},
        {"template not UTF-8", [](Install& i) { write_file(i.shipped("realmd"), "BindIP = \"\xFF\"\n"); },
         [](auto& c, auto&) {
             return (c / "realmd.conf.dist").string() + " : " + system_text(std::errc::illegal_byte_sequence);
         }},
        {"generated file cannot be written", [](Install& i) { fs::create_directories(i.conf("ahbot")); },
         [&](auto&, auto&) { return is_dir; }},
        {"second aiplayerbot.conf cannot be written",
         [](Install& i) { fs::create_directories(i.dir / "Server" / "mangos-tbc" / "aiplayerbot.conf"); },
         [&](auto&, auto&) { return "aiplayerbot.conf : " + is_dir; }},
    };
    for (const auto& c : cases) {
        Install install;
        c.break_it(install);
        const auto result = install.generate();
        ASSERT_FALSE(result) << c.what;
        // Every case gets its own fresh installation, so one break cannot affect the next case.
        EXPECT_EQ(result.error(), c.expected(install.dir / "Server" / "Config", install.dir / "Server" / "mangos-tbc"))
            << c.what;
    }

    // A folder that cannot be created: the system's text alone.
    Install blocked;
    // A file named Logs blocks creating the Logs/server folder.
    write_file(blocked.dir / "Logs", "a file where a folder belongs");
    const auto result = blocked.generate();
    ASSERT_FALSE(result);
    // The error holds only the system's text: there is no " : " separating a path from it.
    EXPECT_EQ(result.error().find(" : "), std::string::npos) << result.error();
    // realmd.conf is not written, so the folders are created before any generated file.
    EXPECT_FALSE(fs::exists(blocked.conf("realmd")));
}
