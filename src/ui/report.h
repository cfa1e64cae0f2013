#pragma once
// The sections of the verification report window.

#include <string_view>

#include "orchestrator/status.h"
#include "shared/records.h"

namespace qro::ui {

struct LauncherShell;

// The "Rapport de vérification" window (when open and a report exists).
void show_report_window(LauncherShell& shell, const orchestrator::SharedStatus& status);

// `client_valid`: the client the next start extracts missing data from can play.
void draw_report_details(const VerificationReport& report, bool client_valid);
// Missing movement maps, on the report and on Accueil: the server needs them,
// and its next start makes them.
inline constexpr std::string_view kMmapsMissing = "absentes : générées au prochain démarrage du serveur";
// The other data sets, missing on a new installation: the next start extracts
// them from a valid client.
inline constexpr std::string_view kClientDataMissing =
    "absentes : extraites du client au prochain démarrage du serveur";
// The line under "Bases de données".
std::string_view database_state_text(const VerificationReport& report);

}  // namespace qro::ui
