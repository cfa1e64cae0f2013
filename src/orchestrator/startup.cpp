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

// A stop or a close asked while the start ran: what it started is stopped, in
// order, as the stop asked for would, and the start ends without its result.
bool end_interrupted_start(Orchestrator& o) {
    drain_output_lines(o.log_file, o.status.shared, o.line_receiver);
    log_line(o, "démarrage interrompu : arrêt demandé");
    handle_stop(o);
    o.stop_done_early = true;
    return false;
}

// A failed step after the verification: report it and take everything down.
// A step that failed because a stop cut it short is no failure.
bool fail_and_stop(Orchestrator& o, std::string_view step, std::string_view error) {
    if (stop_asked(o)) return end_interrupted_start(o);
    fail(o, step, error);
    stop_all_services(o);
    return false;
}

Result<database::DbContext> load_context(const Orchestrator& o) {
    auto credentials = credentials::load_or_create_credentials(paths::resolve_credentials_path(o.root));
    QRO_TRY(credentials);
    return database_context(o, std::move(*credentials));
}

Result<void> prepare_datadir(Orchestrator& o, const database::DbContext& ctx, std::string_view* failed_step) {
    if (auto written = database::write_my_ini(ctx); !written) {
        *failed_step = "configuration MariaDB";
        return written;
    }
    if (!database::is_datadir_initialized(ctx)) {
        log_line(o, "première initialisation du datadir MariaDB");
        auto initialised = database::init_mariadb_datadir(ctx);
        if (!initialised) {
            *failed_step = "initialisation MariaDB";
            return std::unexpected(std::move(initialised.error()));
        }
        if (initialised->set_aside)
            log_line(o, fmt::format("dossier de données MariaDB sans schéma système mis de côté sous {} (il peut "
                                    "contenir des bases : rien n'y a été supprimé)",
                                    path_text(*initialised->set_aside)));
    }
    return {};
}

// Holds the context of a server that answers. A server this launcher started
// stays its own when a later start finds it still answering: otherwise it
// would be left running by every stop that follows.
void hold_database(Orchestrator& o, database::DbContext ctx, database::MariadbStart start, bool temporary) {
    const bool ours_before = o.db_context && o.mariadb_started_by_us;
    o.db_context = std::move(ctx);
    if (start.started) {
        o.mariadb_started_by_us = true;
        o.mariadb_temporary = temporary;
        o.mariadb_process = std::move(start.process);
        note_server_started(o, ServerKind::Database, o.mariadb_process.id());
    } else if (!ours_before) {
        o.mariadb_started_by_us = false;
        o.mariadb_temporary = false;
    }
}

// The movement-map row shows what the extraction left, whatever follows it; an
// extraction that made them again replaces what an earlier generation said.
void refresh_mmaps_after_extraction(Orchestrator& o, bool made_mmaps) {
    if (made_mmaps && !o.mmaps_job) set_mmaps_state(o.status, {MmapsState::Undetermined{}});
    refresh_mmaps_state(o);
}

// The world loads: drain its output into the log until it is ready, ends or
// the deadline passes.
void drain_world_lines(Orchestrator& o) {
    while (auto line = o.line_receiver.try_recv()) {
        if (is_equipment_cache_line(*line)) set_status(o.status, Phase::StartingWorld, kEquipmentCacheText, 0.75f);
        log_string(o.log_file, o.status.shared, std::move(*line));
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
        if (std::chrono::steady_clock::now() >= deadline || !server::is_world_server_running(world) || stop_asked(o))
            return ready;
    }
}

bool game_server_answers(bool running, std::uint16_t port, std::chrono::milliseconds limit) {
    return running && platform::probe_local_port(port, limit);
}

}  // namespace

bool is_equipment_cache_line(std::string_view line) {
    return line.find("Building equipment cache") != std::string_view::npos;
}

bool held_services_answer(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (!o.db_context || !o.realmd || !o.world_server) return false;
    return game_server_answers(child_running(*o.realmd), LOGIN_SERVER_PORT, o.limits.port_probe) &&
           game_server_answers(server::is_world_server_running(*o.world_server), WORLD_SERVER_PORT,
                               o.limits.port_probe) &&
           database::probe_mariadb(*o.db_context);
}

bool start_services(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    const Phase phase = o.status.phase;
    if (is_busy_phase(phase)) return false;
    if (phase == Phase::Ready || phase == Phase::GameRunning) return true;
    // After a failed game launch the services stay up: a second start uses them.
    if (held_services_answer(o)) return true;

    if (o.status.read_only) {
        fail(o, "démarrage", kReadOnlyMessage);
        return false;
    }
    // Asked again: the player may have freed the folder since.
    if (o.unwritable_user_data && (o.unwritable_user_data = user_data_write_error(o.root))) {
        fail(o, "démarrage", *o.unwritable_user_data);
        return false;
    }

    set_status(o.status, Phase::Verifying, "Vérification des fichiers…", 0.05f);
    verify_installation(o, false);
    const bool missing_component = std::ranges::any_of(o.status.components, [](const auto& c) { return !c.present; });
    if (missing_component) {
        fail(o, "vérification", "composants manquants");
        return false;
    }
    if (o.unreadable_root) {
        fail(o, "vérification", *o.unreadable_root);
        return false;
    }

    if (stop_asked(o)) return end_interrupted_start(o);
    set_status(o.status, Phase::Initializing, "Préparation de la base de données locale…", 0.15f);
    auto ctx = load_context(o);
    if (!ctx) return fail_and_stop(o, "identifiants", ctx.error());
    std::string_view failed_step;
    if (auto prepared = prepare_datadir(o, *ctx, &failed_step); !prepared)
        return fail_and_stop(o, failed_step, prepared.error());

    if (stop_asked(o)) return end_interrupted_start(o);
    set_status(o.status, Phase::StartingDatabase, "Démarrage de la base de données…", 0.3f);
    auto started = database::start_mariadb(*ctx, o.limits.mariadb_start, o.limits.mariadb_start_poll, stop_check(o));
    if (!started) return fail_and_stop(o, "démarrage MariaDB", started.error());
    const bool interrupted = started->interrupted;
    // Held from here on, so that a failure below stops a server this start launched.
    hold_database(o, *ctx, std::move(*started), false);
    o.mariadb_temporary = false;
    if (interrupted) return end_interrupted_start(o);
    log_line(o, fmt::format("MariaDB opérationnelle sur {}:{}{}", kLoopbackAddress, MARIADB_TCP_PORT,
                            o.mariadb_started_by_us ? "" : " (déjà en service, non gérée par ce launcher)"));
    // The window's rows follow what the start has brought up.
    o.status.shared.with_lock([](SharedStatus& s) { s.db_ok = true; });

    auto missing = database::find_missing_databases(*ctx);
    if (!missing) return fail_and_stop(o, "contrôle des bases", missing.error());
    if (!missing->empty()) {
        set_status(o.status, Phase::StartingDatabase, kImportText, 0.4f);
        auto imported = database::install_databases(*ctx, *missing, on_first_import_step(o.status, o.line_sender));
        drain_output_lines(o.log_file, o.status.shared, o.line_receiver);
        if (!imported) return fail_and_stop(o, "import des bases", imported.error());
        log_line(o, fmt::format("bases importées : {}", fmt::join(*missing, ", ")));
    }
    if (stop_asked(o)) return end_interrupted_start(o);

    if (auto generated = server::generate_server_configs(o.root, ctx->credentials, o.settings); !generated)
        return fail_and_stop(o, "configuration serveur", generated.error());
    if (auto registered = database::register_realm(*ctx); !registered)
        return fail_and_stop(o, "configuration serveur", registered.error());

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
    if (!steps.empty()) {
        const auto client_folder = resolve_client_folder(o);
        if (!client::is_valid_client(client::inspect_client(client_folder)))
            return fail_and_stop(o, "données du client", kInvalidClientText);
        const bool mmaps_only = steps.size() == 1 && steps.front() == client::ExtractionStep::Mmaps;
        const std::string_view text = mmaps_only ? kMmapsText : kExtractionText;
        set_status(o.status, Phase::Initializing, text, 0.45f);
        auto extracted = client::extract_client_data(o.root, client_folder, steps, o.line_sender,
                                                     on_first_extraction_step(o.status, std::string(text)),
                                                     client::ToolWait{stop_check(o), o.limits.tool_end_poll});
        drain_output_lines(o.log_file, o.status.shared, o.line_receiver);
        refresh_mmaps_after_extraction(o, std::ranges::find(steps, client::ExtractionStep::Mmaps) != steps.end());
        if (!extracted) return fail_and_stop(o, "extraction", extracted.error());
        log_line(o, "données du client extraites");
    }

    if (stop_asked(o)) return end_interrupted_start(o);
    set_status(o.status, Phase::StartingAuth, "Démarrage du serveur d'authentification…", 0.55f);
    // Game servers left from an earlier start that no longer all answer are
    // restarted with the configuration just written.
    if (o.realmd || o.world_server) stop_game_servers(o);
    auto realmd = server::start_login_server(o.root, o.limits.login_start, o.limits.login_start_poll, stop_check(o));
    if (!realmd) return fail_and_stop(o, "démarrage realmd", realmd.error());
    o.realmd = std::move(*realmd);
    note_server_started(o, ServerKind::Login, o.realmd->id());
    log_line(o, fmt::format("realmd opérationnel sur {}:{}", kLoopbackAddress, LOGIN_SERVER_PORT));
    o.status.shared.with_lock([](SharedStatus& s) { s.auth_ok = true; });

    if (stop_asked(o)) return end_interrupted_start(o);
    set_status(o.status, Phase::StartingWorld, "Chargement du monde…", 0.7f);
    auto world = server::start_world_server(o.root, o.line_sender);
    if (!world) return fail_and_stop(o, "démarrage mangosd", world.error());
    note_server_started(o, ServerKind::World, world->process.id());
    if (auto loaded = await_world(o, *world); !loaded) {
        // A server still loading takes its shutdown only once loaded: the
        // status says meanwhile that the start is being stopped.
        if (stop_asked(o)) set_status(o.status, Phase::Stopping, kStoppingStartText, o.status.progress);
        if (server::is_world_server_running(*world)) {
            const bool clean = server::stop_world_server(*world, o.limits.world_stop_after_failed_load,
                                                         o.limits.world_stop_pause, o.limits.world_stop_poll);
            // A load cut short by a stop says how the server ended, as every stop does.
            if (stop_asked(o)) log_line(o, clean ? "mangosd arrêté proprement" : "mangosd arrêté de force après délai");
        }
        note_server_stopped(o, ServerKind::World);
        drain_output_lines(o.log_file, o.status.shared, o.line_receiver);
        return fail_and_stop(o, "chargement du monde", loaded.error());
    }

    o.world_server = std::move(*world);
    log_line(o, fmt::format("monde opérationnel sur {}:{}", kLoopbackAddress, WORLD_SERVER_PORT));
    o.status.shared.with_lock([](SharedStatus& s) {
        s.db_ok = true;
        s.auth_ok = true;
        s.world_ok = true;
    });
    refresh_accounts(o);
    if (!o.mmaps_job) set_mmaps_state(o.status, {MmapsState::Undetermined{}});
    refresh_mmaps_state(o);
    return true;
}

Result<database::DbContext> ensure_database(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (o.db_context && database::probe_mariadb(*o.db_context)) return *o.db_context;
    auto ctx = load_context(o);
    QRO_TRY(ctx);
    if (database::probe_mariadb(*ctx)) {
        log_line(o, "MariaDB déjà en service : utilisée telle quelle");
        hold_database(o, *ctx, database::MariadbStart{}, false);
        return *ctx;
    }
    std::string_view failed_step;
    QRO_TRY(prepare_datadir(o, *ctx, &failed_step));
    auto started = database::start_mariadb(*ctx, o.limits.mariadb_start, o.limits.mariadb_start_poll);
    QRO_TRY(started);
    log_line(o,
             started->started ? "MariaDB démarrée temporairement" : "MariaDB déjà en service : utilisée telle quelle");
    hold_database(o, *ctx, std::move(*started), true);
    return *ctx;
}

}  // namespace qro::orchestrator
