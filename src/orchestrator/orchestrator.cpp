/*
 * Builds the orchestrator state and supplies the helpers every sequence uses on it. The stop and
 * close questions look at commands waiting in the channel without taking them. Wait bounds and
 * tool waits are built from the limits, and the log helpers are shorthands. The refreshes copy
 * account, addon, patch and movement-map data into the shared status under its lock. Accounts are
 * read either at once, blocking the thread, or in the background: that read is started here and
 * stored by store_account_list after the tick collects it. Every blocking read first drops a
 * background read still in flight.
 */
#include "orchestrator/orchestrator.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "addons/addons.h"
#include "client/extraction.h"
#include "database/accounts.h"
#include "database/databases.h"
#include "orchestrator/leftovers.h"
#include "orchestrator/reporters.h"
#include "patches/patches.h"
#include "paths/paths.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {

Orchestrator make_orchestrator(fs::path root, settings::Settings settings, StatusHandle status,
                               CommandReceiver commands, shared::LineSender line_sender,
                               shared::LineReceiver line_receiver, platform::ScreenSize screen,
                               OrchestratorLimits limits, bool installation) {
    Orchestrator o(std::move(status));
    // A folder that is not an installation gets no log file and is marked outside_installation.
    if (installation) o.log_file = open_log_file(root);
    o.outside_installation = !installation;
    o.command_receiver = std::move(commands);
    o.line_sender = std::move(line_sender);
    o.line_receiver = std::move(line_receiver);
    o.root = std::move(root);
    o.settings = std::move(settings);
    o.screen = screen;
    o.limits = limits;
    // Must come after line_sender is moved in, because the explorer's reports take the sender held
    // in the state.
    o.explorer = ExplorerWorker(ExplorerReports{o.status.shared(), o.line_sender, limits.explorer_read});
    return o;
}

std::optional<std::string> user_data_write_error(const fs::path& root) {
    auto error = paths::folder_write_error(root / "UserData");
    if (!error) return std::nullopt;
    return fmt::format("Impossible d'écrire dans le dossier {}", *error);
}

bool stop_requested(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // Looks through the waiting commands without taking them, so the StopServer or Quit still runs
    // afterwards as a command.
    return o.command_receiver.any_waiting([](const Command& c) {
        return std::holds_alternative<Command::StopServer>(c.value) || std::holds_alternative<Command::Quit>(c.value);
    });
}

shared::StopRequest stop_check(Orchestrator& o) {
    // Captures the state by reference: the check must not be used after the state is gone.
    return [&o] { return stop_requested(o); };
}

bool is_close(const Command& command) {
    // A StopServer is a close only when its closing flag is set; Quit always is.
    if (const auto* stop = std::get_if<Command::StopServer>(&command.value)) return stop->closing;
    return std::holds_alternative<Command::Quit>(command.value);
}

bool close_requested(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    return o.command_receiver.any_waiting(is_close);
}

database::ReadBounds status_read_bounds(Orchestrator& o) {
    return {o.limits.status_read, stop_check(o), o.limits.status_read_poll};
}

shared::ToolWait tool_wait(Orchestrator& o) {
    // Bundles the stop check and its poll, notes for when a tool starts and ends, and the log.
    return {stop_check(o), o.limits.tool_end_poll,
            [&o](const fs::path& program, std::int64_t pid) { note_tool_started(o, program, pid); },
            [&o](std::int64_t pid) { note_tool_ended(o, pid); }, [&o](std::string_view text) { log_line(o, text); }};
}

database::DbContext database_context(const Orchestrator& o, credentials::DbCredentials credentials) {
    database::DbContext ctx{o.root, std::move(credentials), o.limits.database_io};
    ctx.connect_limit = o.limits.database_connect;
    ctx.dump_follow_pause = o.limits.dump_follow_pause;
    ctx.dump_statement_limit = o.limits.dump_statement;
    ctx.dump_lock_wait = o.limits.dump_lock_wait;
    ctx.dump_lock_poll = o.limits.dump_lock_poll;
    return ctx;
}

void log_line(Orchestrator& o, std::string_view text) {
    assert_on_orchestrator_thread(o);
    log_str(o.log_file, o.status.shared(), text);
}

void fail(Orchestrator& o, std::string_view step, std::string_view error) {
    assert_on_orchestrator_thread(o);
    fail_step(o.log_file, o.status, step, error);
}

std::string path_text(const fs::path& path) { return platform::shown_path(path); }

fs::path resolve_client_folder(const Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    const std::string_view dir = util::trim(o.settings.client_dir);
    // Example: a client_dir of "   " trims to empty and gives root/Client.
    if (dir.empty()) return o.root / "Client";
    return platform::utf8_path(dir);
}

namespace {

void store_accounts(Orchestrator& o, database::AccountList list) {
    // Clearing the flag means the next failed read is logged again.
    o.accounts_read_failing = false;
    o.status.shared().with_lock([&](DirectFields& s) {
        s.account_list = std::move(list.rows);
        s.random_bot_characters = list.random_bot_characters;
        s.accounts_read = true;
    });
}

}  // namespace

void refresh_accounts(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    (void)refresh_accounts_until(o, [](const std::vector<AccountRow>&) { return true; }, {});  // any list will do
}

bool refresh_accounts_until(Orchestrator& o, const std::function<bool(const std::vector<AccountRow>&)>& settled,
                            std::chrono::milliseconds limit) {
    assert_on_orchestrator_thread(o);
    if (!o.services.db_context) return false;
    // A list read beside the commands before this one would come back older.
    o.accounts_read.reset();
    o.accounts_read_at = std::chrono::steady_clock::now();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto list = database::read_account_list(*o.services.db_context, status_read_bounds(o));
    bool done = list && settled(list->rows);
    // Reads again until settled or the deadline. Each pause is at most account_change_poll and
    // never goes past the deadline; a limit of 10000 ms with a 100 ms poll allows about a hundred
    // reads.
    while (list && !done) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, o.limits.account_change_poll));
        list = database::read_account_list(*o.services.db_context, status_read_bounds(o));
        done = list && settled(list->rows);
    }
    // A failure at any read, including a later one, leaves the stored list unchanged and drops the
    // earlier unsettled list; a read ended by a stop says nothing.
    if (!list) {
        if (list.error() != database::kReadStopped) log_line(o, fmt::format("comptes : {}", list.error()));
        return false;
    }
    // A list that never settled is still stored; the false result only says that it did not
    // settle.
    store_accounts(o, std::move(*list));
    return done;
}

void start_account_list_read(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // Only one background read runs at a time, and none starts without a database context.
    if (!o.services.db_context || o.accounts_read) return;
    o.accounts_read_at = std::chrono::steady_clock::now();
    // accounts_read_at is set at the start, so the period counts from when the read began.
    o.accounts_read.emplace(database::start_account_list_read(*o.services.db_context, o.limits.status_read));
}

void store_account_list(Orchestrator& o, Result<database::AccountList> list) {
    assert_on_orchestrator_thread(o);
    if (!list) {
        // Said once while it keeps failing: a table another program keeps
        // locked would otherwise fill the log.
        if (!o.accounts_read_failing && list.error() != database::kReadStopped)
            log_line(o, fmt::format("comptes : {}", list.error()));
        o.accounts_read_failing = true;
        return;
    }
    store_accounts(o, std::move(*list));
}

void reload_accounts(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    std::vector<AccountRow> rows;
    std::optional<std::uint64_t> bots;
    bool read_now = false;
    o.accounts_read.reset();
    if (o.services.db_context) {
        o.accounts_read_at = std::chrono::steady_clock::now();
        if (auto read = database::read_account_list(*o.services.db_context, status_read_bounds(o))) {
            rows = std::move(read->rows);
            bots = read->random_bot_characters;
            read_now = true;
        } else if (read.error() != database::kReadStopped) {
            log_line(o, fmt::format("comptes : {}", read.error()));
        }
    }
    // Written even after a failure: the status then shows an empty list, no bot count and
    // accounts_read false.
    o.status.shared().with_lock([&](DirectFields& s) {
        s.account_list = std::move(rows);
        s.random_bot_characters = bots;
        s.accounts_read = read_now;
    });
}

void refresh_addons(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    auto list = addons::list_addons(resolve_client_folder(o));
    o.status.shared().with_lock([&](DirectFields& s) { s.addon_list = std::move(list); });
}

void refresh_patches_and_addons(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    auto list = patches::list_patches(resolve_client_folder(o));
    o.status.shared().with_lock([&](DirectFields& s) { s.patch_list = std::move(list); });
    refresh_addons(o);
}

void refresh_mmaps_state(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    // A held job keeps its Generating state until watch_mmaps_job takes in its end.
    if (o.mmaps_job) return;
    const bool present = data_set_present(client::check_client_data(o.root), "mmaps");
    const auto& v = o.status.mmaps_state.value;
    // A finished generation (pending restart or failed) keeps its state whatever the data sets
    // show now.
    if (std::holds_alternative<MmapsState::GeneratedPendingRestart>(v) ||
        std::holds_alternative<MmapsState::GenerationFailed>(v))
        return;
    set_mmaps_state(o.status, present ? MmapsState{MmapsState::Present{}} : MmapsState{MmapsState::Missing{}});
}

bool child_running(platform::Child& child) { return child.valid() && !child.try_wait().has_value(); }

}  // namespace qro::orchestrator
