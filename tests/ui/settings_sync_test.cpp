// The window's settings copy follows the settings the orchestrator publishes
// (after a save, a restore or a random-bot count), keeping the player's unsaved
// edits; the orchestrator alone writes the file, the window's edits over its own
// settings, so that no save undoes another.

#include <gtest/gtest.h>

#include <algorithm>

#include "orchestrator/main_loop.h"
#include "paths/paths.h"
#include "support/scratch.h"
#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/settings_sync.h"

namespace qro::ui {
namespace {

using namespace std::chrono_literals;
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

    const Settings merged = settings::rebase_settings(mine, base, theirs);
    EXPECT_EQ(merged.client_dir, "D:/WoW");
    EXPECT_EQ(merged.auto_backup_keep, 4u);
    EXPECT_EQ(merged.windowed, mine.windowed);
    EXPECT_EQ(merged.conf, (std::map<std::string, std::string>{{"AiPlayerbot.MinRandomBots", "120"},
                                                               {"GameType", "6"},
                                                               {"MaxPlayerLevel", "60"},
                                                               {"StartPlayerLevel", "5"}}));
    // Without edits, theirs whole.
    EXPECT_EQ(settings::rebase_settings(base, base, theirs), theirs);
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

    // A restore puts another client folder back; the window's save asks for
    // its own edits only.
    published.client_dir = "/restauré/Client";
    orchestrator::publish_settings(h.status, published);
    h.frames(2);
    ASSERT_TRUE(h.ui.click("Enregistrer les réglages du monde"));
    const auto sent = h.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& apply = std::get<Command::ApplySettings>(sent[0].value);
    EXPECT_EQ(apply.base, published);
    const Settings merged = settings::rebase_settings(apply.settings, apply.base, published);
    EXPECT_EQ(merged.client_dir, "/restauré/Client");
    EXPECT_EQ(merged.conf.at("MaxPlayerLevel"), "60");
    EXPECT_EQ(merged.conf.at("AiPlayerbot.MinRandomBots"), "120");
    EXPECT_FALSE(merged.conf.contains("AiPlayerbot.MaxRandomBots"));
}

// The window and the orchestrator on their two threads: a random-bot count
// queued behind a slow command, while the window saves the windowed mode. Both
// changes end in the file and on screen, whichever lands first.
TEST(SettingsSync, ACountQueuedBehindASlowCommandAndTheWindowsSaveBothLand) {
    test::ScratchDir root;
    orchestrator::OrchestratorLimits limits;
    limits.command_wait = 100ms;
    auto orchestrator = orchestrator::start_orchestrator(root.path(), {}, {}, limits);
    AppHarness h({.install_root = root.path(), .start_word = "bots"}, orchestrator.status, orchestrator.command_sender);
    const auto logged = [&](std::string_view text) {
        const auto log = orchestrator.status.snapshot_status().log;
        return std::ranges::any_of(log, [&](const std::string& line) { return line.contains(text); });
    };
    ASSERT_TRUE(test::wait_until([&] { return logged("vérification"); }));

    // An account creation pauses after each of its three console lines.
    ASSERT_TRUE(orchestrator.command_sender.send(Command{Command::CreateAccount{"Bob", "pw12", 0}}));
    ASSERT_TRUE(test::wait_until([&] { return logged("console> account create Bob"); }));
    h.frames(2);
    h.app().playerbots.random_bot_count = 120;
    ASSERT_TRUE(h.ui.click("Appliquer ce nombre"));
    h.app().current_tab = MainTab::TabSettings;
    h.frames(2);
    const std::string_view windowed =
        "Jeu en mode fenêtré (recommandé : changez le mode ici plutôt que dans les options du jeu)";
    ASSERT_TRUE(h.ui.click(windowed, 0, WidgetKind::Checkbox));
    ASSERT_FALSE(h.app().settings_copy.windowed);
    ASSERT_TRUE(h.ui.click("Enregistrer (appliqué au prochain démarrage du serveur)", 0, WidgetKind::Button));

    const auto both = [](const Settings& s) {
        return !s.windowed && s.conf.contains("AiPlayerbot.MinRandomBots") &&
               s.conf.at("AiPlayerbot.MinRandomBots") == "120" && s.conf.at("AiPlayerbot.MaxRandomBots") == "120";
    };
    const auto file = paths::resolve_settings_path(root.path());
    EXPECT_TRUE(test::wait_until([&] {
        h.frame();
        return logged("bots aléatoires : 120 demandés") && h.app().settings_notice &&
               h.app().settings_notice->text == "Réglages enregistrés." && both(settings::load_settings(file));
    })) << test::read_file(file);
    h.frames(2);
    EXPECT_TRUE(both(settings::load_settings(file))) << test::read_file(file);
    EXPECT_TRUE(both(h.app().settings_copy));
    EXPECT_FALSE(h.ui.find(windowed, 0, WidgetKind::Checkbox)->value);

    ASSERT_TRUE(orchestrator.command_sender.send(Command{Command::Quit{}}));
    EXPECT_TRUE(orchestrator::wait_for_orchestrator_end(orchestrator, test::scaled(10s)));
}

// "Défaut" on the maximum after a count of 120: the save would put the minimum
// above the maximum, so nothing is written and the notice says why.
TEST(SettingsSync, AMinimumAboveItsMaximumIsNeverSaved) {
    test::ScratchDir root;
    orchestrator::OrchestratorLimits limits;
    limits.command_wait = 100ms;
    auto orchestrator = orchestrator::start_orchestrator(root.path(), {}, {}, limits);
    AppHarness h({.install_root = root.path(), .start_word = "bots", .display = {1600, 1600}}, orchestrator.status,
                 orchestrator.command_sender);
    h.frames(2);
    h.app().playerbots.random_bot_count = 120;
    ASSERT_TRUE(h.ui.click("Appliquer ce nombre"));
    const auto file = paths::resolve_settings_path(root.path());
    ASSERT_TRUE(test::wait_until([&] {
        h.frame();
        return h.app().settings_saved.conf.contains("AiPlayerbot.MaxRandomBots");
    }));
    // The two rows' "Défaut": the minimum's, then the maximum's.
    ASSERT_TRUE(h.ui.click("Défaut", 1, WidgetKind::Button));
    ASSERT_FALSE(h.app().settings_copy.conf.contains("AiPlayerbot.MaxRandomBots"));
    ASSERT_TRUE(h.ui.click("Enregistrer les réglages PlayerBots", 0, WidgetKind::Button));
    EXPECT_TRUE(test::wait_until([&] {
        h.frame();
        return h.app().settings_notice.has_value();
    }));
    EXPECT_EQ(h.app().settings_notice->text,
              "Enregistrement impossible : « Nombre minimal de bots » (120) dépasse "
              "« Nombre maximal de bots » (50).");
    EXPECT_EQ(settings::load_settings(file).conf,
              (std::map<std::string, std::string>{{"AiPlayerbot.MaxRandomBots", "120"},
                                                  {"AiPlayerbot.MinRandomBots", "120"}}));

    ASSERT_TRUE(orchestrator.command_sender.send(Command{Command::Quit{}}));
    EXPECT_TRUE(orchestrator::wait_for_orchestrator_end(orchestrator, test::scaled(10s)));
}

}  // namespace
}  // namespace qro::ui
