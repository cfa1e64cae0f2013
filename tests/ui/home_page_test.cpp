// The home page: its buttons in every phase, the commands and tab changes
// they make, the service and diagnostic grids, and the installer prompt of a
// read-only installation.

#include <gtest/gtest.h>

#include "client/client_check.h"
#include "orchestrator/command_rules.h"
#include "support/desktop_fakes.h"
#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/home_page.h"

namespace qro::ui {
namespace {

namespace fs = std::filesystem;
using orchestrator::Command;
using orchestrator::MmapsState;
using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;

// A client that passes the client check. PlayNeedsAValidClient shows version 2.4.3.8606 with every
// archive present as "vérifié".
void valid_client(SharedStatus& s) {
    s.client.folder = "/jeu/Client";
    s.client.exe_present = true;
    s.client.version = std::array<std::uint16_t, 4>{2, 4, 3, 8606};
    s.client.missing_archives.clear();
}

// Reads the enabled state of the button traced with this caption.
bool enabled(const AppHarness& h, std::string_view caption) { return h.ui.button(caption).enabled; }

// The right-hand cell of the grid row whose left-hand cell is `caption`.
const TraceItem& state_of(const AppHarness& h, std::string_view caption) {
    // Relies on trace order: a grid row's value cell is the item traced right after its label. A
    // missing label throws and fails the test.
    const auto& items = h.ui.trace().items;
    for (std::size_t i = 0; i + 1 < items.size(); ++i)
        if (items[i].text == caption && items[i].kind == WidgetKind::Label) return items[i + 1];
    throw std::runtime_error("no row: " + std::string(caption));
}

TEST(HomePage, ButtonsFollowThePhase) {
    // JOUER, DÉMARRER, ARRÊTER, FERMER LE JEU shown, VÉRIFIER, RÉPARER, SAUVEGARDER, RESTAURER.
    struct Case {
        Phase phase;
        // One character per button, in the order of the comment above. '1' is enabled and '0'
        // disabled; for FERMER LE JEU, '-' is not shown, 'F' enabled and 'f' disabled.
        const char* states;
    } cases[] = {
        {Phase::NotInstalled, "000-1111"},     {Phase::Installed, "110-1111"},
        {Phase::Verifying, "000-0000"},        {Phase::Initializing, "001-0000"},
        {Phase::StartingDatabase, "001-0000"}, {Phase::StartingAuth, "001-0000"},
        {Phase::StartingWorld, "001-0000"},    {Phase::Ready, "101-1111"},
        {Phase::GameRunning, "001F1010"},      {Phase::Stopping, "000-0000"},
        {Phase::InError, "110-1111"},          {Phase::Maintenance, "000-0000"},
    };
    // A fresh harness per case, so nothing carries over between phases.
    for (const Case& c : cases) {
        AppHarness h;
        h.set_status([&](SharedStatus& s) {
            valid_client(s);
            s.phase = c.phase;
        });
        h.frame();
        std::string states;
        for (const char* caption : {"JOUER", "DÉMARRER LE SERVEUR", "ARRÊTER LE SERVEUR"})
            states += enabled(h, caption) ? '1' : '0';
        const TraceItem* kill = h.ui.find("FERMER LE JEU", 0, WidgetKind::Button);
        states += kill ? (kill->enabled ? 'F' : 'f') : '-';
        for (const char* caption : {"VÉRIFIER LES FICHIERS", "RÉPARER", "SAUVEGARDER", "RESTAURER"})
            states += enabled(h, caption) ? '1' : '0';
        // status_word names the phase in a failure.
        EXPECT_EQ(states, c.states) << orchestrator::status_word(c.phase);
        // PARAMÈTRES and JOURNAUX stay enabled in every phase of the table.
        EXPECT_TRUE(enabled(h, "PARAMÈTRES"));
        EXPECT_TRUE(enabled(h, "JOURNAUX"));
    }
}

TEST(HomePage, PlayNeedsAValidClient) {
    struct Case {
        // Each case gives a version, executable presence, missing archives, the expected client
        // word and whether JOUER is enabled.
        std::optional<std::array<std::uint16_t, 4>> version;
        bool exe;
        std::vector<std::string> missing;
        const char* word;
        bool play;
    } cases[] = {
        {std::array<std::uint16_t, 4>{2, 4, 3, 8606}, true, {}, "vérifié", true},
        {std::array<std::uint16_t, 4>{2, 4, 2, 8278}, true, {}, "réparation nécessaire", false},
        {std::nullopt, true, {}, "réparation nécessaire", false},
        {std::array<std::uint16_t, 4>{2, 4, 3, 8606}, true, {"common.MPQ"}, "réparation nécessaire", false},
        {std::nullopt, false, {}, "introuvable", false},
    };
    for (const Case& c : cases) {
        // JOUER is enabled in both phases with a valid client, so only the client decides the
        // outcome here.
        for (Phase phase : {Phase::Ready, Phase::Installed}) {
            AppHarness h;
            h.set_status([&](SharedStatus& s) {
                s.phase = phase;
                s.client.exe_present = c.exe;
                s.client.version = c.version;
                s.client.missing_archives = c.missing;
            });
            h.frame();
            EXPECT_EQ(enabled(h, "JOUER"), c.play) << c.word;
            // A disabled JOUER says why, in the client check's words.
            EXPECT_EQ(h.ui.hover("JOUER"), client::client_problem(h.status.snapshot_status().client).value_or(""))
                << c.word;
            const TraceItem& client = state_of(h, "Client");
            EXPECT_EQ(client.text, c.word);
            // The value is green only when JOUER is allowed, red otherwise.
            EXPECT_EQ(client.colour, c.play ? kGreen : kStatusRed);
            EXPECT_EQ(client.font, Font::Body);
            // The row label is strong, its value body text.
            EXPECT_EQ(h.ui.find("Client")->font, Font::Strong);
        }
    }
}

// A failed game launch leaves the services up in InError: they can still be
// stopped, and are not offered to be started again.
TEST(HomePage, StopStaysEnabledInErrorWhileServicesRun) {
    struct Case {
        bool db, auth, world;
    } cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    for (const Case& c : cases) {
        AppHarness h;
        h.set_status([&](SharedStatus& s) {
            valid_client(s);
            s.phase = Phase::InError;
            s.db_ok = c.db;
            s.auth_ok = c.auth;
            s.world_ok = c.world;
            // The held services_up flag follows whether any probe is up.
            s.held.services_up = c.db || c.auth || c.world;
        });
        h.frame();
        const bool running = c.db || c.auth || c.world;
        EXPECT_EQ(enabled(h, "ARRÊTER LE SERVEUR"), running) << c.db << c.auth << c.world;
        EXPECT_EQ(enabled(h, "DÉMARRER LE SERVEUR"), !running) << c.db << c.auth << c.world;
        // The click succeeds even on a disabled button; then nothing is sent.
        ASSERT_TRUE(h.ui.click("ARRÊTER LE SERVEUR", 0, WidgetKind::Button));
        EXPECT_EQ(h.sent(), running ? std::vector{Command{Command::StopServer{}}} : std::vector<Command>{});
    }
}

TEST(HomePage, EachButtonSendsItsCommandOrShowsItsPage) {
    struct Case {
        Phase phase;
        const char* caption;
        std::optional<Command> command;
        // Each case gives a phase in which the button is enabled, the command expected or none,
        // and the tab after the click.
        MainTab tab;
    } cases[] = {
        {Phase::Ready, "JOUER", Command{Command::Play{}}, MainTab::TabHome},
        {Phase::InError, "DÉMARRER LE SERVEUR", Command{Command::StartServer{}}, MainTab::TabHome},
        {Phase::GameRunning, "ARRÊTER LE SERVEUR", Command{Command::StopServer{}}, MainTab::TabHome},
        {Phase::GameRunning, "FERMER LE JEU", Command{Command::KillGame{}}, MainTab::TabHome},
        {Phase::Installed, "VÉRIFIER LES FICHIERS", Command{Command::Verify{}}, MainTab::TabHome},
        {Phase::Installed, "RÉPARER", Command{Command::Repair{}}, MainTab::TabHome},
        {Phase::GameRunning, "SAUVEGARDER", Command{Command::BackupNow{"manuelle"}}, MainTab::TabBackups},
        {Phase::Ready, "RESTAURER", std::nullopt, MainTab::TabBackups},
        {Phase::Stopping, "PARAMÈTRES", std::nullopt, MainTab::TabSettings},
        {Phase::Stopping, "JOURNAUX", std::nullopt, MainTab::TabLogs},
    };
    for (const Case& c : cases) {
        AppHarness h;
        h.set_status([&](SharedStatus& s) {
            valid_client(s);
            s.phase = c.phase;
        });
        h.frame();  // the first frame does not know the panels' heights yet
        ASSERT_TRUE(h.ui.click(c.caption, 0, WidgetKind::Button)) << c.caption;
        const auto sent = h.sent();
        if (c.command) {
            ASSERT_EQ(sent.size(), 1u) << c.caption;
            EXPECT_EQ(sent[0], *c.command) << c.caption;
        } else {
            EXPECT_TRUE(sent.empty()) << c.caption;
        }
        // Buttons that only change the page send nothing; SAUVEGARDER both sends BackupNow
        // "manuelle" and opens the backups tab.
        EXPECT_EQ(h.app().current_tab, c.tab) << c.caption;
    }

    // The backups page shows from the frame after the click.
    AppHarness h;
    h.set_status(valid_client);
    h.frame();
    ASSERT_TRUE(h.ui.click("SAUVEGARDER", 0, WidgetKind::Button));
    EXPECT_NE(h.ui.find("SAUVEGARDER", 0, WidgetKind::Button), nullptr) << "the click's frame ends the home page";
    EXPECT_EQ(h.sent().size(), 1u);
    // The second sent() returns nothing new, so the frame that draws the backups page sends no
    // second backup.
    h.frame();
    EXPECT_NE(h.ui.find("Sauvegardes des personnages et des comptes"), nullptr);
    EXPECT_TRUE(h.sent().empty());
}

TEST(HomePage, HoverTextsOfTheRiskyButtons) {
    AppHarness h;
    h.set_status([](SharedStatus& s) {
        valid_client(s);
        s.phase = Phase::GameRunning;
    });
    h.frame();
    EXPECT_EQ(h.ui.hover("FERMER LE JEU"),
              "Force la fermeture de WoW.exe (écran noir, jeu figé). Les progrès non enregistrés par le serveur depuis "
              "la dernière sauvegarde automatique sont perdus.");
    // RÉPARER is disabled in GameRunning: its hover text shows only while it may act.
    EXPECT_EQ(h.ui.hover("RÉPARER"), "");
    // RÉPARER is enabled in Ready, so its hover text shows there.
    h.set_phase(Phase::Ready);
    EXPECT_EQ(h.ui.hover("RÉPARER"),
              "RÉPARER régénère les configurations, réimporte les bases manquantes (jamais les personnages) et "
              "ré-extrait les données du client si nécessaire, depuis ses seules archives officielles.");
}

// In a folder that is no installation the page says where the program goes,
// and the controls it greys say it again.
TEST(HomePage, OutsideAnInstallationItSaysWhereTheProgramGoes) {
    AppHarness h;
    h.set_status([](SharedStatus& s) {
        valid_client(s);
        s.phase = Phase::NotInstalled;
        s.held.no_installation = true;
        // The same text is the last error, which the page shows in error red.
        s.last_error = std::string(orchestrator::kNoInstallation);
    });
    h.frame();
    EXPECT_EQ(h.ui.item(orchestrator::kNoInstallation).colour, kErrorRed);
    // Every control that needs an installation is disabled and repeats that text on hover; file
    // verification stays available.
    for (const char* caption : {"JOUER", "DÉMARRER LE SERVEUR", "RÉPARER", "SAUVEGARDER", "RESTAURER"}) {
        EXPECT_FALSE(enabled(h, caption)) << caption;
        EXPECT_EQ(h.ui.hover(caption), orchestrator::kNoInstallation) << caption;
    }
    EXPECT_TRUE(enabled(h, "VÉRIFIER LES FICHIERS"));
}

TEST(HomePage, ServiceRowsByPhaseAndProbes) {
    struct Case {
        Phase phase;
        bool db, world, bots;
        // Each case gives a phase, the database and world probes, PlayerBots, and the expected
        // words and colours.
        const char *db_word, *world_word;
        Rgb db_colour, world_colour;
    } cases[] = {
        {Phase::StartingWorld, true, false, true, "opérationnelle", "démarrage", kGreen, kAmber},
        {Phase::Installed, false, false, false, "arrêtée", "arrêté", kStatusRed, kStatusRed},
        // A busy phase that does not start the server says what it does.
        {Phase::Verifying, false, false, false, "arrêtée", "vérification", kAmber, kAmber},
        {Phase::Stopping, true, false, false, "opérationnelle", "arrêt en cours", kGreen, kAmber},
        {Phase::Maintenance, false, false, false, "arrêtée", "maintenance en cours", kAmber, kAmber},
        {Phase::Ready, true, true, true, "opérationnelle", "opérationnel", kGreen, kGreen},
        {Phase::InError, false, true, false, "arrêtée", "opérationnel", kStatusRed, kGreen},
    };
    for (const Case& c : cases) {
        AppHarness h;
        h.set_status([&](SharedStatus& s) {
            s.phase = c.phase;
            s.db_ok = c.db;
            s.world_ok = c.world;
            s.auth_ok = !c.world;  // not shown here
            s.playerbots_enabled = c.bots;
        });
        h.frame();
        const std::string label = std::string(orchestrator::status_word(c.phase));
        EXPECT_EQ(state_of(h, "Base de données").text, c.db_word) << label;
        EXPECT_EQ(state_of(h, "Base de données").colour, c.db_colour) << label;
        EXPECT_EQ(state_of(h, "Serveur").text, c.world_word) << label;
        EXPECT_EQ(state_of(h, "Serveur").colour, c.world_colour) << label;
        EXPECT_EQ(state_of(h, "PlayerBots").text, c.bots ? "activés" : "désactivés") << label;
        EXPECT_EQ(state_of(h, "PlayerBots").colour, c.bots ? kGreen : kStatusRed) << label;
    }
}

TEST(HomePage, DiagnosticGrid) {
    // The install root shows as the installation folder in the diagnostic grid.
    AppHarness h({.install_root = "/srv/Quillmere"});
    h.set_status([](SharedStatus& s) {
        s.client.folder = "/srv/Quillmere/Client";
        s.client.exe_present = true;
        s.client.missing_archives = {"common.MPQ", "expansion.MPQ"};
        s.components = {{"mangosd.exe", true}, {"realmd.exe", false}};
        s.online_players = 7;
        s.last_error = "chargement du monde : mangosd s'est arrêté (code 3)";
    });
    h.frame();
    EXPECT_EQ(state_of(h, "Dossier d'installation").text, "/srv/Quillmere");
    // The program's own version.
    EXPECT_EQ(state_of(h, "Version du launcher").text, "0.1.0");
    // The second "Client" is a label of the diagnostic grid; the first is the status row tested
    // above.
    EXPECT_EQ(h.ui.find("Client", 1)->kind, WidgetKind::Label);
    // "Diagnostic" is a heading followed directly by the grid's first label, so state_of returns
    // that label.
    EXPECT_EQ(state_of(h, "Diagnostic").text, "Dossier d'installation");
    // With no known version the client line reads "version ?".
    EXPECT_NE(h.ui.find("/srv/Quillmere/Client — version ?"), nullptr);
    // Missing archives are joined with ", ".
    EXPECT_EQ(state_of(h, "MPQ manquants").text, "common.MPQ, expansion.MPQ");
    EXPECT_EQ(state_of(h, "mangosd.exe").text, "présent");
    EXPECT_EQ(state_of(h, "mangosd.exe").colour, kGreen);
    EXPECT_EQ(state_of(h, "realmd.exe").text, "ABSENT");
    EXPECT_EQ(state_of(h, "realmd.exe").colour, kStatusRed);
    // The mmaps state is never set here and reads "…", the Undetermined text.
    EXPECT_EQ(state_of(h, "Cartes de déplacement (mmaps)").text, "…");
    EXPECT_EQ(state_of(h, "Personnages en ligne").text, "7");
    const TraceItem& error = h.ui.item("chargement du monde : mangosd s'est arrêté (code 3)");
    EXPECT_EQ(error.colour, kErrorRed);

    // With no missing archives the row is not drawn at all.
    h.set_status([](SharedStatus& s) { s.client.missing_archives.clear(); });
    h.frame();
    EXPECT_EQ(h.ui.find("MPQ manquants"), nullptr);
}

// A long list of missing archives wraps within the window.
TEST(HomePage, MissingArchivesWrap) {
    AppHarness h({.display = {800, 600}});
    h.set_status([](SharedStatus& s) {
        s.client.folder = "/srv/Quillmere/Client";
        s.client.exe_present = true;
        // Every required archive is listed as missing, the longest possible list.
        s.client.missing_archives.assign(client::REQUIRED_ARCHIVES.begin(), client::REQUIRED_ARCHIVES.end());
    });
    h.frames(2);
    const TraceItem& names = state_of(h, "MPQ manquants");
    // The text ends inside its clip rectangle and is more than two lines tall, so it wrapped
    // instead of running off.
    EXPECT_LE(names.max.x, names.clip_max.x);
    EXPECT_GT(names.max.y - names.min.y, 2 * ImGui::GetFontSize());
}

// A server's reason names the data folder twice: the whole error wraps within
// the window at its smallest.
TEST(HomePage, ALongErrorWrapsWhole) {
    AppHarness h({.display = {800, 600}});
    // A long path that the error repeats twice, making it far wider than the window.
    const std::string data = "C:\\Users\\Joueur\\Documents\\Mes jeux\\Quillmere Rizavad Orvane\\Server\\Data/";
    const std::string error =
        "chargement du monde : mangosd s'est arrêté pendant le chargement (code 1), voir "
        "Logs/server/mangosd.console.log : Correct *.map files not found in path '" +
        data + "maps' or *.vmtree/*.vmtile files in '" + data +
        "vmaps'. Please place *.map and vmap files in appropriate directories or correct the DataDir value in the "
        "mangosd.conf file.";
    h.set_status([&](SharedStatus& s) {
        s.phase = Phase::InError;
        s.last_error = error;
    });
    h.frames(2);
    const TraceItem& shown = h.ui.item(error);
    EXPECT_EQ(shown.colour, kErrorRed);
    EXPECT_LE(shown.max.x, shown.clip_max.x);
    // More than three lines tall, yet its right edge stays inside the clip.
    EXPECT_GT(shown.max.y - shown.min.y, 3 * ImGui::GetFontSize());
}

// Elapsed minutes are rounded down: 59 s reads 0 min and 3 min 59 s reads 3 min. Undetermined has
// no colour.
TEST(HomePage, MovementMapTexts) {
    const auto now = std::chrono::steady_clock::now();
    struct Case {
        MmapsState state;
        std::string text;
        std::optional<Rgb> colour;
    } cases[] = {
        {{MmapsState::Undetermined{}}, "…", std::nullopt},
        {{MmapsState::Present{}}, "présentes", kGreen},
        {{MmapsState::Missing{}}, "absentes : générées au prochain démarrage du serveur", kAmber},
        {{MmapsState::Generating{now - std::chrono::seconds(59)}},
         "génération en cours depuis 0 min (le jeu reste jouable)",
         kAmber},
        {{MmapsState::Generating{now - std::chrono::seconds(3 * 60 + 59)}},
         "génération en cours depuis 3 min (le jeu reste jouable)",
         kAmber},
        {{MmapsState::GeneratedPendingRestart{}}, "générées : actives au prochain démarrage du serveur", kAmber},
        {{MmapsState::GenerationFailed{"MoveMapGen.exe a échoué (code 1)"}},
         "échec de la génération : MoveMapGen.exe a échoué (code 1)",
         kErrorRed},
    };
    for (const Case& c : cases) {
        const MmapsText text = mmaps_state_text(c.state, now);
        EXPECT_EQ(text.text, c.text);
        EXPECT_EQ(text.colour, c.colour) << c.text;
    }
}

// As the cases show, the program folder name is appended unless the last component already
// contains "Quillmere", in that case. The folder is then kept as given, trailing slash included.
// Otherwise a trailing slash is dropped before appending, and "Quillmere" higher in the path does
// not count.
TEST(HomePage, InstallTargetForTheChosenFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/joueur/Jeux", "/home/joueur/Jeux/Quillmere Rizavad Orvane"},
        {"/home/joueur/Jeux/", "/home/joueur/Jeux/Quillmere Rizavad Orvane"},
        {"/home/joueur/Mon Quillmere", "/home/joueur/Mon Quillmere"},
        {"/home/joueur/Quillmere Rizavad Orvane/", "/home/joueur/Quillmere Rizavad Orvane/"},
        {"/home/joueur/quillmere", "/home/joueur/quillmere/Quillmere Rizavad Orvane"},
        {"/home/Quillmere/Jeux", "/home/Quillmere/Jeux/Quillmere Rizavad Orvane"},
        {"/", "/Quillmere Rizavad Orvane"},
    };
    for (const auto& [chosen, target] : cases) EXPECT_EQ(install_target_for(chosen), fs::path(target)) << chosen;
}

TEST(HomePage, ReadOnlyInstallationOffersTheCopy) {
    AppHarness h;
    h.set_status([](SharedStatus& s) {
        valid_client(s);
        s.read_only = true;
        s.phase = Phase::NotInstalled;
    });
    h.frame();
    // A read-only folder replaces the home page: no JOUER and no diagnostic grid.
    EXPECT_EQ(h.ui.find("JOUER"), nullptr);
    EXPECT_EQ(h.ui.find("Diagnostic"), nullptr);
    const TraceItem& title = h.ui.item("Ce dossier est en lecture seule (CD, DVD ou dossier protégé).");
    EXPECT_EQ(title.colour, kAmber);
    EXPECT_EQ(title.font, Font::Strong);
    const TraceItem& install = h.ui.item("Installer sur ce PC…", WidgetKind::Button);
    EXPECT_TRUE(install.enabled);
    EXPECT_EQ(install.font, Font::Strong18);
    // The install button is at least 220 by 40.
    EXPECT_GE(install.max.x - install.min.x, 220.0f);
    EXPECT_GE(install.max.y - install.min.y, 40.0f);

    {
        // The picker answers with no folder and a non-zero exit, a cancel, so no command follows.
        test::FakeZenity cancelled("", 1);
        ASSERT_TRUE(h.ui.click("Installer sur ce PC…"));
        // desktop_settled waits for the picker call to finish before sent() is read.
        ASSERT_TRUE(h.desktop_settled());
        EXPECT_TRUE(h.sent().empty());
    }
    {
        test::FakeZenity picker("/media/disque/Jeux");
        ASSERT_TRUE(h.ui.click("Installer sur ce PC…"));
        ASSERT_TRUE(h.desktop_settled());
        // The picker is asked for a directory with a title, one argument per line.
        EXPECT_EQ(picker.args(), "--file-selection\n--directory\n--title=Choisir le dossier d'installation\n");
        const auto sent = h.sent();
        ASSERT_EQ(sent.size(), 1u);
        // The chosen folder goes through install_target_for and gains the program folder name.
        EXPECT_EQ(sent[0], Command{Command::InstallToFolder{"/media/disque/Jeux/Quillmere Rizavad Orvane"}});
    }

    // A failed copy tells why; no copy starts while one runs.
    h.set_status([](SharedStatus& s) {
        // With a copy under way the button is disabled, and the previous failure shows in error
        // red.
        s.phase = Phase::Maintenance;
        s.last_error = "installation : espace disque insuffisant";
    });
    h.frame();
    EXPECT_FALSE(enabled(h, "Installer sur ce PC…"));
    EXPECT_EQ(h.ui.item("installation : espace disque insuffisant").colour, kErrorRed);
}

// At the smallest size a start failure shows whole on Accueil: the status
// bar keeps the same text to one line there, cut with "…", rather than grow
// over the page. Elsewhere the bar is the only place it shows: it wraps.
TEST(HomePage, AStartFailureShowsWholeOnAccueilAtTheSmallestSize) {
    // 760 by 520, the smallest size these tests use.
    AppHarness h({.display = {760, 520}});
    const std::string error =
        "démarrage realmd : realmd s'est arrêté (code 1), voir Logs/server/Realmd.log : Could not connect to MySQL "
        "database at 127.0.0.1: Access denied for user 'mangos'@'localhost' (using password: YES) — vérifiez la base "
        "de données et relancez";
    h.set_status([&](SharedStatus& s) {
        s.phase = Phase::InError;
        s.last_error = error;
        s.message = error;
    });
    // The same text is both the last error on the page and the status bar's message.
    h.frames(3);
    const auto on_page = std::ranges::find_if(
        h.ui.trace().items, [&](const TraceItem& t) { return t.text == error && t.colour == kErrorRed; });
    ASSERT_NE(on_page, h.ui.trace().items.end());
    // The on-page error is the red copy of the full text; its bottom must lie within its clip.
    EXPECT_LE(on_page->max.y, on_page->clip_max.y) << "the error's last line is hidden";
    // The status bar's message: the label below the page that is not the status word.
    const auto bar = std::ranges::find_if(h.ui.trace().items, [&](const TraceItem& t) {
        // The bar lies below the page's clip area; "ERREUR" is its status word, skipped here.
        return t.kind == WidgetKind::Label && t.min.y >= on_page->clip_max.y && t.text != "ERREUR";
    });
    ASSERT_NE(bar, h.ui.trace().items.end());
    EXPECT_TRUE(bar->text.ends_with("…")) << bar->text;
    // One line tall, with one pixel to spare for rounding.
    EXPECT_LE(bar->max.y - bar->min.y, ImGui::GetFontSize() + 1.0f);

    // On another page only the status bar carries the message.
    ASSERT_TRUE(h.ui.click("Comptes", 0, WidgetKind::Selectable));
    h.frame();
    const std::vector<const TraceItem*> whole = h.ui.find_all(error);
    // Exactly one full copy: the bar's, now wrapped over more than two lines.
    ASSERT_EQ(whole.size(), 1u) << "the status bar shows it whole on the other pages";
    EXPECT_GT(whole[0]->max.y - whole[0]->min.y, 2 * ImGui::GetFontSize());
}
}  // namespace
}  // namespace qro::ui
