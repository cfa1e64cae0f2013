#pragma once
// The database test harness: a scratch installation root whose MariaDB programs
// are wrappers around Debian's server and tools, small hand-written dumps of the
// four databases, and a test base that runs a server on the fixed port for one
// test and stops it (by SQL, then by its pid) at the end.
// The wrappers (tests/support/mariadb/) stand in Server/Database/mariadb/bin for
// Debian's mariadbd, mariadb-install-db, mariadb and mariadb-dump under the
// installation's program names (the server runs under its mariadbd.exe path, as
// the installation's own would); the dumps are in tests/support/sql/; each
// server starts, on port 3317, from a copy of a data folder initialised once per
// build folder. Under wine MariaDB's four programs are one program,
// qro_mariadb_handover.exe (tests/support/mariadb/handover.cpp), under each name:
// it starts the Linux wrapper of that name through Z:\bin\sh with the Windows
// paths of its arguments and option file made Linux ones, and handover.sh hands
// back the exit code and ends the wrapper when the .exe ends; a test's script
// beside it (replace_program) takes the wrapper's place.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "database/connection.h"
#include "support/ports_lock.h"
#include "support/scratch.h"

namespace qro::test {

// The database's part of an installation root: Server/Database/mariadb/bin with
// the wrapper programs, Server/Config, and the sample dumps in Server/Database/sql.
void install_database_files(const std::filesystem::path& root);

// A scratch installation root laid out for the database: Server/Database/mariadb/bin
// with mariadbd.exe, mariadb-install-db.exe, mariadb.exe and mariadb-dump.exe,
// Server/Config, the sample dumps in Server/Database/sql and UserData/db-credentials.json.
class DatabaseRoot {
public:
    // `folder_name` names the root inside its scratch folder (spaces, "#" and the like allowed).
    explicit DatabaseRoot(std::string_view folder_name = "root");
    const std::filesystem::path& root() const { return root_; }
    database::DbContext context() const;
    // Replaces one of the four programs by a shell script with this body.
    void replace_program(std::string_view program, std::string_view script_body) const;

private:
    ScratchDir scratch_;
    std::filesystem::path root_;
};

// Puts at `program` (named as one of MariaDB's four) a program that runs this
// shell script, "$0" being the program: the script itself on Linux; on Windows
// the hand-over program, with the script beside it in place of the wrapper.
void install_script_program(const std::filesystem::path& program, std::string_view script_body);

// The credentials every DatabaseRoot holds; the shared data folder's root password.
credentials::DbCredentials test_credentials();

// Fills root/UserData/Database with a copy of a data folder initialised once per
// build folder by init_mariadb_datadir (initialising takes seconds, a copy does not).
void copy_initialized_datadir(const std::filesystem::path& root);

// The same with the four sample databases installed in it: a data folder made
// from the initialised one by install_databases, again whenever the test
// program or a sample dump is newer than it. Making it runs a server on the
// fixed port: the caller holds the ports lock.
void copy_installed_datadir(const std::filesystem::path& root);

// Server processes started from this root (their command line names its my.ini).
std::vector<int> server_pids_of_root(const std::filesystem::path& root);

// Stops every server started from this root: "SHUTDOWN" as root when it answers,
// then a kill by pid of whatever is left. True when none is left.
bool stop_servers_of_root(const database::DbContext& ctx);

// Runs the statements through the root's mariadb.exe (the real client) as root,
// in batch mode without column names or escapes, with `database` as default;
// its standard output ("\t" between cells, one line per row, NULL as "NULL").
std::string mariadb_client_output(const database::DbContext& ctx, std::string_view database,
                                  std::string_view statements);

// What a test's server starts with: the initialised data folder, or that folder
// with the four sample databases installed (copy_installed_datadir).
enum class StartingData { Initialized, SampleDatabases };

// A test with its own server on 127.0.0.1:3317, started from a copy of a
// prepared data folder. Fails at once when another program holds the port.
class MariadbTest : public ::testing::Test {
protected:
    explicit MariadbTest(StartingData data = StartingData::Initialized) : data_(data) {}
    void SetUp() override;
    void TearDown() override;

    // The four databases from the sample dumps.
    void install_sample_databases();
    // Runs one statement as root; a failure fails the test.
    database::QueryResult sql(std::string_view statement);
    // The first column of every row ("NULL" for NULL).
    std::vector<std::string> column(std::string_view statement);

    std::unique_ptr<DatabaseRoot> root_;
    database::DbContext ctx_;

private:
    StartingData data_;
    std::optional<PortsLock> lock_;
};

// Fails the test (with a clear message) when something already listens on the port.
void expect_port_free(std::uint16_t port);

}  // namespace qro::test
