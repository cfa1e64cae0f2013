// The patches table: the state of each archive and its buttons.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/tables/patches_table.h"

namespace qro::ui {
namespace {

using orchestrator::SharedStatus;
using test::AppHarness;

// Official archives read "officielle" with no colour, whatever their flags. A user archive the
// client did not load is amber, enabled or not. A loaded user archive is green when enabled and
// red when disabled.
TEST(PatchesTable, StateOfAnArchive) {
    struct Case {
        bool enabled, official, loaded;
        std::string_view text;
        std::optional<Rgb> colour;
    } cases[] = {
        {true, true, true, "officielle", std::nullopt},
        {false, true, false, "officielle", std::nullopt},
        {true, false, false, "nom non chargé par le client", kAmber},
        {false, false, false, "nom non chargé par le client", kAmber},
        {true, false, true, "actif", kGreen},
        {false, false, true, "désactivé", kErrorRed},
    };
    for (const Case& c : cases) {
        PatchInfo p;
        p.enabled = c.enabled;
        p.official = c.official;
        p.loaded_by_client = c.loaded;
        const PatchState state = patch_state(p);
        EXPECT_EQ(state.text, c.text);
        EXPECT_EQ(state.colour, c.colour) << c.text;
    }
}

TEST(PatchesTable, RowsWithSizesStatesAndButtonsForUserArchivesOnly) {
    // One disabled user archive and one official archive. Their sizes are one byte under 1 Mio and
    // 1 Gio, which show as "1023 Ko" and "1024.0 Mo".
    AppHarness h({.start_word = "patches"});
    h.set_status([](SharedStatus& s) {
        PatchInfo user;
        user.name = "mon-patch.MPQ";
        user.size = 1048575;
        user.enabled = false;
        user.loaded_by_client = false;
        PatchInfo official;
        official.name = "common.MPQ";
        official.size = 1073741823;
        official.enabled = official.official = official.loaded_by_client = true;
        s.patch_list = {user, official};
    });
    h.frames(2);
    for (const char* caption : {"Archive", "Taille", "État"})
        EXPECT_EQ(h.ui.find(caption, 0, WidgetKind::Label)->font, Font::Strong) << caption;
    const TraceItem* user = h.ui.find("mon-patch.MPQ");
    const TraceItem* official = h.ui.find("common.MPQ");
    ASSERT_TRUE(user && official);
    // The user archive comes first, one row height above the official one, so the rows keep the
    // list's order.
    EXPECT_FLOAT_EQ(official->min.y - user->min.y, kPatchRowHeight);
    EXPECT_NE(h.ui.find("1023 Ko"), nullptr);
    EXPECT_NE(h.ui.find("1024.0 Mo"), nullptr);
    const TraceItem* state = h.ui.find("nom non chargé par le client");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->colour, kAmber);
    // A disabled archive offers "Activer"; the official one has no button.
    ASSERT_EQ(h.ui.find_all("Activer").size(), 1u);
    // Only the user archive gets "Supprimer".
    ASSERT_EQ(h.ui.find_all("Supprimer").size(), 1u);
    // The only user archive is disabled, so no row offers "Désactiver".
    EXPECT_EQ(h.ui.find("Désactiver"), nullptr);
    // The delete button lies above the official row, so it is on the user archive's row.
    EXPECT_LT(h.ui.find("Supprimer")->min.y, official->min.y);
}

}  // namespace
}  // namespace qro::ui
