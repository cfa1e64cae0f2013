#pragma once
// The one record shared by the orchestrator thread and the window: the
// orchestrator writes it in short locked stretches, the window copies it whole
// once per frame and draws from the copy.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "settings/settings.h"
#include "shared/log_lines.h"
#include "shared/records.h"
#include "shared/thread_check.h"

namespace qro::orchestrator {

// The value order is fixed: the window tests numeric sets of it.
enum class Phase : std::uint8_t {
    NotInstalled = 0,
    Installed = 1,
    Verifying = 2,
    Initializing = 3,
    StartingDatabase = 4,
    StartingAuth = 5,
    StartingWorld = 6,
    Ready = 7,
    GameRunning = 8,
    Stopping = 9,
    InError = 10,
    Maintenance = 11,
};

// The word the window shows for the phase, e.g. "PRÊT".
std::string_view status_word(Phase phase);

// A set of phases: the sets below are the only ones the rules name.
class PhaseSet {
public:
    constexpr PhaseSet() = default;
    constexpr PhaseSet(std::initializer_list<Phase> phases) {
        for (const Phase phase : phases) bits_ |= bit(phase);
    }
    constexpr bool contains(Phase phase) const { return (bits_ & bit(phase)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr PhaseSet operator|(PhaseSet other) const { return from_bits(bits_ | other.bits_); }
    constexpr PhaseSet operator&(PhaseSet other) const { return from_bits(bits_ & other.bits_); }
    friend constexpr bool operator==(PhaseSet, PhaseSet) = default;

private:
    static constexpr std::uint16_t bit(Phase phase) {
        return static_cast<std::uint16_t>(1u << static_cast<unsigned>(phase));
    }
    static constexpr PhaseSet from_bits(std::uint16_t bits) {
        PhaseSet set;
        set.bits_ = bits;
        return set;
    }
    std::uint16_t bits_ = 0;
};

// The phases in which commands that need a quiet installation are refused.
inline constexpr PhaseSet kBusyPhases{Phase::Verifying,    Phase::Initializing,  Phase::StartingDatabase,
                                      Phase::StartingAuth, Phase::StartingWorld, Phase::Stopping,
                                      Phase::Maintenance};
// The game runs: neither busy nor idle.
inline constexpr PhaseSet kGamePhases{Phase::GameRunning};
// The phases in which the maintenance actions may start.
inline constexpr PhaseSet kIdlePhases{Phase::NotInstalled, Phase::Installed, Phase::Ready, Phase::InError};
// The phases of a start past its verification, which a stop may cut short.
inline constexpr PhaseSet kStartingPhases{Phase::Initializing, Phase::StartingDatabase, Phase::StartingAuth,
                                          Phase::StartingWorld};

// Every phase is busy, the game's or idle, and only one of them: "idle" is
// "neither busy nor the game" wherever a rule says one or the other.
static_assert((kBusyPhases & kGamePhases).empty() && (kBusyPhases & kIdlePhases).empty() &&
              (kGamePhases & kIdlePhases).empty());
static_assert((kBusyPhases | kGamePhases | kIdlePhases) ==
              PhaseSet{Phase::NotInstalled, Phase::Installed, Phase::Verifying, Phase::Initializing,
                       Phase::StartingDatabase, Phase::StartingAuth, Phase::StartingWorld, Phase::Ready,
                       Phase::GameRunning, Phase::Stopping, Phase::InError, Phase::Maintenance});
static_assert((kStartingPhases & kBusyPhases) == kStartingPhases);

constexpr bool is_busy_phase(Phase phase) { return kBusyPhases.contains(phase); }
constexpr bool is_starting_phase(Phase phase) { return kStartingPhases.contains(phase); }
constexpr bool is_idle_phase(Phase phase) { return kIdlePhases.contains(phase); }

// State of the movement maps, shown on the home page.
struct MmapsState {
    struct Undetermined {
        friend bool operator==(const Undetermined&, const Undetermined&) = default;
    };
    struct Present {
        friend bool operator==(const Present&, const Present&) = default;
    };
    struct Missing {
        friend bool operator==(const Missing&, const Missing&) = default;
    };
    struct Generating {
        std::chrono::steady_clock::time_point started;
        friend bool operator==(const Generating&, const Generating&) = default;
    };
    struct GeneratedPendingRestart {
        friend bool operator==(const GeneratedPendingRestart&, const GeneratedPendingRestart&) = default;
    };
    struct GenerationFailed {
        std::string error;
        friend bool operator==(const GenerationFailed&, const GenerationFailed&) = default;
    };
    std::variant<Undetermined, Present, Missing, Generating, GeneratedPendingRestart, GenerationFailed> value;
    friend bool operator==(const MmapsState&, const MmapsState&) = default;
};

inline constexpr std::size_t kLogMaxLines = 3000;

inline constexpr std::string_view kStartMessage = "Cliquez sur JOUER pour démarrer le serveur local et lancer le jeu.";
// The message of a stack that is up, with or without the game.
inline constexpr std::string_view kReadyMessage = "Serveur opérationnel. Vous pouvez jouer.";
// The message of an installation on a read-only medium, which the window also
// heads its installer prompt with.
inline constexpr std::string_view kReadOnlyMessage = "Ce dossier est en lecture seule (CD, DVD ou dossier protégé).";

// The shared record is three parts, each with its own writers, so that a
// writer reaches only its own part: the fields the orchestrator decides by,
// which OwnedStatus alone publishes (OwnedFields and PublishedReport), and the
// fields the orchestrator and the explorer worker write straight into the
// record (DirectFields). The window reads the whole record.

// The fields OwnedStatus keeps and publishes whole at each change.
struct OwnedFields {
    Phase phase = Phase::Installed;
    std::string message{kStartMessage};
    float progress = 0.0f;
    std::optional<std::string> last_error;
    std::optional<Notice> notice;
    // The phase the work that made the notice left; a change from it (a stop,
    // a start, the game) makes the notice stale. None while that work runs.
    std::optional<Phase> notice_settled_in;
    bool read_only = false;
    ClientInfo client;
    std::vector<InstallComponent> components;
    MmapsState mmaps_state;
    // What a Maintenance phase runs when it is no repair ("SAUVEGARDE"), which
    // the status word then says; any other change of phase clears it.
    std::string work_word;
};

// The report OwnedStatus keeps, published with each new one.
struct PublishedReport {
    // Rises with each new report (a full verification, a repair): the window
    // opens the report window when it sees a value it has not seen yet.
    std::uint64_t report_revision = 0;
    std::optional<VerificationReport> report;
};

// What the orchestrator holds that a command's rule (command_rules.h) looks
// at. The orchestrator publishes it from the objects it holds, so that the
// window greys a control by what the guard decides by.
struct HeldState {
    bool mmaps_job = false;
    bool world_server = false;
    bool db_context = false;
    // A service of the launcher's, or a database it uses, is held (the world
    // or login server, MariaDB): the stop has something to end.
    bool services_up = false;
    // The work under way (a restore) ends on the player's stop as on a close.
    bool stoppable_work = false;
    // The root holds no Server and Tools: nothing is started or written there.
    bool no_installation = false;
    // These two are left out of the record: the window reads the client from
    // the status, and offers HeidiSQL, whose presence the guard checks itself.
    bool client_valid = false;
    bool heidisql_installed = false;
    friend bool operator==(const HeldState&, const HeldState&) = default;
};

struct DirectFields {
    // Oldest first, at most kLogMaxLines; a copy shares all but the newest lines.
    shared::LogLines log;
    // How many lines have left the front of `log` since the start: with it the
    // window knows which lines it has already laid out.
    std::uint64_t log_dropped = 0;
    bool db_ok = false;
    // The MariaDB this launcher started runs but does not answer (it stalls):
    // still its own, which the next stop and the close try again to end.
    bool db_stalled = false;
    bool auth_ok = false;
    bool world_ok = false;
    // What the guard reads, set from the held objects after each command and tick.
    HeldState held;
    std::uint64_t online_players = 0;
    bool playerbots_enabled = false;
    bool exit_requested = false;
    // Work the command line asked for was refused or failed (Command::command_line).
    bool command_line_failed = false;
    std::vector<AccountRow> account_list;
    std::optional<std::uint64_t> random_bot_characters;
    // The list above was read from the database at least once: an empty one
    // then means no account, not a list not yet read.
    bool accounts_read = false;
    std::vector<BackupInfo> backup_list;
    std::vector<PatchInfo> patch_list;
    std::vector<AddonInfo> addon_list;
    std::vector<std::string> database_names{"tbccharacters", "tbcrealmd", "tbcmangos", "tbclogs"};
    // The last table list read; it names its database, so that the window
    // shows it only under that one.
    TableList table_list;
    std::optional<TablePage> table_page;
    // The last console statement's or grid write's outcome: it stays until the
    // next statement, whatever the page loads do.
    std::optional<SqlOutcome> sql_outcome;
    // Why the last table list or page load failed; a page that loads clears it.
    std::optional<std::string> browse_error;
    bool sql_write_done = false;
    // Since when the explorer's current request runs; none while it is idle.
    std::optional<std::chrono::steady_clock::time_point> sql_running_since;
    // Rises each time the databases may have changed under the explorer (a
    // restore, a world re-import or a repair has ended, the database has been
    // started): what it read before is gone from the record, and the window
    // reads its tree and its page again.
    std::uint64_t explorer_revision = 0;
    // The orchestrator's settings each time they changed (the window's edits
    // saved, a restore put settings.json back, the random-bot count was set);
    // the revision rises each time, and the window then takes this copy in
    // place of its own, keeping its unsaved edits.
    std::uint64_t settings_revision = 0;
    settings::Settings published_settings;
    // One count per save the window asked for (ApplySettings), with the error
    // text of that save when it failed.
    std::uint64_t settings_saves = 0;
    std::optional<std::string> settings_save_error;
};

struct SharedStatus : OwnedFields, PublishedReport, DirectFields {};

// The word the window shows: the phase's, or what its Maintenance runs.
std::string_view status_word(const SharedStatus& status);

// The close sequence's rule, on what the window sees: a close first stops the
// services in the busy phases, Ready and GameRunning, and in InError while the
// game servers are still up (a failed game launch keeps them).
bool must_stop_before_close(const SharedStatus& status);

// The record as the orchestrator starts it.
// The message of an idle installation: kStartMessage when the client can play,
// else what keeps it from playing (JOUER is disabled then).
std::string start_message(const ClientInfo& client);

SharedStatus initial_status(const settings::Settings& settings);

// A shared handle to the one mutex-protected record; copies share the record,
// which lives until the last copy is gone.
class StatusHandle {
public:
    explicit StatusHandle(SharedStatus initial = {}) : shared_(std::make_shared<Shared>(std::move(initial))) {}

    // Runs f on the record under the lock and returns its result. f must not
    // wait on anything: the window blocks on this lock every frame.
    template <typename F>
    decltype(auto) with_lock(F&& f) const {
        std::lock_guard lock(shared_->mutex);
        return std::forward<F>(f)(shared_->status);
    }

    // The window's per-frame copy.
    SharedStatus snapshot_status() const {
        return with_lock([](const SharedStatus& s) { return s; });
    }

private:
    struct Shared {
        explicit Shared(SharedStatus s) : status(std::move(s)) {}
        std::mutex mutex;
        SharedStatus status;
    };
    std::shared_ptr<Shared> shared_;
};

// What the window holds of the shared record: a copy of it, never a write.
class StatusReader {
public:
    StatusReader() = default;
    // Implicit: a handle is given wherever a reader is asked for.
    StatusReader(StatusHandle handle) : handle_(std::move(handle)) {}  // NOLINT(google-explicit-constructor)

    SharedStatus snapshot_status() const { return handle_.snapshot_status(); }

private:
    StatusHandle handle_;
};

// The record as the orchestrator's steps and the explorer worker write it: the
// fields they write straight into it, never those OwnedStatus publishes.
class DirectStatus {
public:
    DirectStatus() = default;
    // Implicit: a handle is given wherever the direct fields are written.
    DirectStatus(StatusHandle handle) : handle_(std::move(handle)) {}  // NOLINT(google-explicit-constructor)

    // Runs f on the direct fields under the lock; the same rule as StatusHandle's.
    template <typename F>
    decltype(auto) with_lock(F&& f) const {
        return handle_.with_lock(
            [&](SharedStatus& s) -> decltype(auto) { return std::forward<F>(f)(static_cast<DirectFields&>(s)); });
    }

    SharedStatus snapshot_status() const { return handle_.snapshot_status(); }
    operator StatusReader() const { return StatusReader(handle_); }  // NOLINT(google-explicit-constructor)

private:
    friend class OwnedStatus;
    StatusHandle handle_;
};

class OwnedStatus;

// The error shown (`last_error`) follows one rule: a step that fails sets it
// with InError, a problem that stands while idle sets it with its message; a
// new step (set_status to any phase but InError) clears it, and a return to an
// idle phase after a work, or a message or progress change, keeps it.

// A new step: phase, message and progress; any phase but InError clears the error.
void set_status(OwnedStatus& status, Phase phase, std::string_view message, float progress);
// Back to the phase found after a work (or into Maintenance for one), with its
// message and progress: the error shown stays.
void return_to_phase(OwnedStatus& status, Phase phase, std::string_view message, float progress);
// Into Maintenance for a work that is no repair, `word` its status word; the
// progress and the error shown stay.
void begin_work(OwnedStatus& status, std::string_view word, std::string_view message);
// A failed step: InError, the text as message and error, its first letter in
// upper case ("Démarrage realmd : …").
void fail_status(OwnedStatus& status, std::string_view text);
// A problem that stands while idle: message and error.
void show_problem(OwnedStatus& status, std::string_view text);
// The error shown goes when it is this text.
void clear_error(OwnedStatus& status, std::string_view text);
void set_message(OwnedStatus& status, std::string_view message);
void set_progress(OwnedStatus& status, float progress);
// Both at once, as a progress report does.
void set_progress_and_message(OwnedStatus& status, float progress, std::string message);
void set_mmaps_state(OwnedStatus& status, MmapsState state);
void set_read_only(OwnedStatus& status);
void set_installation(OwnedStatus& status, ClientInfo client, std::vector<InstallComponent> components);
// A new report with the phase it ends in (its error kept) and message, progress
// back to 0: report_revision rises.
void set_report(OwnedStatus& status, VerificationReport report, Phase phase, std::string_view message);
// Replaces the notice, whatever page it came from.
void set_notice(OwnedStatus& status, Notice notice);
// The next action on a page ends the notice it shows.
void end_notice_of(OwnedStatus& status, NoticePage page);
// The work that made the notice is over: the next change of phase ends it.
void settle_notice(OwnedStatus& status);

// The fields of the status that the orchestrator decides by. It keeps them
// here and reads them only here; they change only through the setters above,
// each of which publishes the change at once into the shared record, where
// nothing else writes them. Only the orchestrator thread holds one.
class OwnedStatus {
    // Everything the orchestrator owns; publish() puts each part in the record.
    struct Fields {
        OwnedFields shown;
        std::optional<VerificationReport> report;
    };
    Fields fields_;
    DirectStatus shared_;

public:
    OwnedStatus() = default;
    explicit OwnedStatus(StatusHandle into) : shared_(std::move(into)) {}
    OwnedStatus(OwnedStatus&& other) noexcept
        : fields_(std::move(other.fields_)), shared_(std::move(other.shared_)), thread(other.thread) {}
    OwnedStatus(const OwnedStatus&) = delete;
    // Never replaced: another record put in its place would leave the window
    // reading the old one.
    OwnedStatus& operator=(const OwnedStatus&) = delete;
    OwnedStatus& operator=(OwnedStatus&&) = delete;

    // Bound to the thread that builds it, which alone may change it.
    shared::ThreadCheck thread{shared::ThreadRole::Orchestrator};
    // The record it publishes into, for the fields written straight into it.
    const DirectStatus& shared() const { return shared_; }
    // The fields, to read.
    const Phase& phase{fields_.shown.phase};
    const std::string& message{fields_.shown.message};
    const float& progress{fields_.shown.progress};
    const std::optional<std::string>& last_error{fields_.shown.last_error};
    const bool& read_only{fields_.shown.read_only};
    const ClientInfo& client{fields_.shown.client};
    const std::vector<InstallComponent>& components{fields_.shown.components};
    const std::optional<VerificationReport>& report{fields_.report};
    const MmapsState& mmaps_state{fields_.shown.mmaps_state};
    const std::optional<Notice>& notice{fields_.shown.notice};

private:
    // The fields to change, on the owner thread alone.
    Fields& change();
    // Puts the owned fields in the record, the report too when it is new.
    enum class NewReport : bool { No, Yes };
    void publish(NewReport report = NewReport::No) const;

    // The setters alone change the fields; each is defined once, in status.cpp.
    friend void set_status(OwnedStatus&, Phase, std::string_view, float);
    friend void return_to_phase(OwnedStatus&, Phase, std::string_view, float);
    friend void begin_work(OwnedStatus&, std::string_view, std::string_view);
    friend void fail_status(OwnedStatus&, std::string_view);
    friend void show_problem(OwnedStatus&, std::string_view);
    friend void clear_error(OwnedStatus&, std::string_view);
    friend void set_message(OwnedStatus&, std::string_view);
    friend void set_progress(OwnedStatus&, float);
    friend void set_progress_and_message(OwnedStatus&, float, std::string);
    friend void set_mmaps_state(OwnedStatus&, MmapsState);
    friend void set_read_only(OwnedStatus&);
    friend void set_installation(OwnedStatus&, ClientInfo, std::vector<InstallComponent>);
    friend void set_report(OwnedStatus&, VerificationReport, Phase, std::string_view);
    friend void set_notice(OwnedStatus&, Notice);
    friend void end_notice_of(OwnedStatus&, NoticePage);
    friend void settle_notice(OwnedStatus&);
};

// Fields the orchestrator only writes go straight into the shared record.
// Publishes the settings and raises settings_revision.
void publish_settings(const DirectStatus& status, const settings::Settings& settings);
// The databases may have changed under the explorer: the table list, the page
// and the last outcome it read go, and explorer_revision rises.
void forget_explorer_data(DirectFields& s);

}  // namespace qro::orchestrator
