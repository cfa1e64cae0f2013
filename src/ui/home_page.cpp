/*
 * Draws the home page from a status snapshot: on read-only media the install prompt alone,
 * otherwise a grid of service states, two rows of action buttons and a diagnostic grid. Each
 * button's enabled state and hover text come from the orchestrator's command rules. A press either
 * sends a command through the shell or switches the shell's current tab. Helpers turn status
 * values, such as the movement-map state or a busy phase, into the French wording and colour the
 * grids show.
 */
#include "ui/home_page.h"

#include <string>

#include "client/client_rules.h"
#include "orchestrator/command_rules.h"
#include "platform/utf8.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/overloaded.h"
#include "ui/report.h"
#include "ui/shell.h"
#include "ui/tables/grid.h"

namespace qro::ui {

namespace fs = std::filesystem;
using orchestrator::Command;
using orchestrator::MmapsState;
using orchestrator::Phase;
using orchestrator::SharedStatus;

namespace {

// Shared minimum height of the main action buttons, so the buttons in that row line up.
constexpr float kActionHeight = 44.0f;

// A diagnostic row; a long value (paths, missing archives) wraps in the window.
void grid_row(std::string_view caption, std::string_view state, std::optional<Rgb> colour) {
    // Expects a two-column table already begun; the caption cell does not wrap, while the value
    // cell does.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    label(caption, {.wrap = false});
    ImGui::TableSetColumnIndex(1);
    label(state, {.colour = colour});
}

}  // namespace

fs::path install_target_for(const fs::path& chosen) {
    // "D:\Jeux\" names the folder Jeux: a trailing separator leaves no empty last name.
    fs::path folder = chosen;
    // A bare root such as "D:\" has no relative path and is kept as is, so its empty filename
    // never matches below.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    const std::string last = platform::path_text(folder.filename());
    // A case-sensitive substring test on the last name only; the path returned is the one chosen,
    // trailing separator included.
    if (last.find("Quillmere") != std::string::npos) return chosen;
    // Otherwise the fixed folder name is appended: "D:\Jeux" gives "D:\Jeux" followed by
    // kInstallFolderName.
    return chosen / kInstallFolderName;
}

MmapsText mmaps_state_text(const MmapsState& state, std::chrono::steady_clock::time_point now) {
    // One lambda per MmapsState alternative through Overloaded; an alternative that no lambda
    // accepts makes std::visit fail to compile.
    return std::visit(
        Overloaded{
            [](const MmapsState::Undetermined&) {
                return MmapsText{"…", std::nullopt};
            },
            [](const MmapsState::Present&) {
                return MmapsText{"présentes", kGreen};
            },
            [](const MmapsState::Missing&) {
                return MmapsText{std::string(kMmapsMissing), kAmber};
            },
            [&](const MmapsState::Generating& g) {
                // Whole minutes elapsed: 150 s gives 2 min, and a start time later than now gives
                // 0 rather than a negative count.
                const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - g.started).count();
                const long long minutes = seconds > 0 ? seconds / 60 : 0;
                return MmapsText{
                    "génération en cours depuis " + std::to_string(minutes) + " min (le jeu reste jouable)", kAmber};
            },
            [](const MmapsState::GeneratedPendingRestart&) {
                return MmapsText{"générées : actives au prochain démarrage du serveur", kAmber};
            },
            [](const MmapsState::GenerationFailed& f) {
                return MmapsText{"échec de la génération : " + f.error, kErrorRed};
            },
        },
        state.value);
}

std::string_view busy_server_state(Phase phase) {
    // Only three phases have their own wording; any other phase reads as "démarrage".
    switch (phase) {
    case Phase::Verifying: return "vérification";
    case Phase::Stopping: return "arrêt en cours";
    case Phase::Maintenance: return "maintenance en cours";
    default: return "démarrage";
    }
}

namespace {

void draw_service_status(const SharedStatus& status, bool busy) {
    // Captions are bold and neither cell wraps, so each state stays on one line.
    const auto row = [](std::string_view caption, std::string_view state, Rgb colour) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        label(caption, {.font = Font::Strong, .wrap = false});
        ImGui::TableSetColumnIndex(1);
        label(state, {.colour = colour, .wrap = false});
    };
    // An invalid client reads "réparation nécessaire" when its executable is present and
    // "introuvable" when it is not, both in red.
    if (client::is_valid_client(status.client)) row("Client", "vérifié", kGreen);
    else row("Client", status.client.exe_present ? "réparation nécessaire" : "introuvable", kStatusRed);
    // The stalled case is tested before the busy phase, so it stays red while a phase runs; a
    // database that is merely stopped shows amber during busy phases and red otherwise.
    if (status.db_ok) row("Base de données", "opérationnelle", kGreen);
    else if (status.db_stalled) row("Base de données", "ne répond pas", kStatusRed);
    else row("Base de données", "arrêtée", busy ? kAmber : kStatusRed);
    // A running server wins over any phase; while busy, the phase's own wording replaces "arrêté".
    if (status.world_ok) row("Serveur", "opérationnel", kGreen);
    else if (busy) row("Serveur", busy_server_state(status.phase), kAmber);
    else row("Serveur", "arrêté", kStatusRed);
    if (status.playerbots_enabled) row("PlayerBots", "activés", kGreen);
    else row("PlayerBots", "désactivés", kStatusRed);
}

void draw_main_actions(const SharedStatus& status, LauncherShell& shell) {
    using orchestrator::allowed_in_status;
    WrapRow row;
    // Disabled for its client, JOUER says why in the client check's own words.
    const std::string_view refused = orchestrator::refusal_text_in_status<Command::Play>(status);
    const std::string reason =
        refused.empty() ? client::client_problem(status.client).value_or("") : std::string(refused);
    if (wrap_button(row, "JOUER",
                    {.enabled = allowed_in_status<Command::Play>(status),
                     .font = Font::Strong20,
                     .min_size = {180.0f, kActionHeight},
                     .hover_disabled = reason}))
        send_command(shell, Command{Command::Play{}});
    if (wrap_button(row, "DÉMARRER LE SERVEUR",
                    {.enabled = allowed_in_status<Command::StartServer>(status),
                     .min_size = {0, kActionHeight},
                     .hover_disabled = orchestrator::refusal_text_in_status<Command::StartServer>(status)}))
        send_command(shell, Command{Command::StartServer{}});
    if (wrap_button(row, "ARRÊTER LE SERVEUR",
                    {.enabled = allowed_in_status<Command::StopServer>(status), .min_size = {0, kActionHeight}}))
        send_command(shell, Command{Command::StopServer{}});
    // && short-circuits, so in any other phase the button is not drawn at all rather than shown
    // disabled.
    if (status.phase == Phase::GameRunning &&
        wrap_button(row, "FERMER LE JEU",
                    {.min_size = {0, kActionHeight},
                     .hover = "Force la fermeture de WoW.exe (écran noir, jeu figé). Les progrès non enregistrés par "
                              "le serveur depuis la dernière sauvegarde automatique sont perdus."}))
        send_command(shell, Command{Command::KillGame{}});
}

void draw_secondary_actions(const SharedStatus& status, LauncherShell& shell) {
    using orchestrator::allowed_in_status;
    WrapRow row;
    if (wrap_button(row, "VÉRIFIER LES FICHIERS", {.enabled = allowed_in_status<Command::Verify>(status)}))
        send_command(shell, Command{Command::Verify{}});
    if (wrap_button(row, "RÉPARER",
                    {.enabled = allowed_in_status<Command::Repair>(status),
                     .hover = "RÉPARER régénère les configurations, réimporte les bases manquantes (jamais les "
                              "personnages) et ré-extrait les données du client si nécessaire, depuis ses seules "
                              "archives officielles.",
                     .hover_disabled = orchestrator::refusal_text_in_status<Command::Repair>(status)}))
        send_command(shell, Command{Command::Repair{}});
    if (wrap_button(row, "SAUVEGARDER",
                    {.enabled = allowed_in_status<Command::BackupNow>(status),
                     .hover_disabled = orchestrator::refusal_text_in_status<Command::BackupNow>(status)})) {
        // The tab switches to the backups page in the same frame as the command is sent.
        send_command(shell, Command{Command::BackupNow{"manuelle"}});
        shell.current_tab = MainTab::TabBackups;
    }
    // It leads to the restore.
    if (wrap_button(row, "RESTAURER",
                    {.enabled = allowed_in_status<Command::RestoreBackup>(status),
                     .hover_disabled = orchestrator::refusal_text_in_status<Command::RestoreBackup>(status)}))
        shell.current_tab = MainTab::TabBackups;
    // Settings and logs are always enabled and only change the tab, sending no command.
    if (wrap_button(row, "PARAMÈTRES")) shell.current_tab = MainTab::TabSettings;
    if (wrap_button(row, "JOURNAUX")) shell.current_tab = MainTab::TabLogs;
}

void draw_installation_details(const fs::path& install_root, const SharedStatus& status) {
    // Rows go caption then value; the caller sets up the two columns, a fixed one then a
    // stretching one.
    grid_row("Dossier d'installation", platform::shown_path(install_root), std::nullopt);
    grid_row("Version du launcher", kLauncherVersion, std::nullopt);
    grid_row("Client",
             platform::shown_path(status.client.folder) + " — version " + client::format_client_version(status.client),
             std::nullopt);
    // The missing archive names are joined with ", " into a single row, which is left out when
    // none are missing.
    if (!status.client.missing_archives.empty()) {
        std::string names;
        for (const std::string& name : status.client.missing_archives) {
            if (!names.empty()) names += ", ";
            names += platform::shown_path_text(name);
        }
        grid_row("MPQ manquants", names, std::nullopt);
    }
    // One row per component in status order; missing ones read "ABSENT" in red.
    for (const InstallComponent& component : status.components)
        grid_row(component.label, component.present ? "présent" : "ABSENT", component.present ? kGreen : kStatusRed);
    // The clock is read on every draw, so the "génération en cours" minutes advance as the page
    // repaints.
    const MmapsText mmaps = mmaps_state_text(status.mmaps_state, std::chrono::steady_clock::now());
    grid_row("Cartes de déplacement (mmaps)", mmaps.text, mmaps.colour);
    grid_row("Personnages en ligne", std::to_string(status.online_players), std::nullopt);
}

void draw_installer_prompt(LauncherShell& shell, const SharedStatus& status) {
    // On read-only media none of the normal buttons or grids are drawn; this prompt and the last
    // error are all that show.
    strong(orchestrator::kReadOnlyMessage, kAmber);
    label(
        "Le jeu a besoin d'écrire sa base de données et les données extraites de votre client. Choisissez un "
        "dossier sur votre disque dur : tout le contenu y sera copié, puis le launcher s'ouvrira depuis ce dossier.");
    vertical_space(6.0f);
    // Also disabled while a folder picker is open, so a second picker cannot be started from this
    // prompt.
    if (button("Installer sur ce PC…",
               {.enabled = orchestrator::allowed_in_status<Command::InstallToFolder>(status) && !shell.open_picker,
                .font = Font::Strong18,
                .min_size = {220.0f, 40.0f}})) {
        start_folder_picker(shell, PickerPurpose::InstallFolder, "Choisir le dossier d'installation");
    }
    draw_desktop_notice(shell, NoticePage::Home);
    if (status.last_error) label(*status.last_error, {.colour = kErrorRed});
}

void draw_normal_layout(LauncherShell& shell, const SharedStatus& status) {
    const bool busy = orchestrator::is_busy_phase(status.phase);

    // end_grid is called only when begin_grid returned true, keeping the table begin and end
    // paired.
    if (begin_grid("##services", 2, {.spacing = {24.0f, 8.0f}})) {
        draw_service_status(status, busy);
        end_grid();
    }
    vertical_space(12.0f);
    draw_main_actions(status, shell);
    vertical_space(8.0f);
    draw_secondary_actions(status, shell);
    if (status.last_error) {
        vertical_space(8.0f);
        label(*status.last_error, {.colour = kErrorRed});
    }
    vertical_space(12.0f);
    separator();
    strong("Diagnostic");
    if (begin_grid("##installation", 2, {.spacing = {24.0f, 4.0f}})) {
        // A fixed caption column and a stretching value column leave long paths to wrap in the
        // value cell only.
        ImGui::TableSetupColumn("caption", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        draw_installation_details(shell.install_root, status);
        end_grid();
    }
}

}  // namespace

void draw_home_page(LauncherShell& shell, const SharedStatus& status) {
    // The read-only flag alone picks the whole layout; the two views never mix.
    if (status.read_only) draw_installer_prompt(shell, status);
    else draw_normal_layout(shell, status);
}

}  // namespace qro::ui
