#include "database/mariadb_paths.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::database;
using qro::test::ScratchDir;
using qro::test::write_file;

// The option file's reader takes backslashes inside double quotes as escapes, and
// a " #" outside them as a comment: every path goes quoted, with forward slashes.
TEST(MariadbPaths, OptionFilePathsAreQuotedWithForwardSlashes) {
    const fs::path root = qro::platform::utf8_path("/srv/Jeux #1 \"a\"");
    const std::string text = render_my_ini(root);
    EXPECT_NE(text.find("\ndatadir=\"/srv/Jeux #1 \\\"a\\\"/UserData/Database\"\n"), std::string::npos) << text;
    EXPECT_EQ(quoted_option_value("C:\\a\"b\nc"), "\"C:\\\\a\\\"b\\nc\"");
#ifndef _WIN32
    // Here a backslash is part of a folder's name, not a separator.
    EXPECT_NE(render_my_ini("/srv/Q\\tz").find("\nbasedir=\"/srv/Q\\\\tz/Server/Database/mariadb\"\n"),
              std::string::npos);
#endif
}

#ifdef _WIN32
// MariaDB's programs read their option file and their arguments through the ANSI
// code page, as the servers do (the child's narrow reader plays them): under a
// folder whose name that code page holds, lacks, or holds only by a look-alike,
// they find the data folder, and can write their log and process id, by the names
// written for them.
TEST(MariadbPaths, TheServerFindsItsFilesUnderAnyFolderNameInEveryCodePage) {
    for (const char* name : {"Jeux vidéo", "Игры", "ゲーム"}) {
        SCOPED_TRACE(name);
        ScratchDir dir;
        // The folders first, as write_my_ini makes them: the short name of a folder
        // exists only once the folder does.
        const fs::path root = dir / qro::platform::utf8_path(name) / "Orvane";
        write_file(mariadb_datadir(root) / "mysql" / "db.opt", "schéma");
        fs::create_directories(root / "Logs");
        fs::create_directories(mariadb_bin_dir(root));
        write_file(my_ini_path(root), render_my_ini(root));
        auto server = [&](std::vector<std::string> args) {
            // As mariadbd.exe is given it: --defaults-file={that argument}.
            args.insert(args.begin() + 1, mariadb_path_argument(my_ini_path(root)));
            return qro::test::program_output(QRO_WIN32_CHILD_PATH, args);
        };
        const auto read = server({"narrow-read", "datadir", "/mysql/db.opt"});
        EXPECT_EQ(read.exit_code, 0);
        EXPECT_EQ(read.out, "schéma");
        EXPECT_EQ(server({"narrow-write", "log_error"}).out, "ok");
        EXPECT_EQ(qro::test::read_file(root / "Logs" / "mariadb-error.log"), "1234");
        EXPECT_EQ(server({"narrow-write", "pid-file"}).out, "ok");
        EXPECT_EQ(qro::test::read_file(mariadb_datadir(root) / "mariadb.pid"), "1234");
    }
}
#endif
