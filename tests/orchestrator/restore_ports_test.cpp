// After a restore or a world re-import the accounts table shows what the
// database holds: the commands against a real server.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "database/mariadb.h"
#include "orchestrator/dispatch.h"
#include "orchestrator/state_fixture.h"
#include "support/mariadb_fixture.h"

namespace qro::orchestrator {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

class AccountsAfterRestore : public test::MariadbTest {
protected:
    AccountsAfterRestore() : test::MariadbTest(test::StartingData::SampleDatabases) {}
    void SetUp() override {
        test::MariadbTest::SetUp();
        if (HasFatalFailure()) return;
        auto [commands_tx, commands_rx] = shared::make_channel<Command>();
        auto [lines_tx, lines_rx] = shared::make_line_channel();
        o_.emplace(make_orchestrator(root_->root(), {}, StatusHandle(initial_status({})), std::move(commands_rx),
                                     std::move(lines_tx), std::move(lines_rx), {}, {}));
        o_->services.db_context = ctx_;
        return_to_phase(o_->status, Phase::Installed, o_->status.message, 0.0f);
    }
    SharedStatus status() const { return o_->status.shared().snapshot_status(); }
    Strings listed() const {
        Strings names;
        for (const auto& account : status().account_list) names.push_back(account.username);
        return names;
    }
    // What the accounts table should show: the database's accounts but the random bots.
    Strings in_database() {
        return column("SELECT username FROM tbcrealmd.account WHERE username NOT LIKE 'RNDBOT%' ORDER BY username");
    }
    void add_account(int id, const std::string& name) {
        sql("INSERT INTO tbcrealmd.account (id, username, gmlevel, v, s) VALUES (" + std::to_string(id) + ", '" + name +
            "', 0, '0', '0')");
    }

    std::optional<Orchestrator> o_;
};

TEST_F(AccountsAfterRestore, TheTableIsTheDatabaseAfterARestoreAndAWorldReimportOrEmptyWithoutIt) {
    add_account(10, "THOMAS");
    add_account(20, "RNDBOT1");
    add_account(21, "RNDBOT2");
    sql("INSERT INTO tbccharacters.characters (guid, account, name, level) VALUES (900, 20, 'Robot', 5)");
    dispatch_command(*o_, Command{Command::BackupNow{"avant le nouveau compte"}});
    ASSERT_EQ(status().backup_list.size(), 1u) << status().notice.value_or(Notice{}).text;
    const auto archive = status().backup_list[0].path;

    // The player makes an account and the random bots go; the table shows both.
    add_account(30, "NOUVEAU");
    sql("DELETE FROM tbccharacters.characters WHERE guid = 900");
    refresh_accounts(*o_);
    ASSERT_EQ(listed(), in_database());
    ASSERT_EQ(status().random_bot_characters, 0u);

    dispatch_command(*o_, Command{Command::RestoreBackup{archive.string()}});
    ASSERT_EQ(status().message, "Restauration terminée. Vous pouvez redémarrer le serveur.");
    EXPECT_EQ(listed(), in_database());
    EXPECT_EQ(listed(), Strings{"THOMAS"}) << "NOUVEAU is gone";
    EXPECT_EQ(status().random_bot_characters, 1u);

    // A re-import changes no account, but the list is read again all the same.
    add_account(31, "APRES");
    dispatch_command(*o_, Command{Command::ReimportWorld{}});
    ASSERT_EQ(status().message, "Base monde réimportée. Vous pouvez redémarrer le serveur.");
    EXPECT_EQ(listed(), in_database());
    EXPECT_EQ(listed(), (Strings{"APRES", "THOMAS"}));

    // A database that no longer answers leaves no list from before.
    const auto before = status().account_list;
    ASSERT_TRUE(database::stop_mariadb(ctx_, 30s, 300ms));
    root_->replace_program("mariadbd.exe", "exit 1");  // nor can it be started again

    // (A backup that reads well: a restore reads its archive before the database.)
    for (Command command : {Command{Command::RestoreBackup{archive.string()}}, Command{Command::ReimportWorld{}}}) {
        SCOPED_TRACE(command.value.index());
        o_->status.shared().with_lock([&](DirectFields& s) {
            s.account_list = before;
            s.random_bot_characters = 0;
        });
        dispatch_command(*o_, std::move(command));
        EXPECT_EQ(status().phase, Phase::InError);
        EXPECT_EQ(listed(), Strings{});
        EXPECT_EQ(status().random_bot_characters, std::nullopt);
    }
    EXPECT_EQ(test::count_lines_with(test::log_texts(o_->status.shared()), "comptes : connexion SQL root : "), 2u);
}

}  // namespace
}  // namespace qro::orchestrator
