// A first start killed part-way (a crash, a power cut) while it makes the data
// folder or imports a database: the next start takes nothing half-made for
// made, makes it again and reaches the game servers.

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "database/databases.h"
#include "orchestrator/services_fixture.h"
#include "paths/paths.h"
#include "support/interruption.h"

// A launcher killed part-way runs in a forked child: no such child on Windows.
#ifndef _WIN32
namespace qro::orchestrator {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::wait_until;

struct Cut {
    const char* name;
    // Empty: the data folder's initialisation; else the database whose import is cut.
    const char* database;
    const char* imported_next;  // what the next start imports
    friend void PrintTo(const Cut& cut, std::ostream* out) { *out << cut.name; }
};

std::string cut_name(const ::testing::TestParamInfo<Cut>& info) { return info.param.name; }

class KilledFirstStart : public test::ServicesTest, public ::testing::WithParamInterface<Cut> {
protected:
    fs::path program(const char* name) const { return database::mariadb_bin_dir(root()) / name; }

    // The program replaced by a script that does part of its work and kills
    // the launcher that started it; the real one is put back by restore().
    void cut_short(const char* name, const std::string& body) {
        fs::copy_file(program(name), saved_ / name, fs::copy_options::overwrite_existing);
        db_.replace_program(name, body);
        replaced_ = name;
    }
    void restore() {
        fs::copy_file(saved_ / replaced_, program(replaced_.c_str()), fs::copy_options::overwrite_existing);
    }

    test::ScratchDir saved_;
    std::string replaced_;
};

TEST_P(KilledFirstStart, TheNextStartMakesItAgainAndReachesTheServers) {
    test::install_extracted_client_data(root());
    const Cut cut = GetParam();
    if (std::string(cut.database).empty()) {
        // Half a system schema, then the launcher's end.
        cut_short("mariadb-install-db.exe",
                  "for a; do case \"$a\" in --datadir=*) d=\"${a#--datadir=}\";; esac; done\n"
                  "mkdir -p \"$d/mysql\" && : > \"$d/mysql/db.frm\" && kill -9 $PPID; sleep 5; exit 1");
    } else {
        // The first half of its dump goes in, then the launcher's end.
        const auto half = fs::file_size(paths::resolve_sql_dump_dir(root()) / (std::string(cut.database) + ".sql")) / 2;
        cut_short("mariadb.exe",
                  fmt::format("f=\"${{1#--defaults-extra-file=}}\"; shift\n"
                              "case \"$*\" in *{0}) head -c {1} | /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"; "
                              "kill -9 $PPID; sleep 5; exit 1;; esac\n"
                              "exec /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"",
                              cut.database, half));
    }
    const int ended = test::run_in_child([&] {
        auto killed = start_orchestrator(root(), settings_, {1920, 1080}, test::test_limits());
        (void)killed.command_sender.send(Command{Command::StartServer{}});
        // Reached only when the cut did not come.
        wait_until([&] { return killed.status.snapshot_status().phase == Phase::Ready; }, 240s);
        return 1;
    });
    ASSERT_EQ(ended, -SIGKILL) << "the start was not cut";
    restore();

    start();
    send(Command{Command::StartServer{}});
    ASSERT_TRUE(reaches(Phase::Ready, 240s));
    EXPECT_TRUE(logged_in_order({fmt::format("bases importées : {}", cut.imported_next), "realmd opérationnel"}));
    auto incomplete = database::find_incomplete_databases(db_.context());
    ASSERT_TRUE(incomplete) << incomplete.error();
    EXPECT_TRUE(incomplete->empty());
    for (const auto& entry : test::folder_entries(root() / "UserData"))
        EXPECT_FALSE(entry.starts_with(".Database.") || entry.starts_with("Database.")) << entry;

    send(Command{Command::Quit{}});
    EXPECT_TRUE(wait_for_orchestrator_end(*handle_, 200s));
    handle_.reset();
    EXPECT_TRUE(services_down());
}

INSTANTIATE_TEST_SUITE_P(EachStep, KilledFirstStart,
                         ::testing::Values(Cut{"Initialisation", "", "tbcrealmd, tbccharacters, tbcmangos, tbclogs"},
                                           Cut{"CharactersImport", "tbccharacters",
                                               "tbccharacters, tbcmangos, tbclogs"},
                                           Cut{"WorldImport", "tbcmangos", "tbcmangos, tbclogs"}),
                         cut_name);

}  // namespace
}  // namespace qro::orchestrator
#endif
