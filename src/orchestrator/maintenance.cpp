/*
 * Carries out the maintenance commands on the orchestrator thread. Each is a run_arm overload that
 * takes the shared Orchestrator state and reports through its status and log. A repair works out
 * which databases and client data sets to rebuild, and stops the game servers only when there is
 * something to rebuild. It then re-imports and re-extracts, verifies the managed files and ends in
 * Ready or Installed. Movement-map generation only starts the job and keeps it in the state, where
 * the tick later takes in its end. The copy to another folder refuses a target tied to the root,
 * copies, and then starts the copy and asks the window to exit.
 */
#include "orchestrator/maintenance.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/client_check.h"
#include "client/extraction.h"
#include "client/tools.h"
#include "database/databases.h"
#include "database/realm.h"
#include "diagnostic/diagnostic.h"
#include "orchestrator/leftovers.h"
#include "orchestrator/reporters.h"
#include "orchestrator/startup.h"
#include "orchestrator/stop.h"
#include "orchestrator/verification.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/process_list.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "server/config_generator.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {
namespace {

constexpr std::string_view kRepairText = "Réparation en cours…";
constexpr std::string_view kReimportText = "Réimport de la base monde…";
constexpr std::string_view kCopyText = "Copie des fichiers vers le disque…";
constexpr std::string_view kDefaultExecutableName = "Quillmere Rizavad Orvane.exe";
constexpr std::string_view kClientExecutable = "WoW.exe";

// Steps 2 to 8 of a repair; the first failure ends it. `actions` gets what was
// done; `servers_stopped` whether the game servers had to be stopped for it.
Result<void> repair_installation(Orchestrator& o, std::vector<std::string>& actions, bool& servers_stopped) {
    // A failure to get a database context ends the repair before any server has been stopped.
    auto ctx = ensure_database(o);
    QRO_TRY(ctx);

    auto missing = database::find_missing_databases(*ctx);
    QRO_TRY(missing);
    auto incomplete = database::find_incomplete_databases(*ctx);
    QRO_TRY(incomplete);
    // Example: missing {A}, incomplete {B, A, characters} gives {A, B}: the order is kept, A is
    // not repeated and the characters database is left out.
    const auto names = databases_to_repair(*missing, *incomplete);
    const auto sets = client::check_client_data(o.root);
    std::vector<client::ExtractionStep> steps;
    // dbc and maps come out of a single extraction step, so the absence of either one queues it;
    // vmaps is a step of its own and always comes after it.
    if (data_set_absent(sets, "dbc") || data_set_absent(sets, "maps"))
        steps.push_back(client::ExtractionStep::DbcAndMaps);
    if (data_set_absent(sets, "vmaps")) steps.push_back(client::ExtractionStep::Vmaps);

    // A world server running over re-imported databases or re-extracted data would
    // write its own state back; with nothing to rebuild, the servers stay up.
    if ((!names.empty() || !steps.empty()) && stop_game_servers_before_maintenance(o)) {
        // Tells run_arm that the servers went down, so the repair cannot end in Ready.
        servers_stopped = true;
        // The stop left the phase at Stopping; this puts back Maintenance with the repair's
        // message.
        set_status(o.status, Phase::Maintenance, fmt::format("{} (base de données)", kRepairText), 0.05f);
    }
    if (!names.empty()) {
        const std::string joined = fmt::format("{}", fmt::join(names, ", "));
        log_line(o, fmt::format("bases à réimporter : {}", joined));
        QRO_TRY(database::install_databases(*ctx, names, on_repair_import_step(o.status, o.line_sender), tool_wait(o)));
        actions.push_back(fmt::format("bases réimportées : {}", joined));
    }
    // Reached with or without an import, so the progress moves on in both cases.
    set_progress(o.status, 0.4f);

    // The configurations and the realm are regenerated on every repair, even when nothing was
    // missing; a failure of either one ends the repair here.
    QRO_TRY(server::generate_server_configs(o.root, ctx->credentials, o.settings));
    QRO_TRY(database::register_realm(*ctx));
    actions.emplace_back("configurations régénérées");
    // No extraction step is needed, so the client folder is not even checked.
    if (steps.empty()) return {};

    const fs::path client_folder = resolve_client_folder(o);
    // Extraction needs a valid client; the error names the folder that was inspected, which is the
    // client_dir setting or root/Client.
    if (!client::is_valid_client(client::inspect_client(client_folder)))
        return std::unexpected(
            fmt::format("données du client absentes et client non valide dans {}", path_text(client_folder)));
    set_progress(o.status, 0.5f);
    QRO_TRY(client::extract_client_data(o.root, client_folder, steps, o.line_sender, on_extraction_step(o.status),
                                        tool_wait(o)));
    actions.emplace_back("données du client ré-extraites");
    return {};
}

// Every folder from `path` up to the top of its file system.
bool folder_or_ancestor_is(const fs::path& path, const platform::FileId& folder) {
    // Folders are compared by file identity, not by path text, so two spellings of the same folder
    // match. A path whose identity cannot be read never matches.
    for (fs::path p = path;; p = p.parent_path()) {
        if (platform::file_id(p) == folder) return true;
        // A root such as "C:\" is its own parent, which ends the walk upwards.
        if (p == p.parent_path()) return false;
    }
}

}  // namespace

// Example: {"Bases réimportées.", "ok"} gives "Bases réimportées ; ok". Only one final full stop
// is removed from each note.
std::string joined_notes(const std::vector<std::string>& notes) {
    std::string line;
    for (std::string_view note : notes) {
        if (note.ends_with('.')) note.remove_suffix(1);
        if (!line.empty()) line += " ; ";
        line += note;
    }
    return line;
}

bool stop_game_servers_before_maintenance(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // A MariaDB server on its own does not count: only realmd or a world server leads to a stop
    // and to the Stopping phase.
    if (!o.services.realmd && !o.services.world_server) return false;
    set_status(o.status, Phase::Stopping, "Arrêt propre des services…", 0.3f);
    stop_game_servers(o);
    return true;
}

std::vector<std::string> databases_to_repair(const std::vector<std::string>& missing,
                                             const std::vector<std::string>& incomplete) {
    std::vector<std::string> names = missing;
    for (const auto& name : incomplete)
        if (name != database::kCharactersDatabase && std::ranges::find(names, name) == names.end())
            names.push_back(name);
    return names;
}

// Example: 8 processors give 4 threads, while 1 processor gives 0, which is raised to 1.
unsigned mmaps_generation_threads(std::optional<unsigned> processors) {
    if (!processors) return 2;
    return std::max(1u, *processors / 2);
}

std::optional<std::string> install_target_refusal(const fs::path& root, const fs::path& target) {
    std::error_code ec;
    // Errors go into ec and are not reported. weakly_canonical resolves the part of the path that
    // exists, so a target written with ".." or reached through a link is compared as the real
    // folder.
    const fs::path absolute_target = fs::weakly_canonical(fs::absolute(target, ec), ec);
    const auto root_id = platform::file_id(root);
    const auto target_id = platform::file_id(absolute_target);
    // inside: the target or one of its ancestors is the root. holds: the root or one of its
    // ancestors is the target. A target equal to the root makes both true. A target that does not
    // exist yet has no identity, so it can only be refused as inside.
    const bool inside = root_id && folder_or_ancestor_is(absolute_target, *root_id);
    const bool holds = target_id && folder_or_ancestor_is(fs::weakly_canonical(root, ec), *target_id);
    if (!inside && !holds) return std::nullopt;
    return fmt::format(
        "{} : le dossier cible ne peut être ni le dossier de l'installation, ni un dossier "
        "qu'elle contient, ni un dossier qui la contient",
        path_text(target));
}

void run_arm(Orchestrator& o, Command::Repair&) {
    assert_on_orchestrator_thread(o);
    // A statement of the explorer would run beside the imports.
    const ExplorerHold explorer(o.explorer, o.limits.explorer_end);
    if (!explorer.quiet()) log_line(o, kExplorerStillRunning);
    // Taken before set_status overwrites the phase: it decides below whether the repair ends
    // Ready.
    const Phase start = o.status.phase;
    set_status(o.status, Phase::Maintenance, kRepairText, 0.05f);
    set_message(o.status, fmt::format("{} (base de données)", kRepairText));

    std::vector<std::string> actions;
    bool servers_stopped = false;
    const Result<void> repaired = repair_installation(o, actions, servers_stopped);
    // The tools' output reaches the log before the failure or the closing report line.
    drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
    if (!repaired) {
        fail(o, "réparation", repaired.error());
        // On failure only a database started for this repair is stopped; the phase is left to
        // fail.
        stop_temporary_database(o);
        return;
    }

    set_progress(o.status, 0.9f);
    VerificationReport report = check_managed_files(o);
    report.notes.insert(report.notes.end(), actions.begin(), actions.end());
    // Ready only while the game servers still run; so are the servers that a
    // failed game launch left up, which the repair did not touch.
    const bool ready = !servers_stopped && (start == Phase::Ready || held_services_answer(o));
    if (ready) stop_temporary_database(o);
    else stop_database_after_work(o);
    log_line(o, fmt::format("réparation terminée : {}", joined_notes(report.notes)));
    // The message stays until settle_report_message replaces it before the next command.
    set_report(o.status, std::move(report), ready ? Phase::Ready : Phase::Installed, kRepairDoneMessage);
}

void settle_report_message(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // Any other message, including one set since the repair ended, is left as it is.
    if (o.status.message != kRepairDoneMessage) return;
    const Phase phase = o.status.phase;
    set_message(o.status, phase == Phase::Ready || phase == Phase::GameRunning ? std::string(kReadyMessage)
                                                                               : start_message(o.status.client));
}

void run_arm(Orchestrator& o, Command::GenerateMmaps&) {
    assert_on_orchestrator_thread(o);
    const auto sets = client::check_client_data(o.root);
    // Only changes the wording of the log line: the generation runs whether or not mmaps are
    // already there.
    const bool present = data_set_present(sets, "mmaps");
    // Generation needs both maps and vmaps; without them the state becomes Missing and no job
    // starts.
    if (data_set_absent(sets, "maps") || data_set_absent(sets, "vmaps")) {
        log_line(o, "mmaps : cartes ou vmaps absentes, génération impossible");
        set_mmaps_state(o.status, {MmapsState::Missing{}});
        return;
    }
    const unsigned threads = mmaps_generation_threads(platform::processor_count());
    auto job = client::start_mmaps_generation(o.root, threads, o.line_sender);
    if (!job) {
        log_line(o, fmt::format("mmaps : {}", job.error()));
        set_mmaps_state(o.status, {MmapsState::GenerationFailed{job.error()}});
        return;
    }
    // Holding the job lets watch_mmaps_job take in its end during the tick. While it is held,
    // refresh_mmaps_state leaves the state alone.
    o.mmaps_job = std::move(*job);
    // Noted like any other tool, so its process is known from its start until the tick sees it
    // end.
    note_tool_started(o, paths::resolve_extractors_dir(o.root) / "MoveMapGen.exe", o.mmaps_job->id());
    log_line(o, fmt::format("mmaps {} : génération en arrière-plan ({})", present ? "régénérées" : "absentes",
                            util::count_of(threads, "thread", "threads")));
    const auto now = std::chrono::steady_clock::now();
    // Records the start time along with the Generating state.
    set_mmaps_state(o.status, {MmapsState::Generating{now}});
}

void run_arm(Orchestrator& o, Command::ExportDiagnostic&) {
    assert_on_orchestrator_thread(o);
    auto archive = diagnostic::export_diagnostic(o.root, o.status.report);
    // A failed export is only logged: the phase, the message and the notices stay unchanged.
    if (!archive) {
        log_line(o, fmt::format("diagnostic : {}", archive.error()));
        return;
    }
    log_line(o, fmt::format("diagnostic exporté : {}", path_text(*archive)));
    // A successful export is also shown as a finished notice on the Backups page.
    set_notice(o.status,
               {fmt::format("Diagnostic exporté : {}", path_text(*archive)), NoticePage::Backups, NoticeKind::Done});
}

void run_arm(Orchestrator& o, Command::InstallToFolder& c) {
    assert_on_orchestrator_thread(o);
    set_status(o.status, Phase::Maintenance, kCopyText, 0.0f);
    const fs::path target = platform::utf8_path(c.destination);
    // Checks run in this order: refusal, folder creation, copy. The first failure goes through
    // fail and nothing after it runs.
    if (auto refusal = install_target_refusal(o.root, target)) {
        fail(o, "installation", *refusal);
        return;
    }
    if (auto made = platform::create_folders(target); !made) {
        fail(o, "installation", made.error());
        return;
    }
    // Top-level UserData, Logs and target folders are skipped (kInstallCopySkip); the status
    // follows the copy's progress.
    if (auto copied = util::copy_tree(o.root, target, kInstallCopySkip, on_copy_progress(o.status)); !copied) {
        fail(o, "installation", copied.error());
        return;
    }
    log_line(o, fmt::format("copié vers {}", path_text(target)));

    const auto own = platform::executable_path();
    // The copy is started under this program's own file name; the fixed default is used only when
    // that name cannot be found.
    const fs::path name = own && own->has_filename() ? own->filename() : fs::path(std::string(kDefaultExecutableName));
    platform::SpawnRequest request;
    request.program = target / name;
    request.working_dir = target;
    // A root named by the variable would make the copy open this installation again.
    request.env.emplace_back(paths::kRootVariable, target.string());
    request.at_launcher_end = platform::LauncherEnd::LeavesIt;  // this launcher ends right after
    auto started = platform::spawn(request);
    // The copy runs on its own: neither waited for nor kept.
    if (started) started->release();
    log_line(o, started ? "launcher installé démarré"
                        : "lancement du launcher installé impossible : ouvrez-le manuellement");
    // The window is asked to exit only when the copied launcher has actually started.
    const bool exit = started.has_value();
    // Not started: the window stays, and says where the copy is to be opened.
    return_to_phase(o.status, Phase::NotInstalled,
                    exit ? std::string("Copie terminée : ouverture du launcher installé.")
                         : fmt::format("Copie terminée, mais le launcher installé n'a pas démarré : ouvrez-le "
                                       "depuis le dossier {}.",
                                       path_text(target)),
                    0.0f);
    // Written under the shared lock, after the phase and message, so the window sees the final
    // message together with the exit flag.
    o.status.shared().with_lock([&](DirectFields& s) { s.exit_requested = exit; });
}

void run_arm(Orchestrator& o, Command::KillGame&) {
    assert_on_orchestrator_thread(o);
    const fs::path client_folder = resolve_client_folder(o);
    // std::exchange clears o.game first, so the state no longer holds the game even if the kill
    // fails.
    if (auto game = std::exchange(o.game, std::nullopt)) {
        (void)game->kill();  // the wait below reaps it
        (void)game->wait();
        log_line(o, "jeu fermé de force à la demande de l'utilisateur");
    } else {
        // Only the client of this installation, never another program of that name.
        platform::kill_processes_of_image(client_folder / kClientExecutable);
    }
    log_line(o, fmt::format("WoW.exe terminé (client : {})", path_text(client_folder)));
    // Only a GameRunning phase goes back to Ready; any other phase is left unchanged.
    if (o.status.phase == Phase::GameRunning) set_status(o.status, Phase::Ready, kReadyMessage, 1.0f);
}

void run_arm(Orchestrator& o, Command::ReimportWorld&) {
    assert_on_orchestrator_thread(o);
    const ExplorerHold explorer(o.explorer, o.limits.explorer_end);
    if (!explorer.quiet()) log_line(o, kExplorerStillRunning);
    // The result is not needed: the re-import runs whether or not any servers were held.
    stop_game_servers_before_maintenance(o);
    set_status(o.status, Phase::Maintenance, kReimportText, 0.2f);
    const Result<void> imported = with_database(o, [&](const database::DbContext& ctx) {
        // Only the world database is imported; characters and accounts are not touched.
        return database::install_databases(ctx, {std::string(database::kWorldDatabase)},
                                           on_world_import_step(o.status, o.line_sender), tool_wait(o));
    });
    drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
    // Runs even after a failed import, because the databases may have changed under the list; the
    // database is then stopped before the failure is reported.
    reload_accounts(o);
    stop_database_after_work(o);
    if (!imported) {
        fail(o, "réimport de la base monde", imported.error());
        return;
    }
    log_line(o, "base monde réimportée (personnages et comptes conservés)");
    // Ends in Installed, since the game servers were stopped for the import.
    set_status(o.status, Phase::Installed, "Base monde réimportée. Vous pouvez redémarrer le serveur.", 0.0f);
}

}  // namespace qro::orchestrator
