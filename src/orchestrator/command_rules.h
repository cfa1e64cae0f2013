#pragma once
// When a command may run: one row per command, read by the orchestrator's guard
// (what it does with a command it refuses) and by the window (which controls it
// greys, and the hover text that says why), both on the same held state: the
// orchestrator's, which it publishes in the status (SharedStatus::held). The
// row also names the page whose notice the command answers. A command without
// a row does not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>

#include "client/client_rules.h"
#include "orchestrator/command.h"
#include "orchestrator/status.h"
#include "shared/records.h"

namespace qro::orchestrator {

// The refusals' texts: the window's hover texts and the orchestrator's notices.
inline constexpr std::string_view kDatabaseDown = "La base de données doit être démarrée.";
inline constexpr std::string_view kPatchesInUse =
    "Le jeu est lancé : fermez-le avant de modifier les patchs (fichiers en cours d'utilisation).";
inline constexpr std::string_view kAddonsInUse = "Le jeu est lancé : fermez-le avant de modifier les AddOns.";
inline constexpr std::string_view kMmapsAlreadyRunning = "La génération des mmaps est déjà en cours.";
inline constexpr std::string_view kNoRestoreDuringGame =
    "Impossible de restaurer pendant que le jeu est lancé : fermez le jeu d'abord.";
inline constexpr std::string_view kNoReimportDuringGame =
    "Impossible de réimporter la base monde pendant que le jeu est lancé : fermez le jeu d'abord.";
inline constexpr std::string_view kNoAccountDeletionDuringGame =
    "Impossible de supprimer un compte pendant que le jeu est lancé.";
inline constexpr std::string_view kRandomBotsConnected =
    "Arrêtez d'abord le serveur : les bots aléatoires sont connectés tant qu'il tourne.";
// Its folder with the system's separator (platform::shown_path_text).
#ifdef _WIN32
inline constexpr std::string_view kHeidiSqlMissing = "HeidiSQL n'est pas installé dans Tools\\HeidiSQL.";
#else
inline constexpr std::string_view kHeidiSqlMissing = "HeidiSQL n'est pas installé dans Tools/HeidiSQL.";
#endif
inline constexpr std::string_view kServicesStillUp = "Les services du launcher tournent encore : arrêtez-les d'abord.";
inline constexpr std::string_view kNoInstallation =
    "Ce dossier n'est pas une installation : placez le programme dans le dossier d'installation, à côté des "
    "dossiers Server et Tools.";

// A held condition that refuses a command.
enum class Held : std::uint8_t {
    Nothing,
    MmapsJob,
    WorldServer,
    NoDatabase,
    NoHeidiSql,
    ServicesUp,
    NoServices,
    NoValidClient,
    NoStoppableWork,
    NoInstallation,
};

// A refusal by what is held alone, whatever the phase.
inline constexpr PhaseSet kEveryPhase = kBusyPhases | kGamePhases | kIdlePhases;

// What the orchestrator does with a command its row refuses.
enum class Answer : std::uint8_t {
    Drop,           // without a word
    Notice,         // `text` becomes the notice of the command's page
    ExplorerError,  // `text` becomes the explorer's error result
    WindowOnly,     // runs all the same (harmless then, or a sequence that says itself what it does
                    // then: a start finds the services up): only the window greys it
};

struct Refusal {
    PhaseSet phases;            // refused in these phases …
    Held held = Held::Nothing;  // … while this holds
    Answer answer = Answer::Drop;
    std::string_view text;  // none for a silent refusal

    constexpr bool applies(Phase phase, const HeldState& state) const {
        if (!phases.contains(phase)) return false;
        switch (held) {
        case Held::Nothing: return true;
        case Held::MmapsJob: return state.mmaps_job;
        case Held::WorldServer: return state.world_server;
        case Held::NoDatabase: return !state.db_context;
        case Held::NoHeidiSql: return !state.heidisql_installed;
        case Held::ServicesUp: return state.services_up;
        case Held::NoServices: return !state.services_up;
        case Held::NoValidClient: return !state.client_valid;
        case Held::NoStoppableWork: return !state.stoppable_work;
        case Held::NoInstallation: return state.no_installation;
        }
        return false;
    }
};

using CommandVariant = decltype(Command::value);
inline constexpr std::size_t kCommandCount = std::variant_size_v<CommandVariant>;

// The index of command type C in Command::value.
template <typename C, std::size_t I = 0>
consteval std::size_t command_index() {
    static_assert(I < kCommandCount, "not a command");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, CommandVariant>, C>) return I;
    else return command_index<C, I + 1>();
}

struct CommandRule {
    std::size_t command = kCommandCount;  // its index in Command::value
    // The page whose notice the command answers (and ends, when it comes).
    std::optional<NoticePage> page;
    // Tested in order: the first that applies decides.
    std::array<Refusal, 4> refusals{};
};

inline constexpr std::optional<NoticePage> kNoPage = std::nullopt;

template <typename C>
constexpr CommandRule row(std::optional<NoticePage> page, Refusal first = {}, Refusal second = {}, Refusal third = {},
                          Refusal fourth = {}) {
    return {command_index<C>(), page, {first, second, third, fourth}};
}
constexpr Refusal in(PhaseSet phases, Answer answer, std::string_view text = {}) { return {phases, {}, answer, text}; }
constexpr Refusal while_held(Held held, Answer answer, std::string_view text = {}) {
    return {kEveryPhase, held, answer, text};
}
constexpr Refusal in_while(PhaseSet phases, Held held, Answer answer, std::string_view text = {}) {
    return {phases, held, answer, text};
}
// Nothing is started or written in a folder that is no installation; the
// window says why on each control.
constexpr Refusal outside_installation(Answer answer) {
    return while_held(Held::NoInstallation, answer, kNoInstallation);
}

// clang-format off
inline constexpr CommandRule kCommandRules[] = {
    // A start needs an installation, and a quiet one. Where the services are up it finds them so, and
    // JOUER then launches the game; services held after a failure are stopped before a new start.
    row<Command::StartServer>(kNoPage,
                              outside_installation(Answer::Drop),
                              in(kBusyPhases, Answer::Drop),
                              in({Phase::NotInstalled, Phase::Ready, Phase::GameRunning}, Answer::WindowOnly),
                              in_while({Phase::InError}, Held::ServicesUp, Answer::WindowOnly, kServicesStillUp)),
    // The window says why the client cannot play in the client check's own words.
    row<Command::Play>(kNoPage,
                       outside_installation(Answer::Drop),
                       in(kBusyPhases, Answer::Drop),
                       in({Phase::NotInstalled, Phase::GameRunning}, Answer::WindowOnly),
                       while_held(Held::NoValidClient, Answer::WindowOnly)),
    // Offered while something runs: a start (which the stop cuts short), the services, a
    // restore, or what a failure left up. A stop under way greys it; the close's own stop
    // always runs.
    row<Command::StopServer>(kNoPage,
                             in({Phase::NotInstalled, Phase::Installed, Phase::Verifying, Phase::Stopping},
                                Answer::WindowOnly),
                             in_while({Phase::InError}, Held::NoServices, Answer::WindowOnly),
                             in_while({Phase::Maintenance}, Held::NoStoppableWork, Answer::WindowOnly)),
    row<Command::KillGame>(kNoPage),
    row<Command::Quit>(kNoPage),
    row<Command::LogLine>(kNoPage),
    row<Command::ApplySettings>(kNoPage),
    row<Command::ConsoleCommand>(kNoPage),
    row<Command::InstallToFolder>(kNoPage, outside_installation(Answer::Drop), in(kBusyPhases, Answer::WindowOnly)),
    // Maintenance.
    row<Command::Verify>(kNoPage, in(kBusyPhases, Answer::Drop)),
    row<Command::Repair>(kNoPage, outside_installation(Answer::Drop), in(kBusyPhases | kGamePhases, Answer::Drop)),
    row<Command::GenerateMmaps>(NoticePage::Settings,
                                outside_installation(Answer::Notice),
                                while_held(Held::MmapsJob, Answer::Notice, kMmapsAlreadyRunning),
                                in(kBusyPhases, Answer::WindowOnly)),
    row<Command::ReimportWorld>(NoticePage::Settings,
                                outside_installation(Answer::Notice),
                                in(kBusyPhases, Answer::Drop),
                                in(kGamePhases, Answer::Notice, kNoReimportDuringGame)),
    // Backups.
    row<Command::BackupNow>(NoticePage::Backups, outside_installation(Answer::Notice), in(kBusyPhases, Answer::Drop)),
    row<Command::RefreshBackups>(NoticePage::Backups),
    row<Command::RestoreBackup>(NoticePage::Backups,
                                outside_installation(Answer::Notice),
                                in(kBusyPhases, Answer::Drop),
                                in(kGamePhases, Answer::Notice, kNoRestoreDuringGame)),
    row<Command::DeleteBackup>(NoticePage::Backups,
                               outside_installation(Answer::Notice),
                               in(kBusyPhases, Answer::WindowOnly)),
    row<Command::ExportDiagnostic>(NoticePage::Backups,
                                   outside_installation(Answer::Notice),
                                   in(kBusyPhases, Answer::WindowOnly)),
    // Accounts: the database and the world server are the arms' to check.
    row<Command::RefreshAccounts>(NoticePage::Accounts),
    row<Command::CreateAccount>(NoticePage::Accounts),
    row<Command::SetAccountPassword>(NoticePage::Accounts),
    row<Command::SetAccountGmLevel>(NoticePage::Accounts),
    row<Command::DeleteAccount>(NoticePage::Accounts, in(kGamePhases, Answer::Notice, kNoAccountDeletionDuringGame)),
    // PlayerBots.
    row<Command::SetRandomBotCount>(NoticePage::PlayerBots,
                                    outside_installation(Answer::Notice),
                                    in(kBusyPhases, Answer::Drop)),
    row<Command::DeleteRandomBots>(NoticePage::PlayerBots,
                                   outside_installation(Answer::Notice),
                                   while_held(Held::WorldServer, Answer::Notice, kRandomBotsConnected),
                                   in(kBusyPhases, Answer::WindowOnly)),
    // Client patches and AddOns: the game holds their files.
    row<Command::RefreshPatches>(NoticePage::Patches),
    row<Command::SetPatchEnabled>(NoticePage::Patches, in(kGamePhases, Answer::Notice, kPatchesInUse)),
    row<Command::AddPatch>(NoticePage::Patches, in(kGamePhases, Answer::Notice, kPatchesInUse)),
    row<Command::DeletePatch>(NoticePage::Patches, in(kGamePhases, Answer::Notice, kPatchesInUse)),
    row<Command::BuildPatch>(NoticePage::Patches, in(kBusyPhases | kGamePhases, Answer::Notice, kPatchesInUse)),
    row<Command::RefreshAddOns>(NoticePage::AddOns),
    row<Command::InstallAddOns>(NoticePage::AddOns, in(kGamePhases, Answer::Notice, kAddonsInUse)),
    row<Command::SetAddOnEnabled>(NoticePage::AddOns, in(kGamePhases, Answer::Notice, kAddonsInUse)),
    row<Command::DeleteAddOn>(NoticePage::AddOns, in(kGamePhases, Answer::Notice, kAddonsInUse)),
    // The explorer: every request needs the database, its refusal goes to the explorer.
    row<Command::ListTables>(NoticePage::Database, while_held(Held::NoDatabase, Answer::ExplorerError, kDatabaseDown)),
    row<Command::RunQuery>(NoticePage::Database, while_held(Held::NoDatabase, Answer::ExplorerError, kDatabaseDown)),
    row<Command::ExecuteStatement>(NoticePage::Database,
                                   while_held(Held::NoDatabase, Answer::ExplorerError, kDatabaseDown)),
    row<Command::LoadTablePage>(NoticePage::Database,
                                while_held(Held::NoDatabase, Answer::ExplorerError, kDatabaseDown)),
    row<Command::UpdateCell>(NoticePage::Database, while_held(Held::NoDatabase, Answer::ExplorerError, kDatabaseDown)),
    row<Command::DeleteRow>(NoticePage::Database, while_held(Held::NoDatabase, Answer::ExplorerError, kDatabaseDown)),
    row<Command::InsertRow>(NoticePage::Database, while_held(Held::NoDatabase, Answer::ExplorerError, kDatabaseDown)),
    row<Command::OpenHeidiSql>(NoticePage::Database,
                               while_held(Held::NoHeidiSql, Answer::Notice, kHeidiSqlMissing),
                               while_held(Held::NoDatabase, Answer::Notice, kDatabaseDown)),
};
// clang-format on

namespace rules_check {

template <typename C>
consteval std::size_t rows_of() {
    std::size_t rows = 0;
    for (const CommandRule& rule : kCommandRules) rows += rule.command == command_index<C>() ? 1 : 0;
    return rows;
}

// Instantiated for each command, so that the error names the command.
template <typename C>
struct OneRow {
    static_assert(rows_of<C>() == 1, "every command needs exactly one row in kCommandRules");
    static constexpr bool value = true;
};

template <typename... Commands>
consteval bool every_command_has_one_row(std::variant<Commands...>*) {
    return (OneRow<Commands>::value && ...);
}

// A refusal in words is said on a page: a notice without a page would be lost.
consteval bool every_notice_has_a_page() {
    for (const CommandRule& rule : kCommandRules)
        for (const Refusal& refusal : rule.refusals)
            if (refusal.answer == Answer::Notice && !rule.page) return false;
    return true;
}

}  // namespace rules_check

static_assert(rules_check::every_command_has_one_row(static_cast<CommandVariant*>(nullptr)));
static_assert(rules_check::every_notice_has_a_page(), "a row that refuses with a notice needs its page");

// The rows by command index.
inline constexpr std::array<CommandRule, kCommandCount> kRulesByCommand = [] {
    std::array<CommandRule, kCommandCount> by_command{};
    for (const CommandRule& rule : kCommandRules) by_command[rule.command] = rule;
    return by_command;
}();

constexpr const CommandRule& command_rule(const Command& command) { return kRulesByCommand[command.value.index()]; }
template <typename C>
constexpr const CommandRule& command_rule() {
    return kRulesByCommand[command_index<C>()];
}

// The first refusal of the row that applies, or none: the command may run.
constexpr const Refusal* refusal_of(const CommandRule& rule, Phase phase, const HeldState& held) {
    for (const Refusal& refusal : rule.refusals)
        if (refusal.applies(phase, held)) return &refusal;
    return nullptr;
}

// The page whose notice a command answers (and ends, when it comes); none for
// the commands that are not a page's action.
constexpr std::optional<NoticePage> notice_page(const Command& command) { return command_rule(command).page; }

// What the window sees of the held state: what the orchestrator published of
// it, and the client of the status. Whether HeidiSQL is installed is the
// orchestrator's to say: the window offers it.
inline HeldState held_in_status(const SharedStatus& status) {
    HeldState held = status.held;
    held.client_valid = client::is_valid_client(status.client);
    held.heidisql_installed = true;
    return held;
}

// For the window: why command C would be refused now, or none.
template <typename C>
const Refusal* refusal_in_status(const SharedStatus& status) {
    return refusal_of(command_rule<C>(), status.phase, held_in_status(status));
}
template <typename C>
bool allowed_in_status(const SharedStatus& status) {
    return refusal_in_status<C>(status) == nullptr;
}
// The hover text of a control of C that the rules grey, empty while none does.
template <typename C>
std::string_view refusal_text_in_status(const SharedStatus& status) {
    const Refusal* refusal = refusal_in_status<C>(status);
    return refusal ? refusal->text : std::string_view{};
}

}  // namespace qro::orchestrator
