// The structure view: one line per column with type, NULL, key, default, extra.

#include <algorithm>

#include <gtest/gtest.h>

#include "ui/explorer/explorer_fixture.h"

namespace qro::test {
namespace {

TEST(StructureView, ListsEachColumn) {
    ExplorerHarness none;
    none.h.app().explorer.view = ui::ExplorerView::TableStructure;
    none.h.frame();
    EXPECT_EQ(none.find("Colonne"), nullptr) << "no page, nothing below the separator";

    std::vector<ColumnInfo> columns{column("guid", true), column("slot", true), column("note"), column("code")};
    columns[0].column_type = "int(10) unsigned";
    columns[0].extra = "auto_increment";
    columns[2].nullable = true;
    columns[2].default_value = "";
    columns[3].default_value = "'a'";
    ExplorerHarness e(page_of(columns, {}, 0));
    e.h.app().explorer.view = ui::ExplorerView::TableStructure;
    e.h.frame();
    const std::vector<std::string> texts = e.h.ui.texts();
    const auto at = std::ranges::find(texts, "Colonne");
    ASSERT_NE(at, texts.end());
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

}  // namespace
}  // namespace qro::test
