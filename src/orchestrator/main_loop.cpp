#include "orchestrator/main_loop.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "backup/backup.h"
#include "client/extraction.h"
#include "client/tools.h"
#include "database/accounts.h"
#include "database/mariadb.h"
#include "orchestrator/backups.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/leftovers.h"
#include "orchestrator/reporters.h"
#include "orchestrator/stop.h"
#include "orchestrator/verification.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "settings/settings.h"
#include "shared/caught.h"
#include "util/local_services.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {

void EndSignal::raise() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    raised_.notify_all();
}

bool EndSignal::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return raised_.wait_for(lock, limit, [&] { return ended_; });
}

void EndSignal::wait() {
    std::unique_lock lock(mutex_);
    raised_.wait(lock, [&] { return ended_; });
}

OrchestratorHandle start_orchestrator(fs::path root, settings::Settings settings, platform::ScreenSize screen) {
    return start_orchestrator(std::move(root), std::move(settings), screen, OrchestratorLimits{});
}

OrchestratorHandle start_orchestrator(fs::path root, settings::Settings settings, platform::ScreenSize screen,
                                      OrchestratorLimits limits, std::optional<std::string> lock_error,
                                      bool installation) {
    StatusHandle status(initial_status(settings));
    auto [command_sender, command_receiver] = shared::make_channel<Command>();
    auto [line_sender, line_receiver] = shared::make_line_channel(limits.output_lines);
    auto ended = std::make_shared<EndSignal>();
    try {
        std::thread([root = std::move(root), settings = std::move(settings), status,
                     commands = std::move(command_receiver), line_sender = std::move(line_sender),
                     line_receiver = std::move(line_receiver), screen, limits, lock_error = std::move(lock_error),
                     installation, ended]() mutable {
            platform::set_current_thread_name("orchestrateur");
            try {
                run_orchestrator_thread(std::move(root), std::move(settings), std::move(status), std::move(commands),
                                        std::move(line_sender), std::move(line_receiver), screen, limits,
                                        std::move(lock_error), installation);
            } catch (...) {
                // Only building the state can get here, before anything runs.
                std::fprintf(stderr, "orchestrateur : %s\n", shared::caught_exception_text().c_str());
            }
            ended->raise();
        }).detach();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread orchestrateur : %s\n", e.what());
        std::abort();
    }
    return {std::move(status), std::move(command_sender), std::move(ended)};
}

bool wait_for_orchestrator_end(const OrchestratorHandle& handle, std::chrono::milliseconds limit) {
    return handle.ended && handle.ended->wait(limit);
}

void wait_for_orchestrator_end(const OrchestratorHandle& handle) {
    if (handle.ended) handle.ended->wait();
}

void run_orchestrator_thread(fs::path root, settings::Settings settings, StatusHandle status, CommandReceiver commands,
                             shared::LineSender line_sender, shared::LineReceiver line_receiver,
                             platform::ScreenSize screen, OrchestratorLimits limits,
                             std::optional<std::string> lock_error, bool installation) {
    Orchestrator o = make_orchestrator(std::move(root), std::move(settings), std::move(status), std::move(commands),
                                       std::move(line_sender), std::move(line_receiver), screen, limits, installation);
    o.lock_error = std::move(lock_error);
    run_main_loop(o);
    // Leaving drops the state: the log file closes, the channel ends go (later
    // sends fail), held children are released without being ended.
}

void run_first_pass(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (o.outside_installation) {
        // Nothing to protect or to clean up, and nothing is written: the
        // verification only reads, and says what is missing.
        log_line(o, fmt::format("{} n'est pas une installation : rien n'y est écrit", path_text(o.root)));
        verify_installation(o, false);
        return;
    }
    auto user_data_error = user_data_write_error(o.root);
    if (!user_data_error) {
        // Before anything writes the settings: the next save would replace what
        // the player wrote by hand.
        if (auto unreadable = settings::set_aside_unreadable_settings(paths::resolve_settings_path(o.root))) {
            log_line(o, *unreadable);
            set_notice(o.status, {*unreadable, NoticePage::Settings, NoticeKind::Failed});
        }
        // Before the verification, which would adopt a database left answering.
        if (o.lock_error) {
            log_line(o, fmt::format("verrou de l'installation impossible ({}) : les serveurs d'une exécution "
                                    "précédente restent en service",
                                    *o.lock_error));
        } else {
            stop_leftover_servers(o);
        }
        // A restore cut short earlier: say which backup puts the state back, in
        // the log and, through the verification, where the player looks first.
        o.unfinished_restore = backup::check_interrupted_restore(o.root);
        if (o.unfinished_restore) log_line(o, *o.unfinished_restore);
        // The dumps that a killed restore extracted: never needed again.
        backup::remove_stale_restore_folders(o.root);
        verify_installation(o, false);
        refresh_backups(o);
        return;
    }
    // Only UserData cannot be written: that folder is named, and the installation
    // is no read-only medium to copy.
    if (!paths::folder_write_error(o.root)) {
        o.unwritable_user_data = std::move(user_data_error);
        log_line(o, *o.unwritable_user_data);
        verify_installation(o, false);
        return;
    }
    log_line(o, fmt::format("support en lecture seule : {}", path_text(o.root)));
    set_read_only(o.status);
    return_to_phase(o.status, Phase::NotInstalled, kReadOnlyMessage, o.status.progress);
}

void run_main_loop(Orchestrator& o) { run_main_loop(o, dispatch_command); }

void run_main_loop(Orchestrator& o, const CommandRunner& run_command) {
    assert_on_orchestrator_thread(o);
    // What ended the loop other than Quit: the thread ends through the exit
    // sequence all the same, never with the services running.
    std::optional<std::string> fault;
    try {
        run_first_pass(o);
        publish_held_state(o);
        // After each piece of work, a notice it made stays until the phase it
        // left changes.
        settle_notice(o.status);
        while (true) {
            drain_output_lines(o.log_file, o.status.shared(), o.line_receiver);
            auto command = o.command_receiver.recv_timeout(o.limits.command_wait);
            if (command) {
                if (std::holds_alternative<Command::Quit>(command->value)) break;
                run_command(o, std::move(*command));
                publish_held_state(o);
                // A notice the player's stop caused ("Sauvegarde arrêtée") outlives
                // that stop's own change of phase.
                if (!o.command_receiver.any_waiting(
                        [](const Command& c) { return std::holds_alternative<Command::StopServer>(c.value); }))
                    settle_notice(o.status);
                continue;
            }
            if (command.error() == shared::RecvError::Disconnected) break;
            run_tick(o);
            publish_held_state(o);
            settle_notice(o.status);
        }
    } catch (...) {
        try {
            fault = fmt::format("erreur interne : {} (relancez le launcher)", shared::caught_exception_text());
            log_line(o, fmt::format("ERREUR {}", *fault));
        } catch (...) {
            fault.emplace();  // no memory left for its text
        }
    }
    run_exit_sequence(o, fault);
}

namespace {

// One step of the exit sequence: whatever it throws is logged, and the steps
// after it run all the same.
template <class F>
void exit_step(Orchestrator& o, F&& step) {
    try {
        std::forward<F>(step)();
    } catch (...) {
        try {
            log_line(o, fmt::format("ERREUR arrêt : {}", shared::caught_exception_text()));
        } catch (...) {
            // Not even that: the next steps still run.
        }
    }
}

}  // namespace

void run_exit_sequence(Orchestrator& o, const std::optional<std::string>& fault) {
    assert_on_orchestrator_thread(o);
    o.closing = true;
    // No explorer statement holds the database past the exit.
    exit_step(o, [&] {
        if (!o.explorer.stop(o.limits.explorer_end))
            log_line(o, "explorateur : une instruction SQL tourne encore à la fermeture");
    });
    // A generator must not outlive the launcher, which may end before the stop completes.
    exit_step(o, [&] { shutdown_orchestrator(o); });
    // The stop, each server on its own: one whose stop throws leaves the others
    // to be stopped.
    exit_step(o, [&] { begin_stop(o); });
    exit_step(o, [&] { stop_held_world_server(o); });
    exit_step(o, [&] { stop_held_login_server(o); });
    exit_step(o, [&] { stop_held_database(o); });
    exit_step(o, [&] { end_stop(o, /*then_verify=*/false); });
    // Nothing answers the window's commands any more: it says why.
    if (fault) exit_step(o, [&] { fail_status(o.status, *fault); });
}

namespace {

bool login_server_answers(Orchestrator& o) {
    return o.services.realmd && child_running(*o.services.realmd) &&
           platform::probe_local_port(LOGIN_SERVER_PORT, o.limits.port_probe);
}

bool world_server_answers(Orchestrator& o) {
    return o.services.world_server && server::is_world_server_running(*o.services.world_server) &&
           platform::probe_local_port(WORLD_SERVER_PORT, o.limits.port_probe);
}

// The characters online are read beside the commands, never delaying one: the
// count an earlier tick started, once it is there (0 when it failed), and a
// new read started when none still waits. Without both services, 0.
std::optional<std::uint64_t> take_online_count(Orchestrator& o, bool services_answer) {
    if (!services_answer) {
        o.online_read.reset();
        return 0;
    }
    std::optional<std::uint64_t> count;
    if (o.online_read) {
        auto read = o.online_read->take();
        if (!read) return std::nullopt;
        count = database::online_characters_in(*read);
        o.online_read.reset();
    }
    o.online_read.emplace(database::start_online_count(*o.services.db_context, o.limits.status_read));
    return count;
}

// The account list read beside the commands, stored once it is there.
void take_account_list(Orchestrator& o) {
    if (!o.accounts_read) return;
    auto read = o.accounts_read->take();
    if (!read) return;
    o.accounts_read.reset();
    store_account_list(o, database::account_list_in(std::move(*read)));
}

void watch_game(Orchestrator& o) {
    auto end = o.game->try_wait();
    if (!end || !end->has_value()) return;  // a failed check is no exit code
    log_line(o, fmt::format("jeu terminé ({})", platform::exit_text(**end)));
    o.game.reset();
    set_status(o.status, Phase::Ready, kReadyMessage, 1.0f);
    if (!o.settings.auto_backup) return;
    run_backup(o, backup::kGameExitLabel);
    rotate_automatic_backups(o);
    set_message(o.status, kReadyMessage);
}

}  // namespace

void run_tick(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // A server of ours that ended by itself is no longer there to stop.
    release_ended_database(o);
    const bool db = o.services.db_context && database::probe_mariadb(*o.services.db_context);
    const bool auth = login_server_answers(o);
    const bool world = world_server_answers(o);
    const std::optional<std::uint64_t> online = take_online_count(o, db && world);
    take_account_list(o);
    publish_database_state(o, db);
    o.status.shared().with_lock([&](DirectFields& s) {
        s.auth_ok = auth;
        s.world_ok = world;
        if (online) s.online_players = *online;
    });
    const Phase phase = o.status.phase;

    if ((phase == Phase::Ready || phase == Phase::GameRunning) && !(db && auth && world)) {
        const char* down = !db ? "base de données" : !auth ? "serveur d'authentification" : "serveur de jeu";
        fail(o, "service interrompu", fmt::format("{} ne répond plus", down));
        stop_all_services(o);
        return;
    }
    if (phase == Phase::GameRunning && o.game) watch_game(o);
    if (o.mmaps_job) watch_mmaps_job(o);
    // The bot module makes its characters while the world runs; other
    // programs may change the accounts too: the lists follow without a click.
    if ((phase == Phase::Ready || phase == Phase::GameRunning) && db && world &&
        std::chrono::steady_clock::now() - o.accounts_read_at >= o.limits.account_list_period)
        start_account_list_read(o);
}

void watch_mmaps_job(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (!o.mmaps_job) return;
    auto end = o.mmaps_job->try_wait();
    if (!end) return;
    note_tool_ended(o, o.mmaps_job->id());
    o.mmaps_job.reset();
    if (!end->has_value()) {
        log_line(o, fmt::format("ERREUR mmaps : {}", end->error()));
        set_mmaps_state(o.status, {MmapsState::GenerationFailed{end->error()}});
        return;
    }
    const std::int32_t code = **end;
    client::clear_mmaps_marker(o.root, code == 0);
    const bool present = data_set_present(client::check_client_data(o.root), "mmaps");
    if (code == 0 && present) {
        set_mmaps_state(o.status, {MmapsState::GeneratedPendingRestart{}});
        log_line(o, "mmaps générées en arrière-plan : prises en compte au prochain démarrage du serveur");
        return;
    }
    std::string text = fmt::format("MoveMapGenerator terminé ({})", platform::exit_text(code));
    log_line(o, fmt::format("ERREUR mmaps : {}", text));
    set_mmaps_state(o.status, {MmapsState::GenerationFailed{std::move(text)}});
}

void shutdown_orchestrator(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (!o.mmaps_job) return;
    (void)o.mmaps_job->kill();  // the wait below reaps it
    (void)o.mmaps_job->wait();
    note_tool_ended(o, o.mmaps_job->id());
    log_line(o,
             "génération des mmaps interrompue par la fermeture du launcher : reprendra au prochain démarrage du "
             "serveur");
    o.mmaps_job.reset();
}

}  // namespace qro::orchestrator
