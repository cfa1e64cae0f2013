#include "orchestrator/startup.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/client_check.h"
#include "client/extraction.h"
#include "client/tools.h"
#include "credentials/credentials.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "database/realm.h"
#include "orchestrator/leftovers.h"
#include "orchestrator/main_loop.h"
#include "orchestrator/reporters.h"
#include "orchestrator/stop.h"
#include "orchestrator/verification.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "server/config_generator.h"
#include "server/login_server.h"
#include "server/world_server.h"
#include "shared/result.h"
#include "util/local_services.h"

namespace qro::orchestrator {
namespace {

constexpr std::string_view kImportText = "Première installation : import des données du monde (quelques minutes)…";
constexpr std::string_view kExtractionText =
    "Première installation : extraction des données de votre client (quelques minutes)…";
constexpr std::string_view kMmapsText =
    "Première installation : génération des cartes de déplacement (mmaps), une seule fois, plusieurs dizaines de "
    "minutes…";
constexpr std::string_view kMmapsJobRunningText =
    "mmaps : génération en arrière-plan en cours, le serveur démarre sans l'attendre (cartes prises en compte au "
    "prochain démarrage du serveur)";
constexpr std::string_view kEquipmentCacheText =
    "Première initialisation des PlayerBots : construction du cache d'équipement des bots (une seule fois, "
    "plusieurs dizaines de minutes). Ne fermez pas le launcher…";
constexpr std::string_view kStoppingStartText =
    "Arrêt du démarrage : le serveur de jeu finit de charger le monde, puis s'arrête…";
constexpr std::string_view kInvalidClientText =
    "Le client WoW 2.4.3 (build 8606) est introuvable ou invalide : indiquez son dossier dans PARAMÈTRES (il "
    "n'est jamais fourni par ce package).";

// Why a step of the start did not go through.
struct StepFailure {
    // The step's label; empty when a stop or a close asked meanwhile cut the
    // start short, which is no failure.
    std::string_view step;
    std::string error;
    // Whether the services are stopped after it: not before anything started.
    bool stops = true;
};
template <class T = void>
using Step = Result<T, StepFailure>;

std::unexpected<StepFailure> failed(std::string_view step, std::string error) {
    return std::unexpected(StepFailure{step, std::move(error)});
}

// Between two steps: a stop or a close asked meanwhile ends the start there.
Step<> go_on(Orchestrator& o) {
    if (stop_requested(o)) return std::unexpected(StepFailure{});
    return {};
}

// A stop or a close asked while the start ran: what it started is stopped, in
// order, as the stop asked for would, and the start ends without its result.
bool end_interrupted_start(Orchestrator& o) {
    drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
    log_line(o, "démarrage interrompu : arrêt demandé");
    handle_stop(o);
    o.stop_done_early = true;
    return false;
}

// A failed step: reported, then everything this launcher holds is taken down,
// wherever the start had got to. A step cut short by a stop is no failure.
bool end_failed_start(Orchestrator& o, const StepFailure& failure) {
    if (!failure.stops) {
        fail(o, failure.step, failure.error);
        return false;
    }
    if (failure.step.empty() || stop_requested(o)) return end_interrupted_start(o);
    fail(o, failure.step, failure.error);
    stop_all_services(o);
    return false;
}

Result<database::DbContext> load_context(const Orchestrator& o) {
    auto credentials = credentials::load_or_create_credentials(paths::resolve_credentials_path(o.root));
    QRO_TRY(credentials);
    return database_context(o, std::move(*credentials));
}

// my.ini, and the data folder on first use.
Step<> prepare_datadir(Orchestrator& o, const database::DbContext& ctx) {
    if (auto written = database::write_my_ini(ctx); !written) return failed("configuration MariaDB", written.error());
    if (!database::is_datadir_initialized(ctx)) {
        log_line(o, "première initialisation du datadir MariaDB");
        auto initialised = database::init_mariadb_datadir(ctx, tool_wait(o));
        if (!initialised) return failed("initialisation MariaDB", initialised.error());
        if (initialised->set_aside)
            log_line(o, fmt::format("dossier de données MariaDB sans schéma système mis de côté sous {} (il peut "
                                    "contenir des bases : rien n'y a été supprimé)",
                                    path_text(*initialised->set_aside)));
    }
    return {};
}

// The database of `ctx` answering, held from here on. One that answers already
// is taken as it is (this launcher's own when it started it earlier); else
// mariadbd is started, held and noted from its spawn, then awaited: a failure,
// the limit or a stop leaves it held, for the stop that follows.
Result<void> bring_up_database(Orchestrator& o, const database::DbContext& ctx, bool temporary) {
    release_ended_database(o);
    if (o.services.mariadb.valid()) {
        // This launcher's own, still running: it may have stalled for a while.
        o.services.db_context = ctx;
        o.services.mariadb_temporary = o.services.mariadb_temporary && temporary;
    } else if (database::probe_mariadb(ctx)) {
        o.services.db_context = ctx;
        o.services.mariadb_temporary = false;
        return {};
    } else {
        QRO_TRY(hold_mariadb(o, database::spawn_mariadb(ctx), ctx, temporary));
    }
    return database::await_mariadb(ctx, o.services.mariadb, o.limits.mariadb_start, o.limits.mariadb_start_poll,
                                   stop_check(o));
}

// The world loads: its output drained into the log until it is ready, ends or
// the deadline passes.
void drain_world_lines(Orchestrator& o) {
    for (std::string& line : o.line_receiver.take_waiting()) {
        if (is_equipment_cache_line(line)) set_status(o.status, Phase::StartingWorld, kEquipmentCacheText, 0.75f);
        log_string(o.log_file, o.status.shared(), std::move(line));
    }
}

// A stop asked meanwhile ends the wait as a failed load does.
Result<void> await_world(Orchestrator& o, server::WorldServer& world) {
    const auto deadline = std::chrono::steady_clock::now() + o.limits.world_load;
    while (true) {
        drain_world_lines(o);
        auto ready = server::wait_world_server_ready(world, o.limits.world_ready_slice, o.limits.world_ready_poll,
                                                     o.limits.world_output_end);
        // The loading lines that came during the last slice go before the outcome.
        if (ready) {
            drain_world_lines(o);
            return {};
        }
        if (std::chrono::steady_clock::now() >= deadline || !server::is_world_server_running(world) ||
            stop_requested(o))
            return ready;
    }
}

bool game_server_answers(bool running, std::uint16_t port, std::chrono::milliseconds limit) {
    return running && platform::probe_local_port(port, limit);
}

// The movement-map row shows what the extraction left, whatever follows it; an
// extraction that made them again replaces what an earlier generation said.
void refresh_mmaps_after_extraction(Orchestrator& o, bool made_mmaps) {
    if (made_mmaps && !o.mmaps_job) set_mmaps_state(o.status, {MmapsState::Undetermined{}});
    refresh_mmaps_state(o);
}

// ---- The steps, in the start's order ----

// A read-only installation, or a UserData that cannot be written: nothing starts.
Step<> refuse_unwritable(Orchestrator& o) {
    if (o.status.read_only) return std::unexpected(StepFailure{"démarrage", std::string(kReadOnlyMessage), false});
    // Asked again: the player may have freed the folder since.
    if (o.unwritable_user_data && (o.unwritable_user_data = user_data_write_error(o.root)))
        return std::unexpected(StepFailure{"démarrage", *o.unwritable_user_data, false});
    return {};
}

// The quick verification: every component there, folders the servers can read.
Step<> verify(Orchestrator& o) {
    set_status(o.status, Phase::Verifying, "Vérification des fichiers…", 0.05f);
    verify_installation(o, false);
    if (std::ranges::any_of(o.status.components, [](const auto& c) { return !c.present; }))
        return std::unexpected(StepFailure{"vérification", "composants manquants", false});
    if (o.unreadable_root) return std::unexpected(StepFailure{"vérification", *o.unreadable_root, false});
    return {};
}

// Credentials, my.ini and the data folder; the context the start goes on with.
Step<database::DbContext> prepare_database(Orchestrator& o) {
    set_status(o.status, Phase::Initializing, "Préparation de la base de données locale…", 0.15f);
    auto ctx = load_context(o);
    if (!ctx) return failed("identifiants", ctx.error());
    QRO_TRY(prepare_datadir(o, *ctx));
    return std::move(*ctx);
}

Step<> start_database(Orchestrator& o, const database::DbContext& ctx) {
    set_status(o.status, Phase::StartingDatabase, "Démarrage de la base de données…", 0.3f);
    if (auto up = bring_up_database(o, ctx, false); !up) return failed("démarrage MariaDB", up.error());
    log_line(o, fmt::format("MariaDB opérationnelle sur {}:{}{}", kLoopbackAddress, MARIADB_TCP_PORT,
                            o.services.mariadb.valid() ? "" : " (déjà en service, non gérée par ce launcher)"));
    // The window's rows follow what the start has brought up; the explorer
    // reads the databases again, which anything may have changed meanwhile.
    o.status.shared().with_lock([](DirectFields& s) {
        s.db_ok = true;
        forget_explorer_data(s);
    });
    return {};
}

Step<> import_missing_databases(Orchestrator& o, const database::DbContext& ctx) {
    auto missing = database::find_missing_databases(ctx);
    if (!missing) return failed("contrôle des bases", missing.error());
    if (missing->empty()) return {};
    set_status(o.status, Phase::StartingDatabase, kImportText, 0.4f);
    auto imported =
        database::install_databases(ctx, *missing, on_first_import_step(o.status, o.line_sender), tool_wait(o));
    drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
    if (!imported) return failed("import des bases", imported.error());
    log_line(o, fmt::format("bases importées : {}", fmt::join(*missing, ", ")));
    return {};
}

Step<> configure_servers(Orchestrator& o, const database::DbContext& ctx) {
    if (auto generated = server::generate_server_configs(o.root, ctx.credentials, o.settings); !generated)
        return failed("configuration serveur", generated.error());
    if (auto registered = database::register_realm(ctx); !registered)
        return failed("configuration serveur", registered.error());
    return {};
}

// The client-data sets that are missing, extracted from the player's client.
Step<> extract_missing_client_data(Orchestrator& o) {
    auto sets = client::check_client_data(o.root);
    std::vector<client::ExtractionStep> steps;
    if (data_set_absent(sets, "dbc") || data_set_absent(sets, "maps"))
        steps.push_back(client::ExtractionStep::DbcAndMaps);
    if (data_set_absent(sets, "vmaps")) steps.push_back(client::ExtractionStep::Vmaps);
    if (data_set_absent(sets, "mmaps")) {
        // A background generation that has ended since the last tick is taken in
        // first; one still running is never waited for (it may take hours): the
        // game is played without the maps it makes until the next start.
        if (o.mmaps_job) {
            watch_mmaps_job(o);
            sets = client::check_client_data(o.root);
        }
        if (o.mmaps_job) log_line(o, kMmapsJobRunningText);
        else if (data_set_absent(sets, "mmaps")) steps.push_back(client::ExtractionStep::Mmaps);
    }
    if (steps.empty()) return {};
    const auto client_folder = resolve_client_folder(o);
    if (!client::is_valid_client(client::inspect_client(client_folder)))
        return failed("données du client", std::string(kInvalidClientText));
    const bool mmaps_only = steps.size() == 1 && steps.front() == client::ExtractionStep::Mmaps;
    const std::string_view text = mmaps_only ? kMmapsText : kExtractionText;
    set_status(o.status, Phase::Initializing, text, 0.45f);
    auto extracted = client::extract_client_data(o.root, client_folder, steps, o.line_sender,
                                                 on_first_extraction_step(o.status, std::string(text)), tool_wait(o));
    drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
    refresh_mmaps_after_extraction(o, std::ranges::find(steps, client::ExtractionStep::Mmaps) != steps.end());
    if (!extracted) return failed("extraction", extracted.error());
    log_line(o, "données du client extraites");
    return {};
}

Step<> start_login_server(Orchestrator& o) {
    set_status(o.status, Phase::StartingAuth, "Démarrage du serveur d'authentification…", 0.55f);
    // Game servers left from an earlier start that no longer all answer are
    // restarted with the configuration just written.
    if (o.services.realmd || o.services.world_server) stop_game_servers(o);
    if (auto held = hold_login_server(o, server::spawn_login_server(o.root)); !held)
        return failed("démarrage realmd", held.error());
    if (auto ready = server::await_login_server(*o.services.realmd, o.root, o.limits.login_start,
                                                o.limits.login_start_poll, stop_check(o));
        !ready)
        return failed("démarrage realmd", ready.error());
    log_line(o, fmt::format("realmd opérationnel sur {}:{}", kLoopbackAddress, LOGIN_SERVER_PORT));
    o.status.shared().with_lock([](DirectFields& s) { s.auth_ok = true; });
    return {};
}

// A load that failed or was stopped: the world server, if it still runs, gets
// the failed load's limit to end, rather than a stop's.
void stop_failed_world(Orchestrator& o) {
    auto world = std::exchange(o.services.world_server, std::nullopt);
    std::optional<bool> clean;
    if (server::is_world_server_running(*world))
        clean = server::stop_world_server(*world, o.limits.world_stop_after_failed_load, o.limits.world_stop_pause,
                                          o.limits.world_stop_poll);
    // Its last lines go to the log before what follows its end.
    (void)server::await_world_output_end(*world, o.limits.world_output_end);
    drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
    note_server_stopped(o, ServerKind::World);
    // A load cut short by a stop says how the server ended, as every stop does.
    if (clean && stop_requested(o))
        log_line(o, *clean ? "mangosd arrêté proprement" : "mangosd arrêté de force après délai");
}

Step<> load_world(Orchestrator& o) {
    set_status(o.status, Phase::StartingWorld, "Chargement du monde…", 0.7f);
    if (auto held = hold_world_server(o, server::start_world_server(o.root, o.line_sender)); !held)
        return failed("démarrage mangosd", held.error());
    if (auto loaded = await_world(o, *o.services.world_server); !loaded) {
        // A server still loading takes its shutdown only once loaded: the
        // status says meanwhile that the start is being stopped.
        if (stop_requested(o)) set_status(o.status, Phase::Stopping, kStoppingStartText, o.status.progress);
        stop_failed_world(o);
        return failed("chargement du monde", loaded.error());
    }
    log_line(o, fmt::format("monde opérationnel sur {}:{}", kLoopbackAddress, WORLD_SERVER_PORT));
    return {};
}

// Everything up: the status says so and the lists follow.
void world_up(Orchestrator& o) {
    o.status.shared().with_lock([](DirectFields& s) {
        s.db_ok = true;
        s.db_stalled = false;
        s.auth_ok = true;
        s.world_ok = true;
    });
    o.accounts_due = true;
    if (!o.mmaps_job) set_mmaps_state(o.status, {MmapsState::Undetermined{}});
    refresh_mmaps_state(o);
}

Step<> run_start_steps(Orchestrator& o) {
    QRO_TRY(refuse_unwritable(o));
    QRO_TRY(verify(o));
    QRO_TRY(go_on(o));
    auto ctx = prepare_database(o);
    QRO_TRY(ctx);
    QRO_TRY(go_on(o));
    QRO_TRY(start_database(o, *ctx));
    QRO_TRY(import_missing_databases(o, *ctx));
    QRO_TRY(go_on(o));
    QRO_TRY(configure_servers(o, *ctx));
    QRO_TRY(extract_missing_client_data(o));
    QRO_TRY(go_on(o));
    QRO_TRY(start_login_server(o));
    QRO_TRY(go_on(o));
    QRO_TRY(load_world(o));
    return {};
}

}  // namespace

bool is_equipment_cache_line(std::string_view line) {
    return line.find("Building equipment cache") != std::string_view::npos;
}

bool held_services_answer(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    const auto& held = o.services;
    if (!held.db_context || !held.realmd || !held.world_server) return false;
    return game_server_answers(child_running(*o.services.realmd), LOGIN_SERVER_PORT, o.limits.port_probe) &&
           game_server_answers(server::is_world_server_running(*o.services.world_server), WORLD_SERVER_PORT,
                               o.limits.port_probe) &&
           database::probe_mariadb(*held.db_context);
}

bool start_services(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // Its commands' rows keep it from the busy phases.
    const Phase phase = o.status.phase;
    if (phase == Phase::Ready || phase == Phase::GameRunning) return true;
    // After a failed game launch the services stay up: a second start uses them.
    if (held_services_answer(o)) return true;
    if (auto started = run_start_steps(o); !started) return end_failed_start(o, started.error());
    world_up(o);
    return true;
}

Result<database::DbContext> ensure_database(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (o.services.db_context && database::probe_mariadb(*o.services.db_context)) return *o.services.db_context;
    auto ctx = load_context(o);
    QRO_TRY(ctx);
    if (!child_running(o.services.mariadb) && database::probe_mariadb(*ctx)) {
        log_line(o, "MariaDB déjà en service : utilisée telle quelle");
        QRO_TRY(bring_up_database(o, *ctx, true));
        return *ctx;
    }
    QRO_TRY(prepare_datadir(o, *ctx), [](auto failure) { return std::move(failure.error); });
    const bool started_here = !child_running(o.services.mariadb);
    QRO_TRY(bring_up_database(o, *ctx, true));
    log_line(o, started_here && o.services.mariadb.valid() ? "MariaDB démarrée temporairement"
                                                           : "MariaDB déjà en service : utilisée telle quelle");
    return *ctx;
}

}  // namespace qro::orchestrator
