// The window's save: the orchestrator writes settings.json, the window's edits
// over the settings it uses now, and reports the outcome through the status.

#include <gtest/gtest.h>

#include "orchestrator/dispatch.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"
#include "support/scratch.h"

namespace qro::orchestrator {
namespace {

using qro::test::StateFixture;

TEST(ApplySettings, TheWindowsEditsGoOverTheSettingsInUseThenArePublished) {
    settings::Settings start;
    start.conf = {{"AiPlayerbot.MinRandomBots", "7"}, {"Motd", "Salut"}};
    StateFixture f(start);
    // A count the window had not seen yet when the player saved.
    dispatch_command(f.o, Command{Command::SetRandomBotCount{120}});
    const auto revision = f.status().settings_revision;

    settings::Settings mine = start;
    mine.windowed = false;
    mine.partybots_enabled = false;
    mine.conf.erase("Motd");
    mine.conf["GameType"] = "6";
    dispatch_command(f.o, Command{Command::ApplySettings{mine, start}});

    const auto saved = settings::load_settings(paths::resolve_settings_path(f.root.path()));
    EXPECT_EQ(saved, f.o.settings);
    EXPECT_FALSE(saved.windowed);
    EXPECT_FALSE(saved.partybots_enabled);
    EXPECT_EQ(saved.conf,
              (std::map<std::string, std::string>{
                  {"AiPlayerbot.MaxRandomBots", "120"}, {"AiPlayerbot.MinRandomBots", "120"}, {"GameType", "6"}}));
    const auto s = f.status();
    EXPECT_EQ(s.settings_saves, 1u);
    EXPECT_FALSE(s.settings_save_error);
    EXPECT_EQ(s.settings_revision, revision + 1);
    EXPECT_EQ(s.published_settings, saved);
    EXPECT_FALSE(s.playerbots_enabled);
    EXPECT_TRUE(f.logged("vérification"));
}

TEST(ApplySettings, AFailedSaveKeepsTheSettingsInUseAndReportsTheSystemText) {
    StateFixture f;
    test::write_file(f.root / "UserData", "a file where the folder goes");
    const auto expected = settings::save_settings({}, paths::resolve_settings_path(f.root.path()));
    ASSERT_FALSE(expected);
    settings::Settings mine;
    mine.windowed = false;
    dispatch_command(f.o, Command{Command::ApplySettings{mine, settings::Settings{}}});

    EXPECT_TRUE(f.o.settings.windowed);
    const auto s = f.status();
    EXPECT_EQ(s.settings_saves, 1u);
    EXPECT_EQ(s.settings_save_error, "Enregistrement impossible : " + expected.error());
    EXPECT_EQ(s.settings_revision, 0u);
    EXPECT_EQ(f.log(), std::vector<std::string>{"enregistrement des réglages impossible : " + expected.error()})
        << "no verification";
}

// A folder where settings.json goes: said at the start with the other
// unreadable files, left in place, and each save then fails in a sentence that
// names it, in the log too.
TEST(ApplySettings, AFolderInPlaceOfTheFileIsSaidAtTheStartAndEachSaveNamesIt) {
    StateFixture f;
    const auto file = paths::resolve_settings_path(f.root.path());
    test::write_file(file / "note.txt", "à moi");
    run_first_pass(f.o);
    const std::string said = "settings.json illisible : " + file.string() +
                             " est un dossier, réglages par défaut utilisés ; les réglages ne pourront pas être "
                             "enregistrés tant qu'il est là";
    EXPECT_EQ(f.count(said), 1u);
    EXPECT_EQ(f.status().notice, (Notice{said, NoticePage::Settings, NoticeKind::Failed}));
    EXPECT_EQ(test::read_file(file / "note.txt"), "à moi");

    const std::string refused = file.string() + " est un dossier : les réglages ne peuvent pas y être écrits";
    settings::Settings mine;
    mine.windowed = false;
    dispatch_command(f.o, Command{Command::ApplySettings{mine, settings::Settings{}}});
    EXPECT_EQ(f.status().settings_save_error, "Enregistrement impossible : " + refused);
    dispatch_command(f.o, Command{Command::SetRandomBotCount{80}});
    EXPECT_EQ(f.status().notice,
              (Notice{"Enregistrement impossible : " + refused, NoticePage::PlayerBots, NoticeKind::Failed}));
    EXPECT_EQ(f.count("enregistrement des réglages impossible : " + refused), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

// A save never puts a minimum above its maximum, whether the window's edits or
// the count's values bring it there.
TEST(ApplySettings, AMinimumAboveItsMaximumIsRefusedAndNothingIsWritten) {
    struct Case {
        std::map<std::string, std::string> conf;
        std::optional<std::string> refusal;
    } cases[] = {
        {{{"AiPlayerbot.MinRandomBots", "120"}},
         "Enregistrement impossible : « Nombre minimal de bots » (120) dépasse « Nombre maximal de bots » (50)."},
        {{{"AiPlayerbot.MinRandomBots", "120"}, {"AiPlayerbot.MaxRandomBots", "119"}},
         "Enregistrement impossible : « Nombre minimal de bots » (120) dépasse « Nombre maximal de bots » (119)."},
        {{{"AiPlayerbot.MaxRandomBots", "10"}},
         "Enregistrement impossible : « Nombre minimal de bots » (50) dépasse « Nombre maximal de bots » (10)."},
        {{{"AiPlayerbot.RandomBotMaxLevel", "20"}, {"AiPlayerbot.RandomBotMinLevel", "60"}},
         "Enregistrement impossible : « Niveau minimal des bots » (60) dépasse « Niveau maximal des bots » (20)."},
        {{{"AiPlayerbot.MinRandomBots", "120"}, {"AiPlayerbot.MaxRandomBots", "120"}}, std::nullopt},
        {{{"AiPlayerbot.RandomBotMinLevel", "70"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        StateFixture f;
        settings::Settings mine;
        mine.conf = c.conf;
        dispatch_command(f.o, Command{Command::ApplySettings{mine, settings::Settings{}}});
        const auto s = f.status();
        EXPECT_EQ(s.settings_save_error, c.refusal) << c.conf.begin()->first;
        EXPECT_EQ(std::filesystem::exists(paths::resolve_settings_path(f.root.path())), !c.refusal);
        EXPECT_EQ(f.o.settings.conf, c.refusal ? settings::Settings{}.conf : c.conf);
    }

    // The count sets both bounds; a range of the file already wrong keeps it from being saved.
    settings::Settings loaded;
    loaded.conf = {{"AiPlayerbot.RandomBotMinLevel", "60"}, {"AiPlayerbot.RandomBotMaxLevel", "20"}};
    StateFixture f(loaded);
    dispatch_command(f.o, Command{Command::SetRandomBotCount{80}});
    EXPECT_EQ(f.status().notice->text,
              "Enregistrement impossible : « Niveau minimal des bots » (60) dépasse « Niveau maximal des bots » (20).");
    EXPECT_FALSE(std::filesystem::exists(paths::resolve_settings_path(f.root.path())));
}

// A settings.json that does not read (a slip in a hand edit): the defaults are
// used as ever, but the start sets the file aside before any save could replace
// it, and says so once, in the log and on Paramètres.
TEST(ApplySettings, AnUnreadableFileIsSetAsideAtTheStartThenSavesGoBesideIt) {
    StateFixture f;
    const auto file = paths::resolve_settings_path(f.root.path());
    const std::string written = R"({"client_dir": "D:\Jeux\WoW", "windowed": false,})";
    test::write_file(file, written);
    run_first_pass(f.o);

    const auto lines = f.log();
    const auto said = std::ranges::find_if(lines, [](const std::string& l) { return l.starts_with("settings.json"); });
    ASSERT_NE(said, lines.end());
    EXPECT_EQ(f.count("settings.json illisible"), 1u);
    EXPECT_EQ(f.status().notice, (Notice{*said, NoticePage::Settings, NoticeKind::Failed}));
    const std::string prefix = "settings.json illisible : mis de côté sous ";
    ASSERT_TRUE(said->starts_with(prefix)) << *said;
    const std::filesystem::path aside = said->substr(prefix.size(), said->find(", réglages") - prefix.size());
    EXPECT_EQ(aside.parent_path(), file.parent_path());
    EXPECT_EQ(test::read_file(aside), written);

    settings::Settings mine;
    mine.windowed = false;
    dispatch_command(f.o, Command{Command::ApplySettings{mine, settings::Settings{}}});
    EXPECT_EQ(settings::load_settings(file), mine);
    EXPECT_EQ(test::read_file(aside), written) << "the player's file is still there";

    // The next start finds a readable file: nothing more is said.
    StateFixture again;
    std::filesystem::copy(f.root.path() / "UserData", again.root.path() / "UserData",
                          std::filesystem::copy_options::recursive);
    run_first_pass(again.o);
    EXPECT_EQ(again.count("illisible"), 0u);
    EXPECT_FALSE(again.status().notice);
}

}  // namespace
}  // namespace qro::orchestrator
