// The "Rapport de vérification" window: managed files, extracted client data,
// databases and notes of the last full verification.

#include <algorithm>
#include <cfloat>
#include <string>

#include "client/client_rules.h"
#include "platform/utf8.h"
#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/layout.h"
#include "ui/report.h"
#include "ui/shell.h"

namespace qro::ui {

namespace {
// Only the first fifty paths of a block are listed, while its heading counts all of them: 120
// missing files show "(120)" above fifty lines.
constexpr std::size_t kListedPaths = 50;
constexpr float kReportWidth = 560.0f;
constexpr float kReportScrollHeight = 420.0f;

// One red heading with the list's full size, then at most kListedPaths paths in monospace, each
// passed through shown_path_text.
void file_block(std::string_view title, const std::vector<std::string>& files) {
    label(std::string(title) + " (" + std::to_string(files.size()) + ")", {.colour = kErrorRed});
    const std::size_t shown = std::min(files.size(), kListedPaths);
    for (std::size_t i = 0; i < shown; ++i) mono(platform::shown_path_text(files[i]));
}
// A present set is always OK. Missing mmaps get their own amber note, because the server makes
// them itself. Any other missing set is amber or red depending on client_valid.
void draw_report_component_row(const DataSetStatus& entry, bool present, bool client_valid) {
    label(entry.name, {.wrap = false});
    ImGui::SameLine();
    if (present) label("OK", {.colour = kGreen, .wrap = false});
    else if (entry.name == "mmaps") label(kMmapsMissing, {.colour = kAmber, .wrap = false});
    // Without a client to extract them from, the next start stops there.
    else if (client_valid) label(kClientDataMissing, {.colour = kAmber, .wrap = false});
    else label("MANQUANTES", {.colour = kStatusRed, .wrap = false});
}

// The details scroll inside a box of fixed height, and the repair explanation is drawn after that
// box.
void draw_report_window_body(const VerificationReport& report, bool client_valid) {
    {
        // The inner braces end the scroll area before the explanation is drawn, so the sentence
        // lands below the box rather than inside it.
        BoundedScroll scroll("##report_details", kReportScrollHeight);
        draw_report_details(report, client_valid);
    }
    vertical_space(6.0f);
    label(
        "RÉPARER régénère les configurations, réimporte les bases manquantes (jamais les personnages) et "
        "ré-extrait les données du client si nécessaire, depuis ses seules archives officielles.");
}

}  // namespace

// databases_complete is optional: empty means unchecked because the database was stopped, false
// means incomplete, true means complete.
std::string_view database_state_text(const VerificationReport& report) {
    if (!report.databases_complete) return "non contrôlées (base arrêtée)";
    if (!*report.databases_complete) return "bases ou schéma incomplets : utilisez RÉPARER";
    return "quatre bases présentes, schéma complet";
}

void draw_report_details(const VerificationReport& report, bool client_valid) {
    // With a manifest, each non-empty list gets its block, and the green count appears only when
    // both lists are empty. Without one, only kNoManifestNote is shown.
    if (report.manifest_present) {
        if (!report.missing_files.empty()) file_block("Fichiers manquants", report.missing_files);
        if (!report.altered_files.empty()) file_block("Fichiers altérés", report.altered_files);
        if (report.missing_files.empty() && report.altered_files.empty())
            label("Fichiers gérés : tous présents et conformes (" + std::to_string(report.files_checked) + ")",
                  {.colour = kGreen});
    } else {
        label(kNoManifestNote, {.colour = kAmber});
    }
    vertical_space(6.0f);
    strong("Données extraites du client");
    // Each row is decided by that data set's own present flag.
    for (const DataSetStatus& entry : report.data_sets) draw_report_component_row(entry, entry.present, client_valid);
    vertical_space(6.0f);
    strong("Bases de données");
    label(database_state_text(report));
    for (const std::string& note : report.notes) {
        // Said once, in the first section.
        if (!report.manifest_present && note == kNoManifestNote) continue;
        vertical_space(4.0f);
        label(note);
    }
}

void show_report_window(LauncherShell& shell, const orchestrator::SharedStatus& status) {
    // Nothing is drawn while the window is closed or before any report exists. status.report is
    // dereferenced below only after this check.
    if (!shell.report_window_open || !status.report) return;
    bool open = true;
    // The 0.5 pivot with ImGuiCond_Always keeps the window centred on the display every frame, and
    // NoMove stops the player dragging it.
    const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The width is pinned to kReportWidth, and only the height follows the contents through
    // AlwaysAutoResize.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kReportWidth, 0.0f), ImVec2(kReportWidth, FLT_MAX));
    if (ImGui::Begin("Rapport de vérification", &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_AlwaysAutoResize)) {
        trace_window("Rapport de vérification");
        draw_report_window_body(*status.report, client::is_valid_client(status.client));
        // Escape closes it as its close button does, wherever the player last
        // clicked; a confirmation above it takes the press first.
        if (!ImGui::IsWindowAppearing() && !ImGui::IsAnyItemActive() && key_pressed(ImGuiKey_Escape)) {
            take_escape();
            open = false;
        }
    }
    // End is called whether or not Begin returned true, as ImGui requires.
    ImGui::End();
    // The close button and Escape both clear `open`, and the shell's flag follows it only after
    // End.
    if (!open) shell.report_window_open = false;
}

}  // namespace qro::ui
