// The backups table: its rows and sizes, the selection by row, paths
// compared as paths.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/tables/backups_table.h"

namespace qro::ui {
namespace {

namespace fs = std::filesystem;
using orchestrator::SharedStatus;
using test::AppHarness;

// Each case pairs two spellings of a path with whether same_backup_path must treat them as one
// backup. Separators, doubled slashes, a "." in the middle and a trailing slash do not matter.
// Letter case, a root, a leading "./" and ".." do.
TEST(BackupsTable, PathsComparedAsPaths) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"C:\\Jeu\\Sauvegardes\\a.zip", "C:/Jeu/Sauvegardes/a.zip", true},
        {"/jeu/Sauvegardes/a.zip", "/jeu//Sauvegardes/./a.zip/", true},
        {"/jeu/Sauvegardes/a.zip", "/jeu/sauvegardes/a.zip", false},  // letter case counts
        {"/jeu/a.zip", "jeu/a.zip", false},                           // rooted or not
        {"./a.zip", "a.zip", false},
        {"/jeu/../a.zip", "/a.zip", false},  // ".." is a name like any other
        {"/jeu/a.zip", "/jeu/b.zip", false},
        {"", "", true},
    };
    // One loop runs every row, so the streamed pair names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(same_backup_path(fs::path(c.a), fs::path(c.b)), c.same) << c.a << " " << c.b;
}

// Three backups whose sizes sit on the unit boundaries of format_size: 1048575 bytes shows as
// "1023 Ko", 1048576 as "1.0 Mo" and 1073741824 as "1.00 Go". The second label is empty.
std::vector<BackupInfo> listed() {
    std::vector<BackupInfo> list(3);
    const char* created[] = {"2024-06-13 08:00:01", "2024-06-12 21:14:09", "2024-05-01 10:00:00"};
    const char* labels[] = {"avant le raid", "", "manuelle"};
    const std::uint64_t sizes[] = {1048575, 1048576, 1073741824};
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].path = "/jeu/UserData/Sauvegardes/" + std::to_string(i) + ".zip";
        list[i].manifest.created = created[i];
        list[i].manifest.label = labels[i];
        // Counts grow with the index: characters are 10, 11 and 12, and accounts are 20, 21 and
        // 22, so each number on screen belongs to one row.
        list[i].manifest.characters = 10 + i;
        list[i].manifest.accounts = 20 + i;
        list[i].size = sizes[i];
    }
    return list;
}

struct BackupsTablePage : ::testing::Test {
    // Every test starts on the "backups" page with the list already in the shared status, and two
    // frames have been drawn before it reads the trace.
    BackupsTablePage() : h({.start_word = "backups"}) {
        h.set_status([](SharedStatus& s) { s.backup_list = listed(); });
        h.frames(2);
    }
    AppHarness h;
};

TEST_F(BackupsTablePage, RowsInListOrderWithReadableSizes) {
    // "Libellé" is looked up at index 1 because the first label with that text is elsewhere on the
    // page.
    for (const char* caption : {"Date", "Libellé", "Personnages", "Comptes", "Taille"})
        EXPECT_EQ(h.ui.find(caption, caption == std::string("Libellé") ? 1 : 0, WidgetKind::Label)->font, Font::Strong)
            << caption;
    const TraceItem* rows[] = {h.ui.find("2024-06-13 08:00:01", 0, WidgetKind::Selectable),
                               h.ui.find("2024-06-12 21:14:09", 0, WidgetKind::Selectable),
                               h.ui.find("2024-05-01 10:00:00", 0, WidgetKind::Selectable)};
    for (const TraceItem* row : rows) ASSERT_NE(row, nullptr);
    EXPECT_LT(rows[0]->min.y, rows[1]->min.y);
    EXPECT_LT(rows[1]->min.y, rows[2]->min.y);
    // Consecutive rows are exactly kBackupRowHeight apart, so each row takes one line of fixed
    // height.
    EXPECT_FLOAT_EQ(rows[2]->min.y - rows[1]->min.y, kBackupRowHeight);
    // "12" is the third backup's character count (10 + 2), and "21" is the second's account count
    // (20 + 1).
    for (const char* text : {"1023 Ko", "1.0 Mo", "1.00 Go", "avant le raid", "12", "21"})
        EXPECT_NE(h.ui.find(text), nullptr) << text;
}

// A click anywhere on a row selects it, not only on its date.
TEST_F(BackupsTablePage, AnyCellOfARowSelectsIt) {
    // Each cell's text is paired with the archive of its row: "manuelle" and "12" are on row 2,
    // "1.0 Mo" on row 1, and "avant le raid" and "20" on row 0.
    const std::pair<const char*, const char*> cells[] = {
        {"manuelle", "2.zip"}, {"1.0 Mo", "1.zip"}, {"avant le raid", "0.zip"}, {"12", "2.zip"}, {"20", "0.zip"}};
    for (const auto& [text, archive] : cells) {
        const TraceItem* cell = h.ui.find(text);
        ASSERT_NE(cell, nullptr) << text;
        // The click lands at the centre of the cell's rectangle, by position and not by widget
        // name, as a pointer would.
        h.ui.click_at({(cell->min.x + cell->max.x) / 2, (cell->min.y + cell->max.y) / 2});
        EXPECT_EQ(h.app().backups.selected_backup, fs::path("/jeu/UserData/Sauvegardes") / archive) << text;
    }
    ASSERT_TRUE(h.ui.click("2024-06-12 21:14:09", 0, WidgetKind::Selectable));
    EXPECT_EQ(h.app().backups.selected_backup, fs::path("/jeu/UserData/Sauvegardes/1.zip"));
    ASSERT_TRUE(h.ui.click("2024-06-13 08:00:01", 0, WidgetKind::Selectable));
    // A frame is drawn after the click so that the selectables' values show the new selection.
    h.frame();
    EXPECT_EQ(h.app().backups.selected_backup, fs::path("/jeu/UserData/Sauvegardes/0.zip"));
    EXPECT_TRUE(h.ui.find("2024-06-13 08:00:01", 0, WidgetKind::Selectable)->value);
    EXPECT_FALSE(h.ui.find("2024-06-12 21:14:09", 0, WidgetKind::Selectable)->value);
    // Selecting a row sends nothing.
    EXPECT_TRUE(h.sent().empty());

    // Written with other separators, the selection still marks its row.
    h.app().backups.selected_backup = "\\jeu\\UserData\\Sauvegardes\\2.zip";
    // The stored text now differs from the listed path's text, yet the third row must still be the
    // one marked.
    h.frame();
    EXPECT_TRUE(h.ui.find("2024-05-01 10:00:00", 0, WidgetKind::Selectable)->value);
    EXPECT_FALSE(h.ui.find("2024-06-13 08:00:01", 0, WidgetKind::Selectable)->value);
}

}  // namespace
}  // namespace qro::ui
