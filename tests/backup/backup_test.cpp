// The "backup.json" text and the backup list, on archives made by the tests.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "backup/backup.h"
#ifndef _WIN32
#include "support/mounts.h"
#endif
#include "support/scratch.h"
#include "util/sha256.h"
#include "util/zip_writer.h"

namespace fs = std::filesystem;
using namespace qro;
using namespace qro::backup;

namespace {

// Gives a manifest with version 1, 3 characters, 2 accounts and two dump entries whose digests are
// 64 repeated letters, so callers vary only the creation time and the label.
BackupManifest sample_manifest(std::string created, std::string label) {
    return BackupManifest{1,
                          std::move(created),
                          std::move(label),
                          3,
                          2,
                          {{"tbccharacters.sql", std::string(64, 'c')}, {"tbcrealmd.sql", std::string(64, 'r')}}};
}

// An archive holding the given entries, in order.
void write_archive(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    // Creates the parent folder first, so archives can be written into a backups folder that
    // nothing has made yet.
    fs::create_directories(file.parent_path());
    auto zip = util::ZipWriter::create(file);
    // ASSERT_* in a void helper returns only from this helper; the calling test goes on, with the
    // archive left incomplete.
    ASSERT_TRUE(zip) << zip.error();
    for (const auto& [name, content] : entries) {
        ASSERT_TRUE(zip->start_entry(name, {.large_file = true}));
        ASSERT_TRUE(zip->write(content));
    }
    // The archive is complete only once finish succeeds; every entry above must already be
    // written.
    ASSERT_TRUE(zip->finish());
}

}  // namespace

// Pins the writer's exact text: two-space indentation, members in a fixed order, files in key
// order (settings.json, added after the sample, comes first), and quotes and backslashes in the
// label escaped while accented letters are kept as they are.
TEST(BackupManifestText, WrittenPrettyAndReadBack) {
    BackupManifest m = sample_manifest("2025-03-07 09:05:01", "Avant l'été \"raid\" C:\\x");
    m.files["settings.json"] = std::string(64, 's');
    const std::string expected =
        "{\n"
        "  \"version\": 1,\n"
        "  \"created\": \"2025-03-07 09:05:01\",\n"
        "  \"label\": \"Avant l'été \\\"raid\\\" C:\\\\x\",\n"
        "  \"characters\": 3,\n"
        "  \"accounts\": 2,\n"
        "  \"files\": {\n"
        "    \"settings.json\": \"" +
        std::string(64, 's') +
        "\",\n"
        "    \"tbccharacters.sql\": \"" +
        std::string(64, 'c') +
        "\",\n"
        "    \"tbcrealmd.sql\": \"" +
        std::string(64, 'r') +
        "\"\n"
        "  }\n"
        "}";
    EXPECT_EQ(write_backup_manifest(m), expected);
    // Round trip: parsing the pinned text must give back a manifest equal to the one written.
    EXPECT_EQ(parse_backup_manifest(expected), m);
}

TEST(BackupManifestText, ReaderAcceptsAnyOrderExtraMembersAndTheArrayForm) {
    // 4294967295 is the largest 32-bit unsigned value, so version must hold it in full.
    const BackupManifest m{4294967295u, "2025-01-01 00:00:00", "x", 1, 2, {{"a", "b"}}};
    // Members come in a scrambled order, and an unknown member ("autre") holding an array must be
    // skipped rather than refused.
    EXPECT_EQ(parse_backup_manifest(R"({"files":{"a":"b"},"autre":[1],"accounts":2,"characters":1,)"
                                    R"("label":"x","created":"2025-01-01 00:00:00","version":4294967295})"),
              m);
    // The array form takes the six values in the order the manifest declares them.
    EXPECT_EQ(parse_backup_manifest(R"([4294967295,"2025-01-01 00:00:00","x",1,2,{"a":"b"}])"), m);

    // Each refused text comes with a piece its error must contain, so a case cannot pass by
    // failing for some other reason.
    struct Refused {
        const char* text;
        const char* error_holds;
    };
    // In order: accounts missing; a bare string and a five-element array, both named by the type;
    // a version one above the 32-bit maximum and a negative count, each named by its value;
    // version given twice; a digest that is not a string.
    for (auto c :
         {Refused{R"({"version":1,"created":"","label":"","characters":0,"files":{}})", "accounts"},
          Refused{R"("texte")", "struct BackupManifest"}, Refused{R"([1,"","",0,0])", "struct BackupManifest"},
          Refused{R"({"version":4294967296,"created":"","label":"","characters":0,"accounts":0,"files":{}})",
                  "4294967296"},
          Refused{R"({"version":1,"created":"","label":"","characters":-1,"accounts":0,"files":{}})", "-1"},
          Refused{R"({"version":1,"version":1,"created":"","label":"","characters":0,"accounts":0,"files":{}})",
                  "version"},
          Refused{R"({"version":1,"created":"","label":"","characters":0,"accounts":0,"files":{"a":1}})", "string"}}) {
        auto r = parse_backup_manifest(c.text);
        // ASSERT stops the test at the first text that is accepted, before error() is called on a
        // result that holds no error.
        ASSERT_FALSE(r) << c.text;
        EXPECT_NE(r.error().find(c.error_holds), std::string::npos) << r.error();
    }
}

// list_backups must sort by the created time in each manifest, not by file name: b.zip is written
// first, and a.zip holds the oldest time.
TEST(BackupList, NewestFirstWithUnreadableArchivesLeftOut) {
    test::ScratchDir root;
    const fs::path dir = backups_dir(root.path());
    // Before any archive exists the backups folder is absent, and listing gives an empty list
    // rather than a failure.
    EXPECT_TRUE(list_backups(root.path()).empty()) << "no folder yet";

    auto manifest_entry = [](const BackupManifest& m) {
        return std::pair{std::string("backup.json"), write_backup_manifest(m)};
    };
    // Creation times rise one minute per manifest, so the expected order is e, d, c, b, a whatever
    // the names or the writing order.
    const auto old_auto = sample_manifest("2025-03-07 09:00:00", std::string(kGameExitLabel));
    const auto manual = sample_manifest("2025-03-07 09:01:00", "manuelle");
    const auto new_auto = sample_manifest("2025-03-07 09:02:00", std::string(kGameExitLabel));
    const auto safety = sample_manifest("2025-03-07 09:03:00", std::string(kBeforeRestoreLabel));
    // keep_automatic_backups must keep only the two manifests labelled kGameExitLabel, so this
    // near miss and the kBeforeRestoreLabel safety backup are dropped.
    const auto near_miss = sample_manifest("2025-03-07 09:04:00", "Automatique à la fermeture du jeu");
    // The dump comes before backup.json here, so the manifest must be found even when it is not
    // the first entry.
    write_archive(dir / "b.zip", {{"tbcrealmd.sql", "x"}, manifest_entry(manual)});
    write_archive(dir / "a.zip", {manifest_entry(old_auto)});
    write_archive(dir / "c.zip", {manifest_entry(new_auto)});
    write_archive(dir / "d.zip", {manifest_entry(safety)});
    write_archive(dir / "e.zip", {manifest_entry(near_miss)});
    // Left out: upper-case extension, a folder, no manifest, a manifest without a
    // member, a manifest too large to be one, something that is not an archive, a
    // name that no text names exactly (commands name a backup by its text).
    write_archive(dir / "f.ZIP", {manifest_entry(manual)});
    // Wine has no file names with an unpaired surrogate.
    if (!test::under_wine()) write_archive(dir / test::name_without_text("k", ".zip"), {manifest_entry(manual)});
    // A folder with the .zip extension must be skipped, not read.
    fs::create_directories(dir / "x.zip");
    write_archive(dir / "g.zip", {{"tbcrealmd.sql", "x"}});
    // The accounts member is missing; its later creation time would put h.zip first if it were
    // listed.
    write_archive(
        dir / "h.zip",
        {{"backup.json", R"({"version":1,"created":"2030-01-01 00:00:00","label":"","characters":0,"files":{}})"}});
    // 2u << 20 is 2,097,152 spaces. That is valid leading whitespace, so this valid manifest can
    // only be left out by a size limit on backup.json.
    write_archive(dir / "i.zip", {{"backup.json", std::string(2u << 20, ' ') + write_backup_manifest(manual)}});
    test::write_file(dir / "j.zip", "pas une archive");
    // A file named only by the extension, and empty, is also left out.
    test::write_file(dir / ".zip", "");

    auto list = list_backups(root.path());
    std::vector<std::string> names;
    for (const auto& b : list) names.push_back(b.path.filename().string());
    // Only the five readable archives, newest first; none of f, g, h, i, j, k, x.zip or .zip
    // appears.
    EXPECT_EQ(names, (std::vector<std::string>{"e.zip", "d.zip", "c.zip", "b.zip", "a.zip"}));
    // Stops here before list[3] is indexed on a shorter list.
    ASSERT_EQ(list.size(), 5u);
    // list[3] is b.zip: its manifest is read back equal to the one written, and its size is the
    // archive's size on disk.
    EXPECT_EQ(list[3].manifest, manual);
    EXPECT_EQ(list[3].size, fs::file_size(dir / "b.zip"));

    // The filter keeps the newest-first order of the list it is given.
    auto automatic = keep_automatic_backups(list);
    ASSERT_EQ(automatic.size(), 2u);
    EXPECT_EQ(automatic[0].path.filename(), "c.zip");
    EXPECT_EQ(automatic[1].path.filename(), "a.zip");
}

// With equal created times, the sort must keep the directory order. The standard leaves that order
// unspecified, so the expected list is read from fs::directory_iterator itself.
TEST(BackupList, SameCreationTimeKeepsTheListingOrder) {
    test::ScratchDir root;
    const fs::path dir = backups_dir(root.path());
    // Each label is the file name, so the four manifests differ only by label.
    for (const char* name : {"p.zip", "q.zip", "r.zip", "s.zip"})
        write_archive(dir / name,
                      {{"backup.json", write_backup_manifest(sample_manifest("2025-03-07 09:00:00", name))}});
    std::vector<std::string> listed, expected;
    for (const auto& e : fs::directory_iterator(dir)) expected.push_back(e.path().filename().string());
    for (const auto& b : list_backups(root.path())) listed.push_back(b.path.filename().string());
    EXPECT_EQ(listed, expected);
}

TEST(BackupRead, FailuresNameWhatIsWrong) {
    test::ScratchDir root;
    const fs::path absent = root / "absent.zip";
    // A missing archive is reported with its full path.
    EXPECT_EQ(read_backup_manifest(absent).error(), "archive introuvable ou invalide : " + absent.string());
    write_archive(root / "sans.zip", {{"autre", "x"}});
    // An archive that opens but has no backup.json gets its own message.
    EXPECT_EQ(read_backup_manifest(root / "sans.zip").error(), "backup.json absent de l'archive");
    // A lone high byte inside the JSON string is not valid UTF-8, and the read must fail.
    write_archive(root / "latin1.zip", {{"backup.json", "\"\xE9\""}});
    EXPECT_FALSE(read_backup_manifest(root / "latin1.zip"));

    // A restore of a path that does not exist touches nothing.
    auto r = restore_backup(root.path(), {}, absent, [](std::string_view) {});
    // Restoring a missing archive fails with the read error, before the backups folder is even
    // created.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "archive introuvable ou invalide : " + absent.string());
    EXPECT_FALSE(fs::exists(backups_dir(root.path())));
}

#ifndef _WIN32  // a small tmpfs stands for the full disk
// A disk that runs out during the extraction of a large dump is told as full,
// although the incomplete dump, once removed, gives its room back; one that can
// make no more files says so. (Without a database the safety backup fails at
// once; the extraction's failure is the one told.)
TEST(BackupRestore, FullDiskDuringTheExtractionIsToldAsSuch) {
    // entries is the file-entry limit of the small volume (nullopt limits only space), and said is
    // the message prefix, which is followed by the backups folder path.
    struct Case {
        const char* what;
        std::optional<std::uint64_t> entries;
        std::string said;
    };
    const Case cases[] = {
        {"space", std::nullopt, "disque plein : "},
        {"entries", 64, "disque plein (plus aucune entrée de fichier libre) : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own scratch root and its own mount.
        test::ScratchDir root;
        // A 3 MiB dump: once 2 MiB of the 4 MiB volume is filled, it cannot fit, so the extraction
        // runs out partway.
        const std::string dump(3u << 20, '-');
        util::Sha256 digest;
        digest.update(dump);
        BackupManifest manifest = sample_manifest("2025-03-07 09:05:01", "manuelle");
        // The files map holds only this dump, with its real digest, so the archive passes its
        // checks and fails only on the disk.
        manifest.files = {{"tbccharacters.sql", digest.finish_hex()}};
        // The archive sits at the root, outside the volume, which covers only the backups folder.
        write_archive(root / "a.zip", {{"tbccharacters.sql", dump}, {"backup.json", write_backup_manifest(manifest)}});
        const fs::path dir = backups_dir(root.path());
        test::TmpfsMount volume(dir, 4u << 20, c.entries);
        // Mounting needs privileges; without them the case is skipped rather than failed.
        if (volume.error() == std::strerror(EPERM)) GTEST_SKIP() << "mounting is not permitted here";
        ASSERT_EQ(volume.error(), "");
        // In the entries case the volume still has room, but no file can be created.
        if (c.entries) test::use_up_file_entries(dir);
        else test::fill_volume(dir, 2u << 20);

        auto r = restore_backup(root.path(), {root.path(), {}}, root / "a.zip", {});
        ASSERT_FALSE(r);
        // The message is the case's prefix followed by the backups folder path.
        EXPECT_EQ(r.error(), c.said + dir.string());
    }
}
#endif
