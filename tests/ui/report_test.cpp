// The verification report window's sections.

#include <gtest/gtest.h>

#include "support/ui_harness.h"
#include "ui/app.h"
#include "ui/report.h"

namespace qro::ui {
namespace {

using test::UiHarness;

// For example, paths(3, "x") gives {"x0", "x1", "x2"}; a count of zero or less gives an empty
// vector.
std::vector<std::string> paths(int count, const std::string& prefix) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Draws one frame in the constructor, so the trace is ready as soon as the object exists. The body
// captures this, so each instance must stay where it was built; the tests keep them as locals.
struct ReportFrame {
    explicit ReportFrame(VerificationReport r, bool client_valid = true)
        : report(std::move(r)), client_valid(client_valid) {
        ui.set_body([this](FrameContext&) {
            // A fixed 560-point width, which DataSetsDatabasesAndNotes uses as the bound for a
            // row's right edge.
            ImGui::SetNextWindowSize(ImVec2(560, 600));
            ImGui::Begin("report");
            // this-> is required: the lambda captures only this, so the bare name would refer to
            // the constructor parameter, which is not captured.
            draw_report_details(report, this->client_valid);
            ImGui::End();
        });
        ui.frame();
    }
    // Returns the labels drawn in the given font, in trace order, as pointers into the current
    // trace.
    std::vector<const TraceItem*> labels_in(Font font) const {
        std::vector<const TraceItem*> out;
        for (const TraceItem& item : ui.trace().items)
            if (item.kind == WidgetKind::Label && item.font == font) out.push_back(&item);
        return out;
    }
    VerificationReport report;
    bool client_valid;
    UiHarness ui;
};

// A report with nothing wrong in it: no missing or altered files, two data sets present and two
// absent, and the databases complete.
VerificationReport base_report() {
    VerificationReport r;
    r.manifest_present = true;
    r.files_checked = 812;
    r.data_sets = {{"dbc", true}, {"maps", true}, {"vmaps", false}, {"mmaps", false}};
    r.databases_complete = true;
    return r;
}

TEST(ReportWindow, MissingFilesShowTheirCountAndTheFirstFifty) {
    VerificationReport r = base_report();
    // 120 paths numbered 0 to 119, well past the 50 that are listed.
    r.missing_files = paths(120, "Server/missing-");
    ReportFrame f(r);
    const TraceItem* heading = f.ui.find("Fichiers manquants (120)");
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->colour, kErrorRed);
    // Mono labels are the listed file paths. Only the first 50 appear, in their original order,
    // while the heading still gives the full count of 120.
    const auto listed = f.labels_in(Font::Mono);
    ASSERT_EQ(listed.size(), 50u);
    EXPECT_EQ(listed.front()->text, "Server/missing-0");
    EXPECT_EQ(listed.back()->text, "Server/missing-49");
}

TEST(ReportWindow, FileSectionByManifestAndLists) {
    VerificationReport both = base_report();
    both.missing_files = {"a"};
    both.altered_files = {"b", "c"};
    ReportFrame f(both);
    const TraceItem* missing = f.ui.find("Fichiers manquants (1)");
    const TraceItem* altered = f.ui.find("Fichiers altérés (2)");
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(altered, nullptr);
    // The missing-files section is drawn above the altered-files section.
    EXPECT_LT(missing->min.y, altered->min.y);
    // The all-present summary is left out as soon as any list is non-empty.
    EXPECT_EQ(f.ui.find("Fichiers gérés : tous présents et conformes (812)"), nullptr);

    ReportFrame clean(base_report());
    const TraceItem* ok = clean.ui.find("Fichiers gérés : tous présents et conformes (812)");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->colour, kGreen);

    // A copy of the report with both lists still filled, but without a manifest; those lists must
    // not be drawn at all.
    VerificationReport no_manifest = both;
    no_manifest.manifest_present = false;
    // The verification notes it too (the repair's log line lists its notes): shown once.
    no_manifest.notes = {
        "Manifeste Build/files-manifest.json absent : seule la présence des composants a été contrôlée.", "Autre note"};
    ReportFrame bare(no_manifest);
    const auto notes = bare.ui.find_all(
        "Manifeste Build/files-manifest.json absent : seule la présence des composants a été contrôlée.");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->colour, kAmber);
    EXPECT_NE(bare.ui.find("Autre note"), nullptr);
    EXPECT_EQ(bare.ui.find("Fichiers manquants (1)"), nullptr);
    // No Mono labels means neither file list was drawn.
    EXPECT_TRUE(bare.labels_in(Font::Mono).empty());
}

TEST(ReportWindow, DataSetsDatabasesAndNotes) {
    VerificationReport r = base_report();
    r.notes = {"Première note", "Seconde note"};
    ReportFrame f(r);
    // The first two "OK" labels, one for each data set present in base_report, are both green.
    EXPECT_EQ(f.ui.find("OK", 0)->colour, kGreen);
    EXPECT_EQ(f.ui.find("OK", 1)->colour, kGreen);
    // A new installation: the next start extracts them from the client.
    const TraceItem* vmaps = f.ui.find("absentes : extraites du client au prochain démarrage du serveur");
    ASSERT_NE(vmaps, nullptr);
    EXPECT_EQ(vmaps->colour, kAmber);
    // With a valid client, the amber text stays on its row within the window's width.
    EXPECT_LE(vmaps->max.x, 560.0f) << "on its row, within the window";
    EXPECT_EQ(f.ui.find("MANQUANTES"), nullptr);
    // The movement maps are the server's, as Paramètres and Accueil say.
    const TraceItem* mmaps = f.ui.find("absentes : générées au prochain démarrage du serveur");
    ASSERT_NE(mmaps, nullptr);
    EXPECT_EQ(mmaps->colour, kAmber);
    EXPECT_NE(f.ui.find("quatre bases présentes, schéma complet"), nullptr);
    ASSERT_NE(f.ui.find("Seconde note"), nullptr);
    EXPECT_LT(f.ui.find("Première note")->min.y, f.ui.find("Seconde note")->min.y);

    // Without a client to extract them from, the start would stop there.
    ReportFrame without_client(base_report(), false);
    ASSERT_NE(without_client.ui.find("MANQUANTES"), nullptr);
    EXPECT_EQ(without_client.ui.find("MANQUANTES")->colour, kStatusRed);
    EXPECT_NE(without_client.ui.find("absentes : générées au prochain démarrage du serveur"), nullptr);

    VerificationReport stopped = base_report();
    // databases_complete is optional. When empty, the check was not run; false means it ran and
    // found gaps.
    stopped.databases_complete.reset();
    EXPECT_EQ(database_state_text(stopped), "non contrôlées (base arrêtée)");
    stopped.databases_complete = false;
    EXPECT_EQ(database_state_text(stopped), "bases ou schéma incomplets : utilisez RÉPARER");
}

TEST(ReportWindow, ScrollAreaShrinksToAShortReportAndStopsAt420) {
    test::AppHarness h;
    h.set_status([](orchestrator::SharedStatus& s) {
        s.report = base_report();
        // Every change to the report here is paired with an increment of report_revision.
        ++s.report_revision;
    });
    h.frames(3);
    const TraceItem* window = h.ui.find("Rapport de vérification", 0, WidgetKind::Window);
    ASSERT_NE(window, nullptr);
    // The window's height is read from its trace bounds. A short report keeps it under 420.
    const float short_height = window->max.y - window->min.y;
    EXPECT_LT(short_height, 420.0f);

    h.set_status([](orchestrator::SharedStatus& s) {
        // Edits the report set in the first step in place, adding 120 missing files.
        s.report->missing_files = paths(120, "f");
        ++s.report_revision;
    });
    h.frames(3);
    window = h.ui.find("Rapport de vérification", 0, WidgetKind::Window);
    ASSERT_NE(window, nullptr);
    // With the long list, the height settles between 420 and 600, and the 50th listed path, "f49",
    // is clipped inside the scroll area.
    EXPECT_GT(window->max.y - window->min.y, 420.0f);
    EXPECT_LT(window->max.y - window->min.y, 600.0f);
    EXPECT_FALSE(h.ui.find("f49")->visible) << "the list scrolls inside its area";
}

// Escape closes the report as its close button does, also once the player has
// clicked on the page beside it; a confirmation above it takes the press first.
TEST(ReportWindow, EscapeClosesItWhereverThePlayerClicked) {
    test::AppHarness h;
    h.set_status([](orchestrator::SharedStatus& s) {
        s.report = base_report();
        ++s.report_revision;
    });
    h.frames(3);
    ASSERT_TRUE(h.app().report_window_open);
    // Clicking the home page's heading moves the player's focus away from the report window before
    // Escape is pressed.
    ASSERT_TRUE(h.ui.click("Diagnostic"));  // the home page's heading, beside the window
    // The confirmation is opened above the report, so the first Escape must go to it.
    h.app().pending_confirm = test::other_confirmation();
    h.frames(2);
    h.ui.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(h.app().pending_confirm);
    EXPECT_TRUE(h.app().report_window_open) << "one Escape, one window";
    h.ui.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(h.app().report_window_open);
}

}  // namespace
}  // namespace qro::ui
