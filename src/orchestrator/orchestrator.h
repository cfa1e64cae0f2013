#pragma once
// The orchestrator thread's private state, which every sequence and command
// takes, the long limits it waits by, and the small refreshes that reload the
// status lists from their sources. Only the orchestrator thread touches it.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "database/accounts.h"
#include "database/connection.h"
#include "orchestrator/command.h"
#include "orchestrator/explorer_worker.h"
#include "orchestrator/log.h"
#include "orchestrator/status.h"
#include "platform/display.h"
#include "platform/process.h"
#include "server/world_server.h"
#include "settings/settings.h"
#include "shared/channel.h"
#include "shared/stop_request.h"
#include "shared/thread_check.h"

namespace qro::orchestrator {

// Every long wait of the sequences, each with how often it asks again (`_poll`)
// and the fixed pauses. The defaults are the product's values; only tests build
// shorter ones.
struct OrchestratorLimits {
    std::chrono::milliseconds command_wait{1000};
    std::chrono::milliseconds port_probe{400};
    std::chrono::milliseconds mariadb_start{90'000};
    std::chrono::milliseconds mariadb_start_poll{500};
    std::chrono::milliseconds mariadb_stop{60'000};
    std::chrono::milliseconds mariadb_stop_poll{300};
    std::chrono::milliseconds login_start{30'000};
    std::chrono::milliseconds login_start_poll{300};
    std::chrono::milliseconds world_load{10'800'000};  // 3 hours
    std::chrono::milliseconds world_ready_slice{500};
    std::chrono::milliseconds world_ready_poll{500};
    // A world server that ended while loading: how long its output readers may
    // take to reach the end of its streams, where it printed why.
    std::chrono::milliseconds world_output_end{2000};
    std::chrono::milliseconds world_stop{60'000};
    std::chrono::milliseconds world_stop_after_failed_load{30'000};
    // After "server shutdown 0", before the console closes, even for a server
    // that has already ended.
    std::chrono::milliseconds world_stop_pause{1500};
    std::chrono::milliseconds world_stop_poll{200};
    // A server an earlier launcher left running: how often its end is looked for
    // (within the stop limit of its kind).
    std::chrono::milliseconds leftover_end_poll{100};
    std::chrono::milliseconds saveall_wait{3000};
    // After each console line of an account creation, and after a console deletion.
    std::chrono::milliseconds console_pause{400};
    std::chrono::milliseconds delete_pause{800};
    // The world server writes a console account change to the database later:
    // the account list is read back until it shows the change, this long at most.
    std::chrono::milliseconds account_change_wait{10'000};
    std::chrono::milliseconds account_change_poll{100};
    // While the world server runs, the account list and the random bots'
    // count are read again this often: the bot module makes its characters
    // after the start, over minutes.
    std::chrono::milliseconds account_list_period{10'000};
    // A read that only fills the status (the account list with its bot count,
    // the characters online): given up after this in all, and at once when a
    // stop or a close is asked (looked for every poll), so that a table another
    // program keeps locked holds neither a start nor a close.
    std::chrono::milliseconds status_read{5000};
    std::chrono::milliseconds status_read_poll{100};
    // One read or write of the orchestrator's own database connections (probes,
    // counts, accounts, the realm, a shutdown): a server that stops answering
    // fails the statement after this instead of holding the orchestrator.
    std::chrono::milliseconds database_io{60'000};
    // How long a connection to the database may take to open.
    std::chrono::milliseconds database_connect{3000};
    // While a backup compresses a dump its tool is still writing: the pause
    // before looking again at the file's end.
    std::chrono::milliseconds dump_follow_pause{2};
    // A read of the database explorer (console, table list, page) ends after this.
    std::chrono::milliseconds explorer_read{60'000};
    // At the exit, how long a cancelled explorer statement may take to end.
    std::chrono::milliseconds explorer_end{5000};
    // While a sequence waits for a tool (no deadline): how often it looks for a
    // stop asked meanwhile.
    std::chrono::milliseconds tool_end_poll{250};
    // One statement of a backup's dump, its wait for a table's lock included: a
    // session of the SQL program keeping a table locked fails the backup after
    // this rather than after the server's own wait (a day). Reading the largest
    // table takes far less.
    std::chrono::milliseconds dump_statement{600'000};
    // The statement limit does not end a dump's wait for a table that another
    // session (HeidiSQL, the explorer) keeps locked: the launcher's own watch
    // does, after this, and names the table. It looks every poll, each look
    // bounded by it.
    std::chrono::milliseconds dump_lock_wait{30'000};
    std::chrono::milliseconds dump_lock_poll{1000};
    // Lines of the output line channel waiting for the log at most; past it
    // they are counted and the log says how many were lost.
    std::size_t output_lines{20'000};
};

// The servers the orchestrator has started or taken on and not yet stopped,
// each held from the moment it exists (and noted, see leftovers.h): a sequence
// that returns early, fails, is stopped or unwinds leaves it here, where the
// stop sequences and the exit find it.
struct HeldServices {
    // The database in use: the one this launcher started (`mariadb`) or one
    // found answering.
    std::optional<database::DbContext> db_context;
    // The MariaDB server this launcher started, from its spawn until it has
    // ended: not valid when none is (one found answering is not ours to stop).
    platform::Child mariadb;
    // That server was started by ensure_database for one operation only.
    bool mariadb_temporary = false;
    // The last stop of that server ended at its limit and it has not answered
    // since: a close does not wait for it again.
    bool mariadb_stop_gave_up = false;
    std::optional<platform::Child> realmd;
    std::optional<server::WorldServer> world_server;
};

struct Orchestrator {
    // Publishes into the window's record from the start: its status is never replaced.
    explicit Orchestrator(StatusHandle into) : status(std::move(into)) {}

    // The thread that built the state, the orchestrator's: the only one that may use it.
    shared::ThreadCheck thread{shared::ThreadRole::Orchestrator};
    LogFile log_file;
    CommandReceiver command_receiver;
    shared::LineSender line_sender;
    shared::LineReceiver line_receiver;
    HeldServices services;
    std::optional<platform::Child> game;
    std::optional<platform::Child> mmaps_job;
    std::filesystem::path root;
    settings::Settings settings;
    // Phase, message, client, report … as the orchestrator keeps and publishes them.
    OwnedStatus status;
    // The primary display, measured by the entry on the window's thread; the
    // game launch sizes the client from it.
    platform::ScreenSize screen;
    OrchestratorLimits limits;
    // A restore cut short earlier: the text naming the backup that puts back the
    // state from before it, shown while idle until a restore or a new backup ends it.
    std::optional<std::string> unfinished_restore;
    // UserData cannot be written while the rest of the installation can: the
    // text naming that folder, shown while idle and refusing starts.
    std::optional<std::string> unwritable_user_data;
    // Why the installation's lock could not be taken (the entry takes it); none
    // when this launcher holds it. Without it, what an earlier run left is not
    // this launcher's to stop.
    std::optional<std::string> lock_error;
    // The servers cannot be given the installation's folders (their code page
    // lacks characters of its name): the text naming it, from the last verification.
    std::optional<std::string> unreadable_root;
    // Started on a folder that is no installation: the launcher writes
    // nothing there on its own.
    bool outside_installation = false;
    // A stop asked during a start was carried out by the start itself: the
    // StopServer still queued finds it done.
    bool stop_done_early = false;
    // Runs the explorer's database commands on a thread of its own.
    ExplorerWorker explorer;
    // The window asked to close: no command but a stop runs any more.
    bool closing = false;
    // A close's stop said that the database it could not stop is left to the next start.
    bool database_left_said = false;
    // The services have just come up: the account list is read once the
    // command that started them has done the rest.
    bool accounts_due = false;
    // When the account list was last read (the period counts from it), and
    // whether the last read of the period failed (said once in the log).
    std::chrono::steady_clock::time_point accounts_read_at{};
    bool accounts_read_failing = false;
    // The work under way ends on the player's stop as on a close: the window offers it.
    bool stoppable_work = false;
    // Reads that only fill the status, beside the commands (the tick takes
    // them): the characters online, and the account list once the services
    // are up. None while none runs.
    std::optional<database::BackgroundRead> online_read;
    std::optional<database::BackgroundRead> accounts_read;
};

// First in every function that takes the state: a call from another thread
// than the orchestrator's ends the program, naming the function, in every build.
inline void assert_on_orchestrator_thread(const Orchestrator& o,
                                          std::source_location where = std::source_location::current()) {
    o.thread.check(where);
}

// "Impossible d'écrire dans le dossier {folder} : {system text}" when nothing can
// be written in root/UserData; none when it can.
[[nodiscard]] std::optional<std::string> user_data_write_error(const std::filesystem::path& root);

// Whether the player asked the work in progress to end: a stop or a close
// (StopServer or Quit) waits in the command channel behind it. Long sequences
// ask it between their steps and inside their waits.
bool stop_requested(Orchestrator& o);
// The same question for the services' waits, asked on this thread only.
shared::StopRequest stop_check(Orchestrator& o);
// A close: the window's StopServer, or Quit.
bool is_close(const Command& command);
// Whether a close waits in the command channel.
bool close_requested(Orchestrator& o);
// How a read that only fills the status is bounded.
database::ReadBounds status_read_bounds(Orchestrator& o);
// How the sequences wait for the tools they run (extractors, dumps, imports,
// the data folder's initialisation): a stop asked ends the tool, which is
// noted from its start until its end.
shared::ToolWait tool_wait(Orchestrator& o);

// Builds the state with nothing held; the log file is opened under the root
// when it is an installation.
Orchestrator make_orchestrator(std::filesystem::path root, settings::Settings settings, StatusHandle status,
                               CommandReceiver commands, shared::LineSender line_sender,
                               shared::LineReceiver line_receiver, platform::ScreenSize screen,
                               OrchestratorLimits limits, bool installation = true);

// The database of this installation reached with these credentials, within
// the limits of this state.
database::DbContext database_context(const Orchestrator& o, credentials::DbCredentials credentials);

// Shorthands for the log of this state.
void log_line(Orchestrator& o, std::string_view text);
void fail(Orchestrator& o, std::string_view step, std::string_view error);

// The client_dir setting without surrounding white space, or root/Client when that is empty.
std::filesystem::path resolve_client_folder(const Orchestrator& o);

// Reloads account_list and random_bot_characters within the status read's
// limit; without a database context nothing happens. A failure is logged and
// leaves the list as it was; a stop asked meanwhile ends it without a word.
void refresh_accounts(Orchestrator& o);
// The same, reading the list again every short while until `settled` holds for
// it or `limit` has passed; the last list read is stored. True when it settled.
[[nodiscard]] bool refresh_accounts_until(Orchestrator& o,
                                          const std::function<bool(const std::vector<AccountRow>&)>& settled,
                                          std::chrono::milliseconds limit);
// The list read again beside the commands (once the services are up, then
// every account_list_period while the world runs), unless one still runs; the
// tick stores it (store_account_list).
void start_account_list_read(Orchestrator& o);
// The account list read, stored: a failure is logged once while it keeps
// failing and leaves the list as it was; a stop or a close that ended it says
// nothing.
void store_account_list(Orchestrator& o, Result<database::AccountList> list);
// After the databases changed under the list (a restore, a re-import): the
// accounts the database holds when it answers, else an empty list (and no bot
// count), never the list from before.
void reload_accounts(Orchestrator& o);
void refresh_addons(Orchestrator& o);
void refresh_patches_and_addons(Orchestrator& o);
// Present or Missing from the data sets, unless a job is held or the state
// reports a finished generation.
void refresh_mmaps_state(Orchestrator& o);

// Whether a held child is still running; an error of the check counts as ended.
bool child_running(platform::Child& child);

// The text of a path for messages and log lines, as the player reads it
// (platform::shown_path: the system's separator, invalid bytes replaced).
std::string path_text(const std::filesystem::path& path);

}  // namespace qro::orchestrator
