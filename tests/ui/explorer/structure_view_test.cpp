// The structure view: one line per column with type, NULL, key, default, extra.

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "ui/explorer/explorer_fixture.h"

namespace qro::test {
namespace {

// The first harness opens the structure view with no page loaded; the second loads four columns.
// Then it compares every traced cell from the "Colonne" header to the end of the trace.
TEST(StructureView, ListsEachColumn) {
    ExplorerHarness none;
    none.h.app().explorer.view = ui::ExplorerView::TableStructure;
    none.h.frame();
    EXPECT_EQ(none.find("Colonne"), nullptr) << "no page, nothing below the separator";

    // column(name, true) marks a key column, which reads "PRIMARY". A column left at its defaults
    // reads "int(11)", "non", "NULL" and empty extra, as the slot row shows.
    std::vector<ColumnInfo> columns{column("guid", true), column("slot", true), column("note"), column("code")};
    columns[0].column_type = "int(10) unsigned";
    columns[0].extra = "auto_increment";
    columns[2].nullable = true;
    // An empty default shows as an empty cell, while guid and slot, whose default is never set,
    // show "NULL".
    columns[2].default_value = "";
    columns[3].default_value = "'a'";
    ExplorerHarness e(page_of(columns, {}, 0));
    e.h.app().explorer.view = ui::ExplorerView::TableStructure;
    e.h.frame();
    const std::vector<std::string> texts = e.h.ui.texts();
    // Items traced before the header belong to the rest of the explorer, so the comparison starts
    // at the first "Colonne".
    const auto at = std::ranges::find(texts, "Colonne");
    ASSERT_NE(at, texts.end());
    // Six cells per row, row by row: the header row, then one row per column in page order.
    EXPECT_EQ(std::vector<std::string>(at, texts.end()),
              (std::vector<std::string>{"Colonne", "Type",    "NULL", "Clé",
                                        "Défaut",  "Extra",   "guid", "int(10) unsigned",
                                        "non",     "PRIMARY", "NULL", "auto_increment",
                                        "slot",    "int(11)", "non",  "PRIMARY",
                                        "NULL",    "",        "note", "int(11)",
                                        "oui",     "",        "",     "",
                                        "code",    "int(11)", "non",  "",
                                        "'a'",     ""}));
    EXPECT_EQ(e.find("Colonne")->font, ui::Font::Strong);
}

// A table wider than the window, at its smallest sizes: the view scrolls
// sideways (Shift and the wheel, or a horizontal wheel) and shows every
// column whole at some point, its header never cut to a stub.
TEST(StructureView, AWideTableScrollsSidewaysAndShowsEachColumnWhole) {
    std::vector<ColumnInfo> columns;
    for (int i = 0; i < 30; ++i) {
        // Only the first column is a key; the long name, type, default and extra make each row far
        // wider than either window size.
        ColumnInfo c = column("colonne_au_nom_assez_long_" + std::to_string(i), i == 0);
        c.column_type = "mediumint(8) unsigned zerofill";
        c.default_value = "une valeur par défaut assez longue";
        c.extra = "on update current_timestamp()";
        columns.push_back(c);
    }
    // The six headers plus the widest extra value; a text counts only once some frame shows it
    // fully.
    const std::vector<std::string> wanted{
        "Colonne", "Type", "NULL", "Clé", "Défaut", "Extra", "on update current_timestamp()"};
    // Each size is tried with both ways of scrolling sideways, each in a fresh harness.
    for (const ImVec2 size : {ImVec2(760, 520), ImVec2(800, 600)}) {
        for (const bool shift : {true, false}) {
            ExplorerHarness e(page_of(columns, {}, 0));
            e.h.ui.resize(size);
            e.h.app().explorer.view = ui::ExplorerView::TableStructure;
            // Three frames let the layout settle before the header's position is read.
            e.h.frames(3);
            const ui::TraceItem& first = *e.find("Colonne");
            // Wheel events go to a point just below and right of the "Colonne" header, inside the
            // table.
            const ImVec2 over(first.max.x + 20, first.max.y + 40);
            std::set<std::string> whole;
            // Each of the 60 steps first collects the wanted texts fully shown in the current
            // trace, then scrolls by -3.
            for (int step = 0; step < 60; ++step) {
                for (const ui::TraceItem& item : e.h.ui.trace().items)
                    if (std::ranges::find(wanted, item.text) != wanted.end() && ui::fully_shown(item))
                        whole.insert(item.text);
                if (shift) e.h.ui.scroll_wheel(over, -3.0f, /*shift=*/true);
                else e.h.ui.scroll_wheel_sideways(over, -3.0f);
            }
            // Equal sizes mean every wanted text was seen whole at least once while scrolling.
            EXPECT_EQ(whole.size(), wanted.size())
                << size.x << "x" << size.y << (shift ? " shift" : " wheel") << ": " << testing::PrintToString(whole);
        }
    }
}

}  // namespace
}  // namespace qro::test
