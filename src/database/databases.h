#pragma once
// The four server databases: creation from the shipped dumps, import of any SQL
// file, dumps, and which databases are missing or incomplete.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "shared/result.h"
#include "shared/stop_request.h"

namespace qro::database {

struct ServerDatabase {
    std::string_view name;
    std::string_view dump_file;  // in Server/Database/sql
    std::string_view version_table;
};

// Every loop over the databases follows this order.
inline constexpr std::array<ServerDatabase, 4> kServerDatabases{{
    {"tbcrealmd", "tbcrealmd.sql", "realmd_db_version"},
    {"tbccharacters", "tbccharacters.sql", "character_db_version"},
    {"tbcmangos", "tbcmangos.sql", "db_version"},
    {"tbclogs", "tbclogs.sql", "logs_db_version"},
}};

inline constexpr std::string_view kRealmDatabase = "tbcrealmd";
inline constexpr std::string_view kCharactersDatabase = "tbccharacters";
inline constexpr std::string_view kWorldDatabase = "tbcmangos";

using ProgressText = std::function<void(std::string_view)>;

// The tools below end with the launcher, however it ends, and are waited for as
// `wait` says: once a stop is asked the tool is ended and the call fails
// ("mariadb.exe interrompu", "mariadb-dump interrompu").

// (Re)creates each listed database, grants it to the application user and imports
// its dump; the world database also gets the scripts of Server/Database/custom.
// Refuses to recreate a characters database that holds characters. Stops at the
// first failure. `progress` may be empty.
Result<void> install_databases(const DbContext& ctx, const std::vector<std::string>& names,
                               const ProgressText& progress, const shared::ToolWait& wait = {});
// Streams the file into mariadb.exe against the database. Watched as a dump is
// (below): a statement that waits past the context's dump_lock_wait for a table
// another session keeps locked ends the import, its statement ended on the
// server too, and the import fails naming the tables.
Result<void> import_sql_file(const DbContext& ctx, std::string_view database, const std::filesystem::path& file,
                             const shared::ToolWait& wait = {});
// mariadb-dump.exe writes the database straight into `output`.
Result<void> dump_database(const DbContext& ctx, std::string_view database, const std::filesystem::path& output,
                           const shared::ToolWait& wait = {});

// The same dump, running while the caller reads `output` as it grows. Each of
// its statements ends after the context's dump_statement_limit; a wait for a
// table that another session keeps locked, after its dump_lock_wait: the dump
// then fails naming the locked tables. Destroying it before finish() ends the tool.
class RunningDump {
public:
    RunningDump(RunningDump&&) noexcept;
    RunningDump& operator=(RunningDump&&) noexcept;
    ~RunningDump();

    // Without waiting: the tool runs, no stop was asked and it has not waited
    // past its limit for a locked table.
    bool running();
    // Waits for the tool; the outcome and texts are those of dump_database. After
    // a stop was asked the tool is ended instead.
    Result<void> finish();

private:
    friend Result<RunningDump> start_dump(const DbContext&, std::string_view, const std::filesystem::path&,
                                          const shared::ToolWait&);
    struct State;
    explicit RunningDump(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
Result<RunningDump> start_dump(const DbContext& ctx, std::string_view database, const std::filesystem::path& output,
                               const shared::ToolWait& wait = {});

// An import marks its database in the data folder before it drops it and clears
// the mark only once it ended well: a database whose import was cut short (a
// kill, a power loss, a failed script) is never taken as whole.
std::filesystem::path import_mark_path(const std::filesystem::path& root, std::string_view database);
// The databases whose import was cut short, in table order: read from the data
// folder alone, so known with the server stopped too.
std::vector<std::string> find_marked_imports(const std::filesystem::path& root);
// For a database put back whole another way (a restore of its dump).
Result<void> clear_import_mark(const std::filesystem::path& root, std::string_view database);

// Those the server does not have, and those marked as being imported.
Result<std::vector<std::string>> find_missing_databases(const DbContext& ctx);
// Databases without their version table (a missing or marked one included).
Result<std::vector<std::string>> find_incomplete_databases(const DbContext& ctx);

}  // namespace qro::database
