#include "orchestrator/verification.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/client_check.h"
#include "client/extraction.h"
#include "credentials/credentials.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "orchestrator/command_rules.h"
#include "orchestrator/reporters.h"
#include "paths/paths.h"
#include "repair/files_manifest.h"
#include "server/server_common.h"
#include "util/files.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

constexpr std::string_view kMissingComponentsMessage = "Des composants sont absents : utilisez RÉPARER ou réinstallez.";
constexpr std::string_view kUnrepairableNote =
    "Fichiers manquants ou altérés que RÉPARER ne peut pas reconstituer : réinstallez le package (vos "
    "personnages et sauvegardes sont conservés).";

constexpr std::string_view kIncompleteDatabasesNote = "Bases de données absentes ou incomplètes : ";

std::string client_version_text(const ClientInfo& client) {
    if (!client.exe_present) return "absent";
    return client::format_client_version(client);
}

// The log's last line, without its time, is this text.
bool last_log_line_is(Orchestrator& o, std::string_view text) {
    return o.status.shared().with_lock([&](const DirectFields& s) {
        if (s.log.empty()) return false;
        const std::string_view last = s.log.back();
        const auto time_end = last.find(' ');
        return time_end != std::string_view::npos && last.substr(time_end + 1) == text;
    });
}

// Services this launcher runs: while they are up the installation is not idle,
// whatever the phase says after a failed step that stopped nothing.
bool services_held(Orchestrator& o) {
    return (o.services.realmd && child_running(*o.services.realmd)) ||
           (o.services.world_server && server::is_world_server_running(*o.services.world_server)) ||
           (o.services.db_context && o.services.mariadb.valid() && !o.services.mariadb_temporary);
}

void adopt_answering_mariadb(Orchestrator& o) {
    if (o.services.db_context) return;
    // A server can only answer to the passwords of a file made for it: without
    // one there is nothing to adopt, and none is made here.
    const auto file = paths::resolve_credentials_path(o.root);
    if (!util::is_regular(file)) return;
    auto credentials = credentials::load_or_create_credentials(file);
    if (!credentials) return;
    database::DbContext ctx = database_context(o, std::move(*credentials));
    if (!database::probe_mariadb(ctx)) return;
    o.services.db_context = std::move(ctx);
    o.services.mariadb_temporary = false;
    o.status.shared().with_lock([](DirectFields& s) { s.db_ok = true; });
    log_line(o, "MariaDB déjà en service : utilisée telle quelle (non gérée par ce launcher)");
    refresh_accounts(o);
}

// What stands in the way while idle: a folder that is no installation, a
// UserData that cannot be written, a folder name the servers cannot read, then a
// restore that left the databases half-imported (before anything is played on
// them).
void show_standing_problem(Orchestrator& o) {
    if (o.outside_installation) return show_problem(o.status, kNoInstallation);
    const auto& problem = o.unwritable_user_data ? o.unwritable_user_data
                          : o.unreadable_root    ? o.unreadable_root
                                                 : o.unfinished_restore;
    if (problem) show_problem(o.status, *problem);
}

// Whether the four databases are whole (none: no database answers); those that
// are not are named in the report.
std::optional<bool> check_databases(Orchestrator& o, std::vector<std::string>& notes) {
    if (!o.services.db_context || !database::probe_mariadb(*o.services.db_context)) {
        // An import cut short (a crash, after which the next start first stops
        // the server) is marked in the data folder, read without the server.
        const auto marked = database::find_marked_imports(o.root);
        if (marked.empty()) return std::nullopt;
        notes.push_back(
            fmt::format("{}{} (import interrompu) ; les autres bases n'ont pas été contrôlées (base arrêtée)",
                        kIncompleteDatabasesNote, fmt::join(marked, ", ")));
        return false;
    }
    // Incomplete ones include the missing and those whose import was cut short.
    auto incomplete = database::find_incomplete_databases(*o.services.db_context);
    if (!incomplete) return false;
    if (incomplete->empty()) return true;
    notes.push_back(fmt::format("{}{}", kIncompleteDatabasesNote, fmt::join(*incomplete, ", ")));
    return false;
}

}  // namespace

void verify_installation(Orchestrator& o, bool full) {
    assert_on_orchestrator_thread(o);
    const Phase phase0 = o.status.phase;

    auto components = paths::list_install_components(o.root);
    const auto client_folder = resolve_client_folder(o);
    auto client = client::inspect_client(client_folder);
    const bool all_present = std::ranges::all_of(components, [](const auto& c) { return c.present; });
    const std::string found = fmt::format("vérification : composants {}, client {} ({}), MPQ manquants : {}",
                                          all_present ? "OK" : "INCOMPLETS", client_version_text(client),
                                          path_text(client_folder), client.missing_archives.size());
    // A quick check that finds what the line just before says (a start right
    // after the opening's) adds nothing; one the player asked for is always said.
    if (full || !last_log_line_is(o, found)) log_line(o, found);
    set_installation(o.status, std::move(client), std::move(components));
    o.unreadable_root = server::unreadable_root_text(o.root);
    if (o.unreadable_root) log_line(o, *o.unreadable_root);

    refresh_patches_and_addons(o);
    refresh_mmaps_state(o);
    adopt_answering_mariadb(o);

    // Verify's row keeps the full check from the busy phases.
    if (full) {
        set_status(o.status, Phase::Verifying, "Vérification des fichiers gérés…", 0.1f);
        VerificationReport report = check_managed_files(o);
        log_line(o,
                 fmt::format("fichiers gérés : {}, {}, {}", util::count_of(report.files_checked, "vérifié", "vérifiés"),
                             util::count_of(report.missing_files.size(), "manquant", "manquants"),
                             util::count_of(report.altered_files.size(), "altéré", "altérés")));
        for (const auto& note : report.notes)
            if (note.starts_with(kIncompleteDatabasesNote)) log_line(o, note);
        const bool up = phase0 == Phase::Ready || phase0 == Phase::GameRunning;
        set_report(o.status, std::move(report), phase0,
                   up ? std::string(kReadyMessage) : start_message(o.status.client));
        if (!up) show_standing_problem(o);
        return;
    }
    if (phase0 == Phase::Ready || phase0 == Phase::GameRunning || is_busy_phase(phase0)) return;
    if (services_held(o)) return;
    return_to_phase(o.status, all_present ? Phase::Installed : Phase::NotInstalled,
                    all_present ? start_message(o.status.client) : std::string(kMissingComponentsMessage),
                    o.status.progress);
    show_standing_problem(o);
}

VerificationReport check_managed_files(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    VerificationReport report;
    if (auto manifest = repair::load_files_manifest(o.root)) {
        report.manifest_present = true;
        auto result = repair::verify_files_manifest(o.root, *manifest, on_count_progress(o.status));
        report.missing_files = std::move(result.missing);
        report.altered_files = std::move(result.altered);
        report.files_checked = manifest->files.size();
    } else {
        report.notes.emplace_back(kNoManifestNote);
    }
    report.data_sets = client::check_client_data(o.root);
    report.databases_complete = check_databases(o, report.notes);
    if (!report.missing_files.empty() || !report.altered_files.empty()) report.notes.emplace_back(kUnrepairableNote);
    return report;
}

}  // namespace qro::orchestrator
