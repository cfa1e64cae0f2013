// The window's settings copy follows the settings the orchestrator publishes
// (after a restore or a random-bot count), keeping the player's unsaved edits,
// so that the window's next save neither undoes the orchestrator's change nor
// drops the player's.

#include <gtest/gtest.h>

#include "paths/paths.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/settings_sync.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using settings::Settings;
using test::AppHarness;

TEST(SettingsSync, TheirChangesUnderMyUnsavedEdits) {
    Settings base;
    base.client_dir = "C:/Jeux/WoW";
    base.conf = {{"GameType", "1"}, {"Motd", "Salut"}, {"Rate.XP.Kill", "2.00"}, {"StartPlayerLevel", "5"}};

    Settings mine = base;  // the player's unsaved edits
    mine.windowed = !base.windowed;
    mine.conf["GameType"] = "6";         // changed
    mine.conf.erase("Motd");             // reset to its default
    mine.conf["MaxPlayerLevel"] = "60";  // added

    Settings theirs = base;  // restored, or the count set
    theirs.client_dir = "D:/WoW";
    theirs.auto_backup_keep = 4;
    theirs.conf["GameType"] = "8";
    theirs.conf["Motd"] = "Autre";
    theirs.conf.erase("Rate.XP.Kill");
    theirs.conf["AiPlayerbot.MinRandomBots"] = "120";

    const Settings merged = rebase_settings(mine, base, theirs);
    EXPECT_EQ(merged.client_dir, "D:/WoW");
    EXPECT_EQ(merged.auto_backup_keep, 4u);
    EXPECT_EQ(merged.windowed, mine.windowed);
    EXPECT_EQ(merged.conf, (std::map<std::string, std::string>{{"AiPlayerbot.MinRandomBots", "120"}, {"GameType", "6"},
                                           {"MaxPlayerLevel", "60"}, {"StartPlayerLevel", "5"}}));
    // Without edits, theirs whole.
    EXPECT_EQ(rebase_settings(base, base, theirs), theirs);
}

TEST(SettingsSync, APublishedRevisionReachesTheCopyAndTheNextSave) {
    test::ScratchDir root;
    AppHarness h({.install_root = root.path(), .start_word = "world"});
    h.app().settings_copy.conf["MaxPlayerLevel"] = "60";  // not saved yet
    h.frame();

    // The orchestrator sets the random-bot count in its own settings.
    Settings published = h.app().settings_saved;
    published.conf["AiPlayerbot.MinRandomBots"] = "120";
    published.conf["AiPlayerbot.MaxRandomBots"] = "120";
    orchestrator::publish_settings(h.status, published);
    h.frame();
    EXPECT_EQ(h.app().settings_copy.conf.at("AiPlayerbot.MaxRandomBots"), "120");
    EXPECT_EQ(h.app().settings_copy.conf.at("MaxPlayerLevel"), "60");
    EXPECT_EQ(h.app().settings_saved, published);

    // Taken in once: later edits stay.
    h.app().settings_copy.conf.erase("AiPlayerbot.MaxRandomBots");
    h.frames(2);
    EXPECT_FALSE(h.app().settings_copy.conf.contains("AiPlayerbot.MaxRandomBots"));

    // A restore puts another client folder back; the window's save keeps it.
    published.client_dir = "/restauré/Client";
    orchestrator::publish_settings(h.status, published);
    h.frames(2);
    ASSERT_TRUE(h.ui.click("Enregistrer les réglages du monde"));
    const Settings on_disk = settings::load_settings(paths::resolve_settings_path(root.path()));
    EXPECT_EQ(on_disk.client_dir, "/restauré/Client");
    EXPECT_EQ(on_disk.conf.at("MaxPlayerLevel"), "60");
    EXPECT_EQ(on_disk.conf.at("AiPlayerbot.MinRandomBots"), "120");
    EXPECT_FALSE(on_disk.conf.contains("AiPlayerbot.MaxRandomBots"));
    EXPECT_EQ(h.sent(), (std::vector{Command{Command::ApplySettings{on_disk}}}));
}

}  // namespace
}  // namespace qro::ui
