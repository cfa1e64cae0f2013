// The window's save: the orchestrator writes settings.json, the window's edits
// over the settings it uses now, and reports the outcome through the status.

#include <gtest/gtest.h>

#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "paths/paths.h"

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
    EXPECT_EQ(saved.conf, (std::map<std::string, std::string>{{"AiPlayerbot.MaxRandomBots", "120"},
                                                               {"AiPlayerbot.MinRandomBots", "120"},
                                                               {"GameType", "6"}}));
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
    EXPECT_EQ(s.settings_save_error, expected.error());
    EXPECT_EQ(s.settings_revision, 0u);
    EXPECT_TRUE(f.log().empty()) << "no verification";
}

}  // namespace
}  // namespace qro::orchestrator
