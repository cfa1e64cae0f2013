// Backups and restores against a real database server.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "backup/backup.h"
#include "database/connection.h"
#include "database/databases.h"
#include "database/mariadb.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/interruption.h"
#include "support/mariadb_fixture.h"
#include "support/mounts.h"
#include "support/zip_headers.h"
#include "util/time.h"
#include "util/zip_reader.h"
#include "util/zip_writer.h"

namespace fs = std::filesystem;
using namespace qro;
using namespace qro::backup;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

class Backups : public test::MariadbTest {
protected:
    Backups() : test::MariadbTest(test::StartingData::SampleDatabases) {}
    void SetUp() override {
        test::MariadbTest::SetUp();
        if (HasFatalFailure()) return;
        sql("INSERT INTO tbcrealmd.account (id, username) VALUES (5,'Joueur'), (6,'Autre')");
        sql("INSERT INTO tbccharacters.characters (guid, account, name, level) VALUES (1,5,'Élodie',70), (2,6,'Gaël',12)");
        test::write_file(settings_path(), "{\n  \"client_dir\": \"C:/Jeux/WoW\"\n}");
    }
    fs::path settings_path() const { return paths::resolve_settings_path(root_->root()); }
    fs::path dir() const { return backups_dir(root_->root()); }

    BackupInfo make_backup(std::string_view label, Strings* progress = nullptr) {
        auto b = create_backup(root_->root(), ctx_, label, [&](std::string_view t) {
            if (progress) progress->emplace_back(t);
        });
        EXPECT_TRUE(b) << b.error();
        return b.value_or(BackupInfo{});
    }

    // Work folders left behind.
    Strings leftovers() const {
        Strings names;
        for (const auto& e : fs::directory_iterator(dir()))
            if (e.path().filename().string().starts_with(".")) names.push_back(e.path().filename().string());
        return names;
    }

    std::expected<RestoredBackup, std::string> restore(const fs::path& archive, Strings* progress = nullptr) {
        return restore_backup(root_->root(), ctx_, archive, [&](std::string_view t) {
            if (progress) progress->emplace_back(t);
        });
    }

    std::string level_of_first_character() {
        return column("SELECT level FROM tbccharacters.characters WHERE guid=1").at(0);
    }

    BackupInfo safety_backup() {
        for (const auto& b : list_backups(root_->root()))
            if (b.manifest.label == kBeforeRestoreLabel) return b;
        ADD_FAILURE() << "no safety backup";
        return {};
    }

    // The client tool, importing as the real one does, but failing with this
    // script body for the database `tbcrealmd`.
    void fail_realm_import(std::string_view failing) {
        root_->replace_program("mariadb.exe", fmt::format("for a; do last=\"$a\"; done\n"
                                                          "if [ \"$last\" = tbcrealmd ]; then {}; fi\n"
                                                          "f=\"${{1#--defaults-extra-file=}}\"; shift\n"
                                                          "exec /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"",
                                                          failing));
    }

    // A copy of an archive with some entries replaced, added or dropped.
    fs::path rewrite(const fs::path& archive, const std::string& name,
                     const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
        auto reader = util::ZipReader::open(archive);
        EXPECT_TRUE(reader);
        std::vector<std::pair<std::string, std::string>> entries;
        for (std::size_t i = 0; i < reader->entries().size(); ++i)
            entries.emplace_back(reader->entries()[i].name, *reader->read(i));
        for (const auto& [entry, content] : changes) {
            auto it = std::find_if(entries.begin(), entries.end(), [&](auto& e) { return e.first == entry; });
            if (it != entries.end() && !content) entries.erase(it);
            else if (it != entries.end()) it->second = *content;
            else entries.insert(entries.end() - 1, {entry, *content});
        }
        const fs::path out = root_->root() / name;
        auto zip = util::ZipWriter::create(out);
        for (const auto& [entry, content] : entries) {
            EXPECT_TRUE(zip->start_entry(entry, {.large_file = true}));
            EXPECT_TRUE(zip->write(content));
        }
        EXPECT_TRUE(zip->finish());
        return out;
    }
};

// "2024-06-13 08:00:01" as the archives' names stamp it: "20240613-080001".
std::string stamp_of(const std::string& created) {
    if (created.size() < 19) return created;
    return fmt::format("{}{}{}-{}{}{}", created.substr(0, 4), created.substr(5, 2), created.substr(8, 2),
                       created.substr(11, 2), created.substr(14, 2), created.substr(17, 2));
}

}  // namespace

TEST_F(Backups, ArchiveHoldsTheDumpsTheSettingsAndItsManifest) {
    const std::string before = util::format_file_stamp(util::get_local_datetime());
    Strings progress;
    const BackupInfo b = make_backup("Avant le raid", &progress);
    ASSERT_FALSE(b.path.empty());
    EXPECT_EQ(progress, (Strings{"export de tbccharacters", "export de tbcrealmd", "compression"}));
    EXPECT_EQ(b.path.parent_path(), dir());
    EXPECT_TRUE(b.path.filename().string().starts_with("sauvegarde-"));
    EXPECT_GE(b.path.filename().string().substr(11, 15), before);
    EXPECT_EQ(b.size, fs::file_size(b.path));
    EXPECT_EQ(b.manifest.label, "Avant le raid");
    EXPECT_EQ(b.manifest.characters, 2u);
    EXPECT_EQ(b.manifest.accounts, 2u);
    EXPECT_EQ(b.manifest.version, 1u);
    EXPECT_EQ(stamp_of(b.manifest.created), b.path.filename().string().substr(11, 15));

    auto headers = test::read_zip_headers(b.path);
    Strings names;
    for (const auto& h : headers) {
        names.push_back(h.name);
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.method, 8);
        EXPECT_EQ(h.dos_date, 0x0021);
        EXPECT_EQ(h.dos_time, 0);
        EXPECT_EQ(h.external_attributes >> 16, 0100644u);
        EXPECT_TRUE(h.local_zip64_sizes);
    }
    EXPECT_EQ(names, (Strings{"settings.json", "tbccharacters.sql", "tbcrealmd.sql", "backup.json"}));

#ifndef _WIN32  // unzip, the independent reader, is Linux's
    // The manifest entry is the record's text, and the digests are those of the extracted bytes.
    const std::string archive = b.path.string();
    EXPECT_EQ(test::shell_output(fmt::format("unzip -p '{}' backup.json", archive)), write_backup_manifest(b.manifest));
    EXPECT_EQ(b.manifest.files.size(), 3u);
    for (const auto& [name, digest] : b.manifest.files)
        EXPECT_EQ(test::shell_output(fmt::format("unzip -p '{}' '{}' | sha256sum", archive, name)), digest + "  -\n")
            << name;
    EXPECT_EQ(test::shell_output(fmt::format("unzip -p '{}' settings.json", archive)),
              test::read_file(settings_path()));
#endif
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(list_backups(root_->root()), std::vector<BackupInfo>{b});
}

// A read-only settings.json (a copy from a disc, a guide's advice) is copied
// writable: Windows deletes no read-only file, and the work folder holding the
// copy must go, now and at the next backup's clean-up.
TEST_F(Backups, AReadOnlySettingsFileIsCopiedWritable) {
    fs::permissions(settings_path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    std::optional<bool> copy_readonly;
    auto b = create_backup(root_->root(), ctx_, "manuelle", [&](std::string_view step) {
        if (step != "compression") return;
        for (const auto& e : fs::directory_iterator(dir()))
            if (e.path().filename().string().starts_with(".tmp-"))
                copy_readonly = platform::is_readonly(e.path() / "settings.json");
    });
    (void)platform::clear_readonly(settings_path());
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(copy_readonly, false);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(b->manifest.files.count("settings.json"), 1u);
}

TEST_F(Backups, BackupsInTheSameSecondGetTheirOwnArchives) {
    fs::remove(settings_path());
    // Whatever second the backup starts in, its name is already taken.
    const auto now = std::chrono::system_clock::now();
    std::vector<fs::path> taken;
    for (int s = 0; s < 30; ++s) {
        // The local time as the program reads it (the system's, which under wine is not the C library's).
        const std::int64_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
        const auto tm = util::local_datetime_from(t, platform::local_time_bias_minutes(t));
        taken.push_back(dir() / fmt::format("sauvegarde-{:04}{:02}{:02}-{:02}{:02}{:02}.zip", tm.year, tm.month, tm.day,
                                            tm.hour, tm.minute, tm.second));
        test::write_file(taken.back(), "une autre sauvegarde");
    }
    const BackupInfo first = make_backup("manuelle");
    const BackupInfo second = make_backup(std::string(kGameExitLabel));
    EXPECT_TRUE(first.path.filename().string().ends_with("-2.zip")) << first.path;
    EXPECT_NE(first.path, second.path);
    for (const auto& t : taken) EXPECT_EQ(test::read_file(t), "une autre sauvegarde");
    EXPECT_EQ(list_backups(root_->root()).size(), 2u);
    // Without the settings file there is no settings entry.
    EXPECT_EQ(first.manifest.files.size(), 2u);
    EXPECT_EQ(test::read_zip_headers(first.path).front().name, "tbccharacters.sql");
}

TEST_F(Backups, FailedDumpLeavesNoArchiveAndNoWorkFolder) {
    sql("DROP DATABASE tbcrealmd");
    auto r = create_backup(root_->root(), ctx_, "manuelle", [](std::string_view) {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "export de tbcrealmd échoué (code 2)");
    EXPECT_TRUE(fs::is_empty(dir()));
}

// The dump tool writes its file in pieces, late and slowly: the backup follows
// it as it grows and must still hold every byte, in one deflate stream spanning
// many blocks. A tool that fails part-way is reported as a failed dump.
// The list shows the time in the archive's name, however long the dumps took:
// the backup is of the moment it began.
TEST_F(Backups, TheListShowsTheTimeOfTheArchivesName) {
    root_->replace_program("mariadb-dump.exe",
                           "for a; do case \"$a\" in --result-file=*) out=\"${a#--result-file=}\";; esac; done\n"
                           "sleep 0.7; echo 'SELECT 1;' > \"$out\"");
    const BackupInfo b = make_backup("lente");
    ASSERT_FALSE(b.path.empty());
    EXPECT_EQ(stamp_of(b.manifest.created), b.path.filename().string().substr(11, 15));
    ASSERT_EQ(list_backups(root_->root()).size(), 1u);
    EXPECT_EQ(list_backups(root_->root())[0].manifest.created, b.manifest.created);
}

TEST_F(Backups, DumpIsCompressedWhileTheToolIsStillWritingIt) {
    auto slow_dump = [&](int pieces, int exit_code) {
        root_->replace_program("mariadb-dump.exe",
                               fmt::format("for a; do case \"$a\" in --result-file=*) out=\"${{a#--result-file=}}\";; "
                                           "esac; db=\"$a\"; done\n"
                                           "sleep 0.1; : > \"$out\"; i=0\n"
                                           "while [ $i -lt {} ]; do seq $((i*4000)) $((i*4000+3999)) | "
                                           "sed \"s/.*/INSERT INTO t VALUES ('$db',&);/\" >> \"$out\"; "
                                           "sleep 0.02; i=$((i+1)); done\nexit {}",
                                           pieces, exit_code));
    };
    auto expected = [](std::string_view db, int pieces) {
        std::string text;
        for (int n = 0; n < pieces * 4000; ++n) text += fmt::format("INSERT INTO t VALUES ('{}',{});\n", db, n);
        return text;
    };
    slow_dump(30, 0);
    const BackupInfo b = make_backup("manuelle");
    ASSERT_FALSE(b.path.empty());
    auto reader = util::ZipReader::open(b.path);
    ASSERT_TRUE(reader);
    for (std::string db : {"tbccharacters", "tbcrealmd"}) {
        SCOPED_TRACE(db);
        const std::string entry = db + ".sql";
        const std::string text = expected(db, 30);
        EXPECT_GT(text.size(), 3'000'000u);
#ifndef _WIN32  // unzip, the independent reader, is Linux's
        EXPECT_EQ(test::shell_output(fmt::format("unzip -p '{}' '{}'", b.path.string(), entry)), text);
        EXPECT_EQ(test::shell_output(fmt::format("unzip -p '{}' '{}' | sha256sum", b.path.string(), entry)),
                  b.manifest.files.at(entry) + "  -\n");
#endif
    }

    slow_dump(5, 3);
    auto failed = create_backup(root_->root(), ctx_, "manuelle", [](std::string_view) {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "export de tbccharacters échoué (code 3)");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Backups, RestoreBringsBackTheCharactersAfterASafetyBackup) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=1, name='Changé' WHERE guid=1");
    sql("INSERT INTO tbccharacters.characters (guid, account, name) VALUES (3,5,'Nouveau')");
    test::write_file(settings_path(), "{}");

    Strings progress;
    auto restored = restore(b.path, &progress);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(restored->manifest, b.manifest);
    EXPECT_FALSE(restored->settings_error);
    EXPECT_EQ(progress, (Strings{"vérification de l'archive", "sauvegarde de sécurité de l'état actuel",
                                 "export de tbccharacters", "export de tbcrealmd", "compression",
                                 "import de tbccharacters", "import de tbcrealmd"}));
    EXPECT_EQ(column("SELECT CONCAT(guid, ' ', name, ' ', level) FROM tbccharacters.characters ORDER BY guid"),
              (Strings{"1 Élodie 70", "2 Gaël 12"}));
    EXPECT_EQ(test::read_file(settings_path()), "{\n  \"client_dir\": \"C:/Jeux/WoW\"\n}");
    auto list = list_backups(root_->root());
    ASSERT_EQ(list.size(), 2u);
    auto safety =
        std::find_if(list.begin(), list.end(), [](auto& i) { return i.manifest.label == kBeforeRestoreLabel; });
    ASSERT_NE(safety, list.end());
    EXPECT_EQ(safety->manifest.characters, 3u);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Backups, RestoreChecksEveryEntryBeforeChangingAnything) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    const std::string settings_now = "{\"après\": true}";
    test::write_file(settings_path(), settings_now);
    auto unchanged = [&](const std::string& what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(list_backups(root_->root()).size(), 1u) << "no safety backup";
        EXPECT_EQ(column("SELECT level FROM tbccharacters.characters WHERE guid=1"), Strings{"2"});
        EXPECT_EQ(test::read_file(settings_path()), settings_now);
        EXPECT_TRUE(leftovers().empty());
    };

    auto altered = rewrite(b.path, "altered.zip", {{"tbccharacters.sql", "DROP DATABASE tbccharacters;\n"}});
    auto r = restore(altered);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "empreinte incorrecte pour tbccharacters.sql : archive altérée");
    unchanged("altered entry");

    auto without_settings = rewrite(b.path, "sans.zip", {{"settings.json", std::nullopt}});
    r = restore(without_settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "settings.json absent de l'archive");
    unchanged("missing entry");

    // Names from the manifest that are not plain file names, or that Windows
    // cannot give a file of its own, are refused, and nothing is written where
    // they point.
    for (const std::string& name :
         Strings{"../../evil.sql", "..", ".", "", "a/b.sql", "a\\b.sql", "C:evil.sql", std::string("x\0y", 3),
                 "CON.sql", "nul", "fin.", "fin ", "a?b.sql", "a|b.sql", "a\nb.sql"}) {
        BackupManifest m = b.manifest;
        m.files[name] = std::string(64, '0');
        auto hostile = rewrite(b.path, "hostile.zip", {{"backup.json", write_backup_manifest(m)}, {name, "SELECT 1;"}});
        r = restore(hostile);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("nom d'entrée refusé dans l'archive : ")) << r.error();
        unchanged("hostile name");
    }
    EXPECT_FALSE(fs::exists(root_->root() / "UserData" / "evil.sql"));
}

TEST_F(Backups, SettingsThatCannotBePutBackLeaveTheCurrentOnesAndNoPartialCopy) {
    const BackupInfo b = make_backup("manuelle");
    fs::remove(settings_path());
    test::write_file(settings_path() / "occupé", "a folder where the settings file goes");
    auto user_data = [&] { return test::folder_entries(settings_path().parent_path()); };
    const Strings before = user_data();
    auto r = restore(b.path);
    ASSERT_TRUE(r) << "the databases are back; the settings copy failing is not the restore failing";
    EXPECT_EQ(r->settings_error, settings_path().string() + " : C'est un dossier") << "but it is told, and why";
    EXPECT_EQ(test::read_file(settings_path() / "occupé"), "a folder where the settings file goes");
    EXPECT_EQ(user_data(), before) << "no partial copy left beside the settings";
}

TEST_F(Backups, RestoreImportsOnlyTheDumpsItLists) {
    const BackupInfo b = make_backup("manuelle");
    BackupManifest m = b.manifest;
    m.files.erase("tbccharacters.sql");
    m.files.erase("settings.json");
    auto realm_only = rewrite(b.path, "realm.zip", {{"backup.json", write_backup_manifest(m)}});
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    sql("DELETE FROM tbcrealmd.account WHERE id=6");

    Strings progress;
    auto r = restore(realm_only, &progress);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(r->settings_error) << "none to put back";
    EXPECT_EQ(progress.back(), "import de tbcrealmd");
    EXPECT_EQ(column("SELECT level FROM tbccharacters.characters WHERE guid=1"), Strings{"2"});
    EXPECT_EQ(column("SELECT id FROM tbcrealmd.account ORDER BY id"), (Strings{"5", "6"}));
}

// A first installation cut short left its databases marked as half-made; a
// restore puts back whole the ones it imports, which a start then uses as they
// are (it would refuse to make a characters database with characters again).
TEST_F(Backups, ARestoreMakesWholeTheDatabasesItImports) {
    const BackupInfo b = make_backup("manuelle");
    BackupManifest m = b.manifest;
    m.files.erase("tbccharacters.sql");
    auto realm_only = rewrite(b.path, "realm.zip", {{"backup.json", write_backup_manifest(m)}});
    for (const char* db : {"tbcrealmd", "tbccharacters", "tbcmangos"})
        test::write_file(database::import_mark_path(root_->root(), db), db);
    ASSERT_TRUE(restore(realm_only));
    EXPECT_EQ(*database::find_missing_databases(ctx_), (Strings{"tbccharacters", "tbcmangos"}));
    ASSERT_TRUE(restore(b.path));
    EXPECT_EQ(*database::find_missing_databases(ctx_), Strings{"tbcmangos"});
}

#ifndef _WIN32  // a launcher killed part-way runs in a forked child
TEST_F(Backups, ArchiveCutShortNeverCarriesABackupsName) {
    // Incompressible, so that the archive outgrows the space left.
    std::string noise(1 << 20, '\0');
    std::mt19937 random(3);
    for (auto& c : noise) c = static_cast<char>(random());
    test::write_file(settings_path(), noise);
    const int cut = test::run_in_child([&] {
        auto r = create_backup(root_->root(), ctx_, "manuelle", [](std::string_view step) {
            if (step == "compression") test::limit_file_size(256 << 10);  // the disk fills up now
        });
        return r ? 0 : 1;
    });
    EXPECT_EQ(cut, 1);
    EXPECT_TRUE(fs::is_empty(dir()));
}
#endif

// A disk that fills up during a backup or a restore gives one text naming the
// backups folder, whatever step it hits; a restore then changes nothing.
TEST_F(Backups, FullDiskIsToldTheSameWayWhateverStepItHits) {
    const BackupInfo b = make_backup("manuelle");
    const fs::path archive = root_->root() / "a-restaurer.zip";
    fs::rename(b.path, archive);
    std::uint64_t needed = 0;  // what the dumps alone take
    auto reader = util::ZipReader::open(archive);
    ASSERT_TRUE(reader);
    for (const auto& entry : reader->entries()) needed += entry.size;
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");

    test::TmpfsMount volume(dir(), 4u << 20);
    if (volume.error() == std::strerror(EPERM)) GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_EQ(volume.error(), "");
    const std::string full = "disque plein : " + dir().string();
    for (const std::uint64_t left : {std::uint64_t{0}, needed / 4, needed / 2, needed * 3 / 4}) {
        SCOPED_TRACE(left);
        test::fill_volume(dir(), left);
        auto made = create_backup(root_->root(), ctx_, "manuelle", {});
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error(), full);
        auto restored = restore(archive);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error(), full);
        EXPECT_EQ(level_of_first_character(), "2");
        EXPECT_FALSE(check_interrupted_restore(root_->root()));
        fs::remove(dir() / "remplissage.bin");
        EXPECT_TRUE(list_backups(root_->root()).empty());
        EXPECT_TRUE(leftovers().empty());
    }
}

// Work folders and archives of backups and restores cut short go when the same
// kind of work starts again, and are never listed; a restore's folder goes with
// the next backup too, once its process has ended.
TEST_F(Backups, LeftoversOfCutShortWorkGoWhenTheSameWorkStartsAgain) {
    const BackupInfo b = make_backup("manuelle");
    test::write_file(dir() / ".tmp-20250101-000000" / "tbccharacters.sql", "-- coupé");
    const std::string running = ".restore-20250101-000000-" + platform::work_item_tag();
    for (const auto& folder :
         {".restore-20250101-000000-" + test::ended_process_tag(), running, std::string(".restore-20250101-000000")})
        test::write_file(dir() / folder / "tbcrealmd.sql", "-- coupé");
    fs::copy_file(b.path, dir() / (".sauvegarde-20250101-000000.zip.tmp-" + test::ended_process_tag()));
    EXPECT_EQ(list_backups(root_->root()).size(), 1u);

    // Without progress callbacks too.
    auto second = create_backup(root_->root(), ctx_, "manuelle", {});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(leftovers(), Strings{running}) << "a running restore keeps its folder";
    fs::remove_all(dir() / running);
    auto restored = restore_backup(root_->root(), ctx_, b.path, {});
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_TRUE(leftovers().empty());
}

#ifndef _WIN32  // a launcher killed part-way runs in a forked child
// A launcher killed during a restore's import takes that import with it: the
// databases stay as the kill left them, which the unfinished restore's line
// describes, and no import completes unseen afterwards.
TEST_F(Backups, AnImportEndsWithTheLauncherKilledDuringIt) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    const fs::path started = root_->root() / "import-commencé";
    const fs::path go = root_->root() / "import-libéré";
    // The client tool notes its process, then imports once let go.
    root_->replace_program("mariadb.exe", fmt::format("echo $$ > '{}'\n"
                                                      "while [ ! -e '{}' ]; do sleep 0.05; done\n"
                                                      "f=\"${{1#--defaults-extra-file=}}\"; shift\n"
                                                      "exec /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"",
                                                      started.string(), go.string()));
    const pid_t launcher = ::fork();
    if (launcher == 0) ::_exit(restore(b.path) ? 0 : 1);
    ASSERT_GT(launcher, 0);
    const bool importing = test::wait_until([&] { return fs::exists(started) && fs::file_size(started) > 0; }, 60s);
    ::kill(launcher, SIGKILL);
    ::waitpid(launcher, nullptr, 0);
    ASSERT_TRUE(importing);
    const pid_t import = std::stoi(test::read_file(started));

    test::write_file(go, "");
    // Its parent gone, the tool is a zombie at most until someone reaps it.
    EXPECT_TRUE(test::wait_until(
        [&] {
            std::ifstream stat(fmt::format("/proc/{}/stat", import));
            std::string pid, name, state;
            return !(stat >> pid >> name >> state) || state == "Z";
        },
        10s));
    EXPECT_EQ(level_of_first_character(), "2") << "the characters' import ended with the launcher";
    EXPECT_TRUE(check_interrupted_restore(root_->root()));
}
#endif

TEST_F(Backups, RestoreWhoseSafetyBackupFailsImportsNothing) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    test::write_file(settings_path(), "{}");
    const fs::path imported = root_->root() / "imported";
    root_->replace_program("mariadb-dump.exe", "exit 2");
    root_->replace_program("mariadb.exe", fmt::format("touch '{}'; exit 1", imported.string()));
    auto r = restore(b.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "sauvegarde de sécurité impossible, rien n'a été changé : export de tbccharacters échoué (code 2)");
    EXPECT_FALSE(fs::exists(imported));
    EXPECT_EQ(level_of_first_character(), "2");
    EXPECT_EQ(test::read_file(settings_path()), "{}");
    EXPECT_FALSE(check_interrupted_restore(root_->root()));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Backups, ImportFailingPartWayLeavesTheSettingsAndNamesTheSafetyBackup) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    test::write_file(settings_path(), "{}");
    fail_realm_import("cat > /dev/null; exit 1");
    auto r = restore(b.path);
    ASSERT_FALSE(r);
    // What failed, then what each database is left as, and the way back.
    EXPECT_TRUE(r.error().starts_with("import de ")) << r.error();
    EXPECT_TRUE(r.error().ends_with(fmt::format(
        "tbcrealmd.sql échoué (code 1) ; la base tbccharacters est restaurée, la base tbcrealmd peut être incomplète "
        "; la sauvegarde de sécurité {} remet l'état d'avant la restauration",
        safety_backup().path.string())))
        << r.error();
    EXPECT_EQ(level_of_first_character(), "70") << "the characters were imported";
    EXPECT_EQ(test::read_file(settings_path()), "{}");
    auto notice = check_interrupted_restore(root_->root());
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, fmt::format("restauration inachevée de {} : les personnages et les comptes peuvent être "
                                   "incomplets ; la sauvegarde de sécurité {} remet l'état d'avant la restauration",
                                   b.path.string(), safety_backup().path.string()));
}

#ifndef _WIN32  // a launcher killed part-way runs in a forked child
// A restore killed during its imports (a crash, a power loss) is told at the next
// start with the backup that puts back the state from before it; after more of
// them, the backup from before the last one, which holds what was played in
// between, and the one from before the first, however many followed. A restore
// that completes clears it.
TEST_F(Backups, RestoreKilledDuringItsImportsNamesTheBackupThatPutsItBack) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    test::write_file(settings_path(), "{}");
    fail_realm_import("kill -9 $PPID; exit 1");
    EXPECT_EQ(test::run_in_child([&] { return restore(b.path) ? 0 : 1; }), -SIGKILL);
    EXPECT_EQ(level_of_first_character(), "70");
    EXPECT_EQ(test::read_file(settings_path()), "{}");
    const BackupInfo first = safety_backup();
    ASSERT_EQ(first.manifest.characters, 2u);
    EXPECT_EQ(check_interrupted_restore(root_->root()),
              fmt::format("restauration inachevée de {} : les personnages et les comptes peuvent être incomplets ; la "
                          "sauvegarde de sécurité {} remet l'état d'avant la restauration",
                          b.path.string(), first.path.string()));

    // Played on, then cut short again: only its own safety backup holds that play.
    sql("UPDATE tbccharacters.characters SET level=5 WHERE guid=1");
    EXPECT_EQ(test::run_in_child([&] { return restore(b.path) ? 0 : 1; }), -SIGKILL);
    const auto all = list_backups(root_->root());
    ASSERT_EQ(all.size(), 3u);
    const auto second = std::find_if(all.begin(), all.end(), [&](const BackupInfo& i) {
        return i.manifest.label == kBeforeRestoreLabel && i.path != first.path;
    });
    ASSERT_NE(second, all.end());
    const auto named = [&](const fs::path& last) {
        return fmt::format(
            "restauration inachevée de {} : les personnages et les comptes peuvent être incomplets ; la "
            "sauvegarde de sécurité {} remet l'état d'avant la restauration (celui d'avant la première "
            "restauration inachevée : {})",
            b.path.string(), last.string(), first.path.string());
    };
    EXPECT_EQ(check_interrupted_restore(root_->root()), named(second->path));

    // A third one: the first is still the only one holding the play from before them all.
    EXPECT_EQ(test::run_in_child([&] { return restore(b.path) ? 0 : 1; }), -SIGKILL);
    const auto four = list_backups(root_->root());
    ASSERT_EQ(four.size(), 4u);
    const auto third = std::find_if(four.begin(), four.end(), [&](const BackupInfo& i) {
        return i.manifest.label == kBeforeRestoreLabel && i.path != first.path && i.path != second->path;
    });
    ASSERT_NE(third, four.end());
    EXPECT_EQ(check_interrupted_restore(root_->root()), named(third->path));

    root_->replace_program(
        "mariadb.exe", "f=\"${1#--defaults-extra-file=}\"; shift; exec /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"");
    auto back = restore_backup(root_->root(), ctx_, second->path, {});
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(level_of_first_character(), "5") << "the play between the two";
    EXPECT_FALSE(check_interrupted_restore(root_->root()));
    EXPECT_TRUE(leftovers().empty()) << "the killed restores' folders are gone";
    EXPECT_TRUE(fs::is_empty(database::client_options_dir(root_->root()))) << "and their option files";
}
#endif

// Another program keeps a table of the databases to restore locked, even by a
// lock that a dump goes through (its import would then wait half-way, every
// reader of the table waiting behind it): refused at once, naming the table,
// with nothing changed, not even a safety backup made.
TEST_F(Backups, ARestoreBesideALockedTableIsRefusedAtOnceChangingNothing) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    const struct Case {
        Strings held;
        const char* table;
    } cases[] = {
        {{"LOCK TABLES tbcrealmd.account READ"}, "tbcrealmd.account"},
        {{"LOCK TABLES tbccharacters.characters WRITE"}, "tbccharacters.characters"},
        // A session that read the table in a transaction still open (HeidiSQL without autocommit).
        {{"START TRANSACTION", "SELECT COUNT(*) FROM tbcrealmd.realmcharacters"}, "tbcrealmd.realmcharacters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        std::optional<database::Connection> holder;
        if (auto conn = database::connect_root(ctx_)) holder = std::move(*conn);
        ASSERT_TRUE(holder);
        for (const auto& statement : c.held) ASSERT_TRUE(holder->query(statement)) << statement;
        const auto asked = std::chrono::steady_clock::now();
        // An import that waited behind the lock would be stopped here.
        const shared::ToolWait bounded{[&] { return std::chrono::steady_clock::now() - asked > test::scaled(30s); },
                                       100ms};
        auto r = restore_backup(root_->root(), ctx_, b.path, {}, bounded);
        const auto took = std::chrono::steady_clock::now() - asked;
        holder.reset();  // the checks below read the tables
        std::printf("restore beside %s: refused after %.2f s\n", c.held.back().c_str(),
                    std::chrono::duration<double>(took).count());
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), fmt::format("la table {} est verrouillée par un autre programme (une session SQL : "
                                         "HeidiSQL, l'explorateur ou un autre outil) : rien n'a été changé ; fermez "
                                         "cette session ou levez son verrou, puis recommencez",
                                         c.table));
        EXPECT_LT(took, test::scaled(5s));
        EXPECT_EQ(level_of_first_character(), "2");
        EXPECT_EQ(list_backups(root_->root()).size(), 1u) << "no safety backup";
        EXPECT_FALSE(check_interrupted_restore(root_->root()));
        EXPECT_TRUE(leftovers().empty());
    }
    auto r = restore(b.path);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(level_of_first_character(), "70");
}

#ifndef _WIN32  // the lock is taken by a client the test's script leaves running
// A lock taken once the restore has looked (here as the realm's import starts):
// the launcher's watch ends the import at its limit, the statement it waited
// in goes too (it would drop the table once the lock is lifted), and the
// restore says what each database is left as and which backup puts them back.
TEST_F(Backups, AnImportMeetingALockEndsAtTheWatchsLimitAndSaysWhatItLeft) {
    const BackupInfo b = make_backup("manuelle");
    sql("UPDATE tbccharacters.characters SET level=2 WHERE guid=1");
    ctx_.dump_lock_wait = 1s;
    ctx_.dump_lock_poll = 100ms;
    const fs::path holder = root_->root() / "verrou.pid";
    root_->replace_program(
        "mariadb.exe",
        fmt::format(
            "for a; do last=\"$a\"; done\n"
            "f=\"${{1#--defaults-extra-file=}}\"; shift\n"
            "if [ \"$last\" = tbcrealmd ]; then\n"
            "  c=\"/usr/bin/mariadb --defaults-file=$f --host=127.0.0.1 --port=3317 --protocol=tcp\"\n"
            "  $c -e 'LOCK TABLES tbcrealmd.account READ; SELECT SLEEP(20)' > /dev/null &\n"
            "  echo $! > '{}'\n"
            "  until $c -N -e \"SELECT COUNT(*) FROM "
            "information_schema.processlist WHERE INFO LIKE 'SELECT SLEEP%'\" | grep -q 1 || [ $((n+=1)) -gt 400 ]; "
            "do sleep 0.05; done\n"
            "fi\n"
            "exec /usr/bin/mariadb --defaults-file=\"$f\" \"$@\"",
            holder.string()));
    const auto asked = std::chrono::steady_clock::now();
    auto r = restore(b.path);
    std::printf("restore whose import meets a lock: ended after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    ASSERT_FALSE(r) << "the import went through once the lock was lifted";
    const BackupInfo safety = safety_backup();
    EXPECT_EQ(r.error(),
              fmt::format("import de tbcrealmd arrêté : la table tbcrealmd.account est verrouillée par un autre "
                          "programme (une session SQL : HeidiSQL, l'explorateur ou un autre outil) depuis plus de 1 s "
                          "; fermez cette session ou levez son verrou, puis recommencez ; la base tbccharacters est "
                          "restaurée, la base tbcrealmd peut être incomplète ; la sauvegarde de sécurité {} remet "
                          "l'état d'avant la restauration",
                          safety.path.string()));
    EXPECT_EQ(level_of_first_character(), "70");
    const auto noted = check_interrupted_restore(root_->root());
    ASSERT_TRUE(noted);
    EXPECT_NE(noted->find(safety.path.string()), std::string::npos) << *noted;

    // The lock lifted, nothing of the import runs any more.
    ::kill(std::stoi(test::read_file(holder)), SIGKILL);
    EXPECT_TRUE(test::wait_until([&] {
        return column(
                   "SELECT COUNT(*) FROM information_schema.processlist WHERE "
                   "INFO LIKE 'SELECT SLEEP%'") == Strings{"0"};
    }));
    EXPECT_TRUE(
        test::holds_for([&] { return column("SHOW TABLES FROM tbcrealmd LIKE 'account'") == Strings{"account"}; }, 1s));
}
#endif
