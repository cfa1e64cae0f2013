// Creating, importing, checking and dumping the four databases on a real server.

#include <gtest/gtest.h>

#include <csignal>

#include <fmt/format.h>

#include "credentials/credentials.h"
#include "database/accounts.h"
#include "database/databases.h"
#include "paths/paths.h"
#include "platform/utf8.h"
#include "support/interruption.h"
#include "support/mariadb_fixture.h"

namespace fs = std::filesystem;
using namespace qro;
using namespace qro::database;
using Strings = std::vector<std::string>;

using Databases = test::MariadbTest;

// Installs the databases named, in any order, with the world's extra scripts, and checks that the
// application user can reach each of them.
TEST_F(Databases, InstallCreatesTheFourDatabasesForTheApplicationUser) {
    const fs::path custom = root_->root() / "Server" / "Database" / "custom";
    test::write_file(custom / "b.sql", "CREATE TABLE extra_b (id INT);\n");
    test::write_file(custom / "A.sql", "CREATE TABLE extra_a (id INT);\n");
    test::write_file(custom / "readme.txt", "pas du SQL");
    // Of the four files in custom only A.sql and b.sql run; the .txt file and the upper-case .SQL
    // extension do not.
    test::write_file(custom / "c.SQL", "CREATE TABLE extra_c (id INT);\n");
    // The application password from the file, with characters that need escaping in SQL.
    auto creds = credentials::load_or_create_credentials(paths::resolve_credentials_path(root_->root()));
    ASSERT_TRUE(creds) << creds.error();
    // A single quote, double quotes and a backslash, so the password must be escaped when the user
    // is created.
    creds->password = "it's \"x\\";
    ctx_.credentials = *creds;

    Strings progress;
    // "autre" is not a server database; it is skipped with no progress and no error.
    auto r = install_databases(ctx_, {"tbclogs", "tbcmangos", "tbccharacters", "tbcrealmd", "autre"},
                               [&](std::string_view text) { progress.emplace_back(text); });
    ASSERT_TRUE(r) << r.error();
    // The order is fixed whatever the list's order: tbcrealmd, tbccharacters, tbcmangos with its
    // extra scripts right after it, then tbclogs.
    EXPECT_EQ(progress, (Strings{"base tbcrealmd", "base tbccharacters", "base tbcmangos", "complément A.sql",
                                 "complément b.sql", "base tbclogs"}));
    EXPECT_EQ(column("SHOW TABLES FROM tbcmangos LIKE 'extra%'"), (Strings{"extra_a", "extra_b"}));
    // The new realm database has no accounts and one realm.
    EXPECT_EQ(column("SELECT username FROM tbcrealmd.account"), Strings{});
    EXPECT_EQ(column("SELECT name FROM tbcrealmd.realmlist"), Strings{"MaNGOS"});

    // Opening with the application credentials shows the escaped password was set as written.
    auto app = Connection::open(build_connection_opts(ctx_, false, "tbccharacters"));
    ASSERT_TRUE(app) << app.error();
    // Counting each database's version table checks the application user's access to each
    // database.
    for (const auto& db : kServerDatabases) {
        auto count = app->query_count(fmt::format("SELECT COUNT(*) FROM {}.{}", db.name, db.version_table));
        EXPECT_TRUE(count) << db.name << ": " << count.error().text;
    }
    // The application user exists for both local host names.
    EXPECT_EQ(column("SELECT host FROM mysql.user WHERE user='mangos' ORDER BY host"),
              (Strings{"127.0.0.1", "localhost"}));

    auto missing = find_missing_databases(ctx_);
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(*missing, Strings{});
    // Dropping a database makes it missing; dropping only its version table does not.
    sql("DROP DATABASE tbclogs");
    sql("DROP TABLE tbcmangos.db_version");
    missing = find_missing_databases(ctx_);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, Strings{"tbclogs"});
    auto incomplete = find_incomplete_databases(ctx_);
    ASSERT_TRUE(incomplete) << incomplete.error();
    // A database without its version table is incomplete, and so is a missing one; they are listed
    // in installation order.
    EXPECT_EQ(*incomplete, (Strings{"tbcmangos", "tbclogs"}));

    // An empty list still keeps the application password in step with the file.
    ctx_.credentials.password = "nouveau";
    progress.clear();
    // The password change applies with no database to import and no progress message.
    ASSERT_TRUE(install_databases(ctx_, {}, [&](std::string_view text) { progress.emplace_back(text); }));
    EXPECT_TRUE(progress.empty());
    EXPECT_TRUE(Connection::open(build_connection_opts(ctx_, false)));
}

// With a character in tbccharacters the install refuses before touching anything: no progress, no
// application user, no other database.
TEST_F(Databases, CharactersDatabaseWithCharactersIsNeverRecreated) {
    sql("CREATE DATABASE tbccharacters");
    sql("CREATE TABLE tbccharacters.characters (guid INT PRIMARY KEY, name VARCHAR(12))");
    sql("INSERT INTO tbccharacters.characters VALUES (1, 'Élodie')");
    bool called = false;
    auto r = install_databases(ctx_, {"tbccharacters", "tbcrealmd"}, [&](std::string_view) { called = true; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "la base characters contient des personnages : recréation refusée (restaurer une sauvegarde à la place)");
    EXPECT_FALSE(called);
    EXPECT_EQ(column("SELECT name FROM tbccharacters.characters"), Strings{"Élodie"});
    EXPECT_EQ(column("SELECT user FROM mysql.user WHERE user='mangos'"), Strings{});
    // None of the other three databases was created either.
    EXPECT_EQ(*find_missing_databases(ctx_), (Strings{"tbcrealmd", "tbcmangos", "tbclogs"}));
}

// A recreation goes ahead only if the character count succeeds; a missing characters table is the
// one failure that counts as empty.
TEST_F(Databases, CharactersGuardStopsOnAnyCountFailureButAMissingTable) {
    sql("CREATE DATABASE tbccharacters");
    sql("CREATE TABLE tbccharacters.characters (guid INT PRIMARY KEY)");
    sql("INSERT INTO tbccharacters.characters VALUES (7)");
    // Makes the locked count fail after one second with MariaDB's lock wait error.
    sql("SET GLOBAL lock_wait_timeout=1");
    // Another session holds the table: the count times out and says nothing about its rows.
    auto holder = connect_root(ctx_);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(holder->execute("LOCK TABLES tbccharacters.characters WRITE"));
    auto r = install_databases(ctx_, {"tbccharacters"}, [](std::string_view) {});
    ASSERT_FALSE(r);
    // The server's own message is passed through.
    EXPECT_NE(r.error().find("Lock wait timeout"), std::string::npos) << r.error();
    ASSERT_TRUE(holder->execute("UNLOCK TABLES"));
    EXPECT_EQ(column("SELECT guid FROM tbccharacters.characters"), Strings{"7"});

    // A database without the table is recreated.
    sql("DROP TABLE tbccharacters.characters");
    r = install_databases(ctx_, {"tbccharacters"}, [](std::string_view) {});
    ASSERT_TRUE(r) << r.error();
    // The recreated database has its version table, with no rows.
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbccharacters.character_db_version"), Strings{"0"});
}

// A dump taken with the root password imports back with the same rows, accents and column names.
TEST_F(Databases, DumpReimportsWithTheSameRowsAndAccents) {
    install_sample_databases();
    // A root password the tools can only get right from a properly quoted option file.
    const std::string password = "r\"o\\o't #1";
    // In the SQL literal the backslash is doubled and the quote written twice, so the server
    // stores the same text as the password.
    sql("ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY 'r\"o\\\\o''t #1', "
        "'root'@'localhost' IDENTIFIED BY 'r\"o\\\\o''t #1'");
    ctx_.credentials.rootPassword = password;
    // Reconnects with the new root password before adding rows.
    auto conn = connect_root(ctx_);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(
        conn->execute("INSERT INTO tbccharacters.characters (guid, account, name, level) VALUES "
                      "(1, 5, 'Élodie', 70), (2, 5, 'Gaël', 12)"));
    ASSERT_TRUE(conn->execute("INSERT INTO tbccharacters.item_instance VALUES (10, 1, 25, '1 2 3')"));

    const fs::path dump = root_->root() / "tbccharacters.sql";
    auto r = dump_database(ctx_, "tbccharacters", dump);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(conn->execute("DROP DATABASE tbccharacters"));
    ASSERT_TRUE(conn->execute("CREATE DATABASE tbccharacters"));
    // The dump goes back into an empty database of the same name.
    r = import_sql_file(ctx_, "tbccharacters", dump);
    ASSERT_TRUE(r) << r.error();

    auto rows = conn->query("SELECT guid, name, level FROM tbccharacters.characters ORDER BY guid");
    ASSERT_TRUE(rows);
    using Row = std::vector<std::optional<std::string>>;
    EXPECT_EQ(rows->rows, (std::vector<Row>{{"1", "Élodie", "70"}, {"2", "Gaël", "12"}}));
    EXPECT_EQ(rows->columns, (Strings{"guid", "name", "level"}));
    // The reimported database holds two characters, counted through the function.
    EXPECT_EQ(*count_characters(ctx_), 2u);

    // A statement the server refuses makes the tool fail.
    test::write_file(root_->root() / "bad.sql", "INSERT INTO nulle_part VALUES (1);\n");
    r = import_sql_file(ctx_, "tbccharacters", root_->root() / "bad.sql");
    ASSERT_FALSE(r);
    // The message gives the tool's exit code.
    EXPECT_EQ(r.error(), fmt::format("import de {} échoué (code 1)", (root_->root() / "bad.sql").string()));
    r = dump_database(ctx_, "absente", root_->root() / "absente.sql");
    ASSERT_FALSE(r);
    // A dump of an unknown database fails with exit code 2.
    EXPECT_EQ(r.error(), "export de absente échoué (code 2)");
}

// Nothing after the first failure is imported: neither the databases that follow
// nor the world's later extra scripts. No progress callback is needed either.
TEST_F(Databases, InstallStopsAtTheFirstFailure) {
    // The folder of the dumps; the characters dump is saved so it can be restored before each
    // case.
    const fs::path sql_dir = paths::resolve_sql_dump_dir(root_->root());
    const fs::path custom = root_->root() / "Server" / "Database" / "custom";
    const std::string good_characters = test::read_file(sql_dir / "tbccharacters.sql");
    struct Case {
        const char* broken;  // relative to the installation root
        Strings names;
        Strings progress;
        Strings missing_after;  // never created, or cut short (whatever tables it holds)
    };
    // In the first case tbcrealmd goes in and tbccharacters fails, so tbcmangos and tbclogs are
    // never created. In the second only tbclogs and tbcmangos are asked for, and the failure of
    // A.sql stops both b.sql and tbclogs.
    const Case cases[] = {
        {"Server/Database/sql/tbccharacters.sql",
         {"tbclogs", "tbcmangos", "tbccharacters", "tbcrealmd"},
         {"base tbcrealmd", "base tbccharacters"},
         {"tbccharacters", "tbcmangos", "tbclogs"}},
        // The world's own dump went through (its version table is there): still not whole.
        {"Server/Database/custom/A.sql",
         {"tbclogs", "tbcmangos"},
         {"base tbcmangos", "complément A.sql"},
         {"tbcrealmd", "tbccharacters", "tbcmangos", "tbclogs"}},
    };
    test::write_file(custom / "b.sql", "CREATE TABLE extra_b (id INT);\n");
    test::write_file(custom / "A.sql", "CREATE TABLE extra_a (id INT);\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        // Each case starts with no database and good scripts, since the previous case broke a
        // different file.
        for (const auto& db : kServerDatabases) sql(fmt::format("DROP DATABASE IF EXISTS {}", db.name));
        test::write_file(sql_dir / "tbccharacters.sql", good_characters);
        test::write_file(custom / "A.sql", "CREATE TABLE extra_a (id INT);\n");
        test::write_file(root_->root() / c.broken, "CECI N'EST PAS DU SQL;\n");
        Strings progress;
        auto r = install_databases(ctx_, c.names, [&](std::string_view text) { progress.emplace_back(text); });
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("import de {} échoué (code 1)",
                                         platform::path_text((root_->root() / c.broken).make_preferred())));
        EXPECT_EQ(progress, c.progress);
        EXPECT_EQ(*find_missing_databases(ctx_), c.missing_after);
    }
    // extra_a was never made because A.sql was broken.
    EXPECT_EQ(column("SHOW TABLES FROM tbcmangos LIKE 'extra%'"), Strings{}) << "b.sql comes after A.sql";
    EXPECT_EQ(column("SELECT COUNT(*) FROM tbcmangos.db_version"), Strings{"1"}) << "by its tables it looks whole";
    // All four are incomplete: tbcrealmd and tbccharacters are absent after the last case,
    // tbcmangos was cut short and tbclogs was never made.
    EXPECT_EQ(*find_incomplete_databases(ctx_), (Strings{"tbcrealmd", "tbccharacters", "tbcmangos", "tbclogs"}));
    test::write_file(custom / "A.sql", "CREATE TABLE extra_a (id INT);\n");
    // An empty callback is accepted; with A.sql restored, one install of tbcmangos runs both
    // extras.
    ASSERT_TRUE(install_databases(ctx_, {"tbcmangos"}, {}));
    EXPECT_EQ(column("SHOW TABLES FROM tbcmangos LIKE 'extra%'"), (Strings{"extra_a", "extra_b"}));
    EXPECT_EQ(*find_missing_databases(ctx_), (Strings{"tbcrealmd", "tbccharacters", "tbclogs"}));
    // Once the import of tbcmangos has ended well, no import mark is left for it.
    EXPECT_FALSE(fs::exists(import_mark_path(root_->root(), "tbcmangos")));
}

#ifndef _WIN32  // a launcher killed part-way runs in a forked child
// A launcher killed while an import runs (a crash, a power cut) leaves the
// database with part of its tables: the next look takes it for missing and
// incomplete until an import of it ends well.
TEST_F(Databases, AnImportKilledPartWayLeavesItsDatabaseMissing) {
    // Starts from the four sample databases, all whole.
    install_sample_databases();
    const fs::path dumps = paths::resolve_sql_dump_dir(root_->root());
    // The first half of the world's dump goes in, then the launcher is killed.
    root_->replace_program(
        "mariadb.exe", fmt::format("f=\"${{1#--defaults-extra-file=}}\"; shift\n"
                                   "case \"$*\" in *tbcmangos) head -c {} | /usr/bin/mariadb --defaults-file=\"$f\" "
                                   "\"$@\"; kill -9 $PPID; sleep 5; exit 1;; esac\n"
                                   "exec /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"",
                                   fs::file_size(dumps / "tbcmangos.sql") / 2));
    // The wrapper passes the file after --defaults-extra-file= as --defaults-file to the real
    // client. For the tbcmangos import it feeds only half the dump's bytes, then kills its parent,
    // the child running the install. The expected -SIGKILL is the child's death by that signal.
    EXPECT_EQ(test::run_in_child([&] {
                  // tbclogs is never reached: the process dies during tbcmangos.
                  return install_databases(ctx_, {"tbcmangos", "tbclogs"}, {}) ? 0 : 1;
              }),
              -SIGKILL);
    // Its version table came first: by that alone it would look whole.
    EXPECT_EQ(column("SHOW TABLES FROM tbcmangos"), Strings{"db_version"});
    // The database exists with a table, yet it counts as missing until an import of it ends well.
    EXPECT_EQ(*find_missing_databases(ctx_), Strings{"tbcmangos"});
    EXPECT_EQ(*find_incomplete_databases(ctx_), Strings{"tbcmangos"});

    root_->replace_program(
        "mariadb.exe", "f=\"${1#--defaults-extra-file=}\"; shift; exec /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"");
    // With the plain wrapper back, a second install of tbcmangos completes and both lists are
    // empty again.
    ASSERT_TRUE(install_databases(ctx_, {"tbcmangos"}, {}));
    EXPECT_EQ(*find_missing_databases(ctx_), Strings{});
    EXPECT_EQ(*find_incomplete_databases(ctx_), Strings{});
}
#endif
