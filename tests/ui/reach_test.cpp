// Every control of every page can be reached at every size the window allows:
// a page taller than the window scrolls as a whole, nothing is cut at the
// right edge, and the lists inside a page keep at least five rows in view.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <span>

#include "server/settings_tables.h"
#include "support/ui_harness.h"
#include "ui/app.h"

namespace qro::ui {
namespace {

using orchestrator::Phase;
using orchestrator::SharedStatus;
using test::AppHarness;
using test::is_control;

// The three display sizes that the first two tests walk. The first, 760x520, is the smallest, and
// ListsInsideAPageKeepFiveRowsInView writes it out directly instead of reading this array, so both
// places must change together.
const ImVec2 kSizes[] = {{760, 520}, {800, 600}, {980, 700}};

// Texts as long as the players' own.
constexpr std::string_view kLongAddonTitle = "Deadly Boss Mods - Core (Raid and Dungeon Encounter Warnings and Timers)";
// Given only to the backup at index 3 in fill; the other 29 are labelled "manuelle". The backups
// table therefore has exactly one row whose label must give up width to the columns after it.
constexpr std::string_view kLongBackupLabel =
    "avant la mise à jour du serveur et le passage au niveau 70 de tous les personnages de la guilde";

// Every page as full as a player can make it: long lists, notices, errors.
void fill(SharedStatus& s) {
    // The status describes a running setup with a client present. Every list below is filled well
    // past what fits in the smallest window, so each page has to scroll.
    s.phase = Phase::Ready;
    s.db_ok = true;
    s.world_ok = true;
    s.client.exe_present = true;
    s.client.version = std::array<std::uint16_t, 4>{2, 4, 3, 8606};
    s.client.folder = "/home/joueur/Jeux/World of Warcraft 2.4.3";
    s.playerbots_enabled = true;
    s.random_bot_characters = 120;
    // The notice names the PlayerBots page and is long enough that it must fit within the
    // narrowest width like any other text.
    s.notice = Notice{"120 bots aléatoires demandés : appliqué au prochain démarrage du serveur.",
                      NoticePage::PlayerBots, NoticeKind::Done};
    s.last_error = "chargement du monde : mangosd s'est arrêté (code 1) avant d'ouvrir son port 8087.";
    s.components = {{"MariaDB", true}, {"realmd.exe", true}, {"mangosd.exe", true}, {"Données du monde", true}};
    // Makes 40 accounts, "JOUEUR0" to "JOUEUR39"; the accounts row predicate in the last test
    // matches them by that prefix. i % 4 cycles the second field through 0 to 3, and i % 3 cycles
    // the last field through 0 to 2.
    for (int i = 0; i < 40; ++i)
        s.account_list.push_back({"JOUEUR" + std::to_string(i), std::uint8_t(i % 4),
                                  "2024-06-1" + std::to_string(i % 10), std::uint64_t(i % 3)});
    for (int i = 0; i < 30; ++i) {
        BackupInfo b;
        b.path = "/sauvegardes/sauvegarde-" + std::to_string(i) + ".zip";
        // All 30 creation texts share one prefix, which the backups row predicate matches. 10 + i
        // keeps the trailing number at two digits, from 10 to 39.
        b.manifest.created = "2024-06-12 21:14:" + std::to_string(10 + i);
        b.manifest.label = i == 3 ? kLongBackupLabel : "manuelle";
        b.size = 1'000'000;
        s.backup_list.push_back(b);
    }
    for (int i = 0; i < 25; ++i) {
        PatchInfo p;
        // Indices 0 to 14 become "patch-4" to "patch-18". Indices 15 to 24 become "common-15" to
        // "common-24" and are the official ones. Index 2 is then renamed to a long name that still
        // starts with "patch-", so the patches predicate counts it.
        p.name = i < 15 ? "patch-" + std::to_string(i + 4) + ".MPQ" : "common-" + std::to_string(i) + ".MPQ";
        if (i == 2) p.name = "patch-5-textures-haute-definition-des-personnages-et-des-montures.MPQ";
        p.official = i >= 15;
        // Even indices are enabled, so the state column shows both states.
        p.enabled = i % 2 == 0;
        p.size = 4096;
        s.patch_list.push_back(p);
    }
    for (int i = 0; i < 12; ++i) {
        AddonInfo a;
        a.name = "AddOn" + std::to_string(i);
        // i % 3 is zero for 0, 3, 6 and 9. Those paths end in ".off" and are exactly the ones with
        // enabled false below, so folder and state agree.
        a.path = "/client/Interface/AddOns/" + a.name + (i % 3 ? "" : ".off");
        // Only index 1 gets the long title; every other title ends in "(titre)". These are the two
        // forms the settings row predicate accepts.
        a.title = i == 1 ? std::string(kLongAddonTitle) : a.name + " (titre)";
        a.version = "1.0";
        a.interface_version = i % 2 ? "20400" : "20300";
        a.enabled = i % 3 != 0;
        a.has_toc = true;
        s.addon_list.push_back(a);
    }
    // 200 log lines; i % 60 fills the seconds field without zero padding.
    for (int i = 0; i < 200; ++i)
        s.log.push_back("21:14:" + std::to_string(i % 60) + " [mangosd] ligne " + std::to_string(i));
    s.table_list.database = "tbccharacters";
    // Names table_0 to table_29; the tests select "table_1", which is the table the page below
    // describes.
    for (int i = 0; i < 30; ++i) s.table_list.names.push_back("table_" + std::to_string(i));
    TablePage page;
    page.database_name = "tbccharacters";
    page.table_name = "table_1";
    page.columns = {{"guid", "int", false, true, std::nullopt, ""},
                    {"name", "varchar(12)", false, false, std::nullopt, ""},
                    {"level", "tinyint", false, false, std::nullopt, ""}};
    page.rows.columns = {"guid", "name", "level"};
    // 60 rows with offset 200 out of a total of 460, so the shown rows sit inside a longer result
    // with rows on both sides.
    for (int i = 0; i < 60; ++i) page.rows.rows.push_back({std::to_string(i), "Nom" + std::to_string(i), "70"});
    page.total = 460;
    page.offset = 200;
    s.table_page = page;
}

// Saved edits: every row of both tables shows "modifié" and "Défaut".
settings::Settings edited_settings() {
    settings::Settings settings;
    // Both loops write into the same map, so a key present in both tables ends up with a single
    // entry.
    for (const server::SettingDef& row : server::WORLD_SETTINGS) settings.conf[std::string(row.key)] = "modifiée";
    for (const server::SettingDef& row : server::BOT_SETTINGS) settings.conf[std::string(row.key)] = "modifiée";
    return settings;
}

struct Page {
    const char* word;  // --tab
    MainTab tab;
};
// Nine pages; the home page has an empty word, so its harness starts without naming a tab.
const Page kPages[] = {
    {"", MainTab::TabHome},           {"accounts", MainTab::TabAccounts}, {"bots", MainTab::TabPlayerBots},
    {"world", MainTab::TabWorld},     {"patches", MainTab::TabPatches},   {"database", MainTab::TabDatabase},
    {"backups", MainTab::TabBackups}, {"settings", MainTab::TabSettings}, {"logs", MainTab::TabLogs},
};

// Scrolling every area of the page to its end, step by step, shows each
// control whole at least once.
TEST(Reach, EveryControlOfEveryPageIsShownWholeByScrolling) {
    // 3 sizes times 9 pages gives 27 runs, each with a fresh harness.
    for (const ImVec2 size : kSizes) {
        for (const Page& page : kPages) {
            AppHarness h({.settings = edited_settings(), .start_word = std::string(page.word), .display = size});
            h.set_status(fill);
            // Selects the table that fill's table page describes, so the database page shows its
            // rows.
            h.app().explorer.table = "table_1";
            // Three frames are drawn before any scrolling starts.
            h.frames(3);
            // drawn keeps the first caption seen for each id, because emplace never overwrites.
            // shown collects every id that was whole in at least one scroll step. A control that
            // is only ever partly visible ends up in cut.
            std::map<ImGuiID, std::string> drawn;
            std::set<ImGuiID> shown;
            h.ui.scroll_through([&] {
                for (const TraceItem& item : h.ui.trace().items) {
                    if (!is_control(item)) continue;
                    // The caption prefers id_label and falls back to the visible text; it is used
                    // only in the failure message.
                    drawn.emplace(item.id, item.id_label.empty() ? item.text : item.id_label);
                    if (fully_shown(item)) shown.insert(item.id);
                }
            });
            std::vector<std::string> cut;
            for (const auto& [id, caption] : drawn)
                if (!shown.contains(id)) cut.push_back(caption);
            EXPECT_TRUE(cut.empty()) << size.x << "x" << size.y << " " << tab_caption(page.tab) << ": "
                                     << testing::PrintToString(cut);
            // Requires more than 10 controls, so a page that draws almost nothing cannot pass
            // because cut is empty.
            EXPECT_GT(drawn.size(), 10u) << tab_caption(page.tab);
        }
    }
}

// Every header of every page table stays whole beside the long title, label
// and name: the long texts give up width (cut with "…"), not the columns after them.
TEST(Reach, TheHeadersOfEveryTableStayWholeBesideLongTexts) {
    // Each page's headers in table order. The "settings" headers match the addon fields filled in
    // fill.
    const struct {
        const char* word;
        std::vector<std::string_view> headers;
    } pages[] = {
        {"accounts", {"Identifiant", "Niveau GM", "Dernière connexion", "Personnages"}},
        {"backups", {"Date", "Libellé", "Personnages", "Comptes", "Taille"}},
        {"patches", {"Archive", "Taille", "État"}},
        {"settings", {"Dossier", "Titre", "Version", "Interface", "État"}},
    };
    for (const ImVec2 size : kSizes) {
        for (const auto& page : pages) {
            AppHarness h({.settings = edited_settings(), .start_word = page.word, .display = size});
            h.set_status(fill);
            h.frames(3);
            std::set<std::string_view> whole;
            h.ui.scroll_through([&] {
                // Takes the first label with that exact text. A header counts as whole once it is
                // fully shown in any single step.
                for (std::string_view header : page.headers)
                    if (const TraceItem* item = h.ui.find(header, 0, WidgetKind::Label); item && fully_shown(*item))
                        whole.insert(header);
            });
            for (std::string_view header : page.headers)
                EXPECT_TRUE(whole.contains(header)) << size.x << "x" << size.y << " " << page.word << ": " << header;
        }
    }
}

// The smallest window: once the page is scrolled to its end, each list inside
// it shows at least five whole rows.
TEST(Reach, ListsInsideAPageKeepFiveRowsInView) {
    struct Case {
        const char* word;
        // The row predicate picks out the items that belong to the list being checked.
        std::function<bool(const TraceItem&)> row;  // one item per row of the list
    } cases[] = {
        {"accounts", [](const TraceItem& i) { return i.text.starts_with("JOUEUR"); }},
        {"bots",
         [](const TraceItem& i) {
             // A bots row is any item whose text equals the label of some BOT_SETTINGS row. The
             // world case below does the same with WORLD_SETTINGS.
             return std::ranges::any_of(server::BOT_SETTINGS, [&](const auto& r) { return r.label == i.text; });
         }},
        {"world",
         [](const TraceItem& i) {
             return std::ranges::any_of(server::WORLD_SETTINGS, [&](const auto& r) { return r.label == i.text; });
         }},
        {"patches", [](const TraceItem& i) { return i.text.starts_with("patch-") || i.text.starts_with("common-"); }},
        {"database", [](const TraceItem& i) { return i.text.starts_with("Nom"); }},
        {"backups", [](const TraceItem& i) { return i.text.starts_with("2024-06-12"); }},
        {"settings", [](const TraceItem& i) { return i.text.ends_with("(titre)") || i.text.starts_with("Deadly"); }},
        {"logs", [](const TraceItem& i) { return i.text.find("[mangosd] ligne") != std::string::npos; }},
    };
    for (const Case& c : cases) {
        AppHarness h({.settings = edited_settings(), .start_word = std::string(c.word), .display = {760, 520}});
        h.set_status(fill);
        h.app().explorer.table = "table_1";
        h.frames(3);
        // Steps until scroll_step returns false at depth 1; the empty loop body is intended.
        while (h.ui.scroll_step(/*max_depth=*/1)) {
        }
        int rows = 0;
        for (const TraceItem& item : h.ui.trace().items)
            if (c.row(item) && fully_shown(item)) ++rows;
        EXPECT_GE(rows, 5) << c.word;
    }
}

}  // namespace
}  // namespace qro::ui
