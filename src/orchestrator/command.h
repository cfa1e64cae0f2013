#pragma once
// Every request to the orchestrator, from the command line or the window, is
// one Command sent on the command channel. Results come back only through the
// shared status. The variant index is the declaration order below.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "settings/settings.h"
#include "shared/channel.h"
#include "shared/records.h"

namespace qro::orchestrator {

// The rows of one explorer page (LoadTablePage).
inline constexpr std::uint64_t kExplorerPageRows = 200;

struct Command {
    struct StartServer {
        friend bool operator==(const StartServer&, const StartServer&) = default;
    };
    struct Play {
        friend bool operator==(const Play&, const Play&) = default;
    };
    struct StopServer {
        // Sent by the window's close: the commands still waiting are dropped.
        bool closing = false;
        friend bool operator==(const StopServer&, const StopServer&) = default;
    };
    struct Verify {
        friend bool operator==(const Verify&, const Verify&) = default;
    };
    struct Repair {
        friend bool operator==(const Repair&, const Repair&) = default;
    };
    struct GenerateMmaps {
        friend bool operator==(const GenerateMmaps&, const GenerateMmaps&) = default;
    };
    struct BackupNow {
        std::string label;
        friend bool operator==(const BackupNow&, const BackupNow&) = default;
    };
    struct RefreshBackups {
        friend bool operator==(const RefreshBackups&, const RefreshBackups&) = default;
    };
    struct RestoreBackup {
        std::string archive;
        friend bool operator==(const RestoreBackup&, const RestoreBackup&) = default;
    };
    struct DeleteBackup {
        std::string archive;
        friend bool operator==(const DeleteBackup&, const DeleteBackup&) = default;
    };
    struct ExportDiagnostic {
        friend bool operator==(const ExportDiagnostic&, const ExportDiagnostic&) = default;
    };
    struct ConsoleCommand {
        std::string line;
        friend bool operator==(const ConsoleCommand&, const ConsoleCommand&) = default;
    };
    struct RefreshAccounts {
        friend bool operator==(const RefreshAccounts&, const RefreshAccounts&) = default;
    };
    struct CreateAccount {
        std::string username;
        std::string password;
        std::uint8_t gm_level = 0;
        friend bool operator==(const CreateAccount&, const CreateAccount&) = default;
    };
    struct SetAccountPassword {
        std::string username;
        std::string password;
        friend bool operator==(const SetAccountPassword&, const SetAccountPassword&) = default;
    };
    struct SetAccountGmLevel {
        std::string username;
        std::uint8_t gm_level = 0;
        friend bool operator==(const SetAccountGmLevel&, const SetAccountGmLevel&) = default;
    };
    struct DeleteAccount {
        std::string username;
        friend bool operator==(const DeleteAccount&, const DeleteAccount&) = default;
    };
    struct ListTables {
        std::string database;
        friend bool operator==(const ListTables&, const ListTables&) = default;
    };
    struct RunQuery {
        std::string database;
        std::string sql;
        friend bool operator==(const RunQuery&, const RunQuery&) = default;
    };
    struct ExecuteStatement {
        std::string database;
        std::string sql;
        friend bool operator==(const ExecuteStatement&, const ExecuteStatement&) = default;
    };
    // The explorer's writes of one record, named by its primary key; the
    // explorer worker makes the statement.
    struct UpdateCell {
        std::string database;
        std::string table;
        std::vector<KeyValue> key;
        std::string column;
        std::string value;  // as typed: the word null in any case is SQL NULL
        friend bool operator==(const UpdateCell&, const UpdateCell&) = default;
    };
    struct DeleteRow {
        std::string database;
        std::string table;
        std::vector<KeyValue> key;
        friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
    };
    // One value per column, as typed: an empty one leaves the column to its default.
    struct InsertRow {
        std::string database;
        std::string table;
        std::vector<std::string> columns;
        std::vector<std::string> values;
        friend bool operator==(const InsertRow&, const InsertRow&) = default;
    };
    struct SortOrder {
        std::string column;
        bool ascending = true;
        friend bool operator==(const SortOrder&, const SortOrder&) = default;
    };
    struct LoadTablePage {
        std::string database;
        std::string table;
        std::string filter;  // a WHERE condition, empty for none
        std::optional<SortOrder> sort;
        std::uint64_t offset = 0;  // index of the first row
        friend bool operator==(const LoadTablePage&, const LoadTablePage&) = default;
    };
    struct OpenHeidiSql {
        friend bool operator==(const OpenHeidiSql&, const OpenHeidiSql&) = default;
    };
    // The window's settings and the settings they were edited from: the
    // orchestrator saves those edits over its own settings.
    struct ApplySettings {
        settings::Settings settings;
        settings::Settings base;
        friend bool operator==(const ApplySettings&, const ApplySettings&) = default;
    };
    struct InstallToFolder {
        std::string destination;
        friend bool operator==(const InstallToFolder&, const InstallToFolder&) = default;
    };
    struct KillGame {
        friend bool operator==(const KillGame&, const KillGame&) = default;
    };
    struct SetRandomBotCount {
        std::uint32_t count = 0;
        friend bool operator==(const SetRandomBotCount&, const SetRandomBotCount&) = default;
    };
    struct DeleteRandomBots {
        friend bool operator==(const DeleteRandomBots&, const DeleteRandomBots&) = default;
    };
    struct RefreshPatches {
        friend bool operator==(const RefreshPatches&, const RefreshPatches&) = default;
    };
    struct SetPatchEnabled {
        std::string name;
        bool enabled = false;
        friend bool operator==(const SetPatchEnabled&, const SetPatchEnabled&) = default;
    };
    struct AddPatch {
        std::string file;  // the MPQ archive to copy in
        friend bool operator==(const AddPatch&, const AddPatch&) = default;
    };
    struct DeletePatch {
        std::string name;
        friend bool operator==(const DeletePatch&, const DeletePatch&) = default;
    };
    struct BuildPatch {
        std::string source_folder;
        friend bool operator==(const BuildPatch&, const BuildPatch&) = default;
    };
    struct RefreshAddOns {
        friend bool operator==(const RefreshAddOns&, const RefreshAddOns&) = default;
    };
    struct InstallAddOns {
        std::string zip_file;
        friend bool operator==(const InstallAddOns&, const InstallAddOns&) = default;
    };
    struct SetAddOnEnabled {
        std::string name;
        bool enabled = false;
        friend bool operator==(const SetAddOnEnabled&, const SetAddOnEnabled&) = default;
    };
    struct DeleteAddOn {
        std::string name;
        friend bool operator==(const DeleteAddOn&, const DeleteAddOn&) = default;
    };
    struct ReimportWorld {
        friend bool operator==(const ReimportWorld&, const ReimportWorld&) = default;
    };
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    // A line for the log from the window, which never writes the log itself
    // (a picker or the file manager that could not do its work).
    struct LogLine {
        std::string text;
        friend bool operator==(const LogLine&, const LogLine&) = default;
    };

    std::variant<StartServer, Play, StopServer, Verify, Repair, GenerateMmaps, BackupNow, RefreshBackups, RestoreBackup,
                 DeleteBackup, ExportDiagnostic, ConsoleCommand, RefreshAccounts, CreateAccount, SetAccountPassword,
                 SetAccountGmLevel, DeleteAccount, ListTables, RunQuery, ExecuteStatement, LoadTablePage, OpenHeidiSql,
                 ApplySettings, InstallToFolder, KillGame, SetRandomBotCount, DeleteRandomBots, RefreshPatches,
                 SetPatchEnabled, AddPatch, DeletePatch, BuildPatch, RefreshAddOns, InstallAddOns, SetAddOnEnabled,
                 DeleteAddOn, ReimportWorld, Quit, LogLine, UpdateCell, DeleteRow, InsertRow>
        value;
    // The switches that asked for it ("--do accdel Bob"), when the command line
    // did: work it does not do is said in the log under them and kept in the
    // status for the program's exit code.
    std::string command_line{};
    friend bool operator==(const Command&, const Command&) = default;
};

// The command channel: the entry and the window send, the orchestrator receives.
// A failed send means the orchestrator has ended; senders drop the command.
using CommandSender = shared::Sender<Command>;
using CommandReceiver = shared::Receiver<Command>;

}  // namespace qro::orchestrator
