// Loading the managed-files manifest and checking the installation against it.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "repair/files_manifest.h"
#include "support/fifo.h"
#include "support/scratch.h"
#include "util/files.h"

namespace fs = std::filesystem;
using namespace qro;
using namespace qro::repair;
using Strings = std::vector<std::string>;

namespace {

// 64 hex characters, the length of a SHA-256 digest in hex; only its form matters to the loader.
const std::string kDigest(64, 'a');

// Wraps entry objects into a full manifest with a "generated" field; the doubled braces are fmt's
// escape for literal braces.
std::string entry(std::string_view body) { return fmt::format(R"({{"generated":"g","files":[{}]}})", body); }

}  // namespace

TEST(FilesManifest, LoadsOnlyWellFormedManifests) {
    struct Case {
        const char* what;
        std::string text;
        bool loads;
    };
    const std::string good = fmt::format(R"({{"path":"a/b.txt","size":3,"sha256":"{}"}})", kDigest);
    // Rules the cases pin: any number of leading byte-order marks, keys in any order with unknown
    // keys ignored, trailing white space allowed; rejected are a missing field, a repeated key, a
    // size that is not a non-negative whole JSON number, missing "generated", a second value, and
    // a path that is not UTF-8 (a lone 0xE9 byte).
    const Case cases[] = {
        {"plain", entry(good), true},
        {"byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + entry(good), true},
        {"extra keys and another order",
         fmt::format(R"({{"files":[{{"sha256":"{}","extra":1,"size":3,"path":"x"}}],"autre":[],"generated":""}})",
                     kDigest),
         true},
        {"trailing white space", entry(good) + "\n \t", true},
        {"empty list", entry(""), true},
        {"entry without sha256", entry(R"({"path":"x","size":3})"), false},
        {"size repeated", entry(fmt::format(R"({{"path":"x","size":3,"size":3,"sha256":"{}"}})", kDigest)), false},
        {"negative size", entry(fmt::format(R"({{"path":"x","size":-3,"sha256":"{}"}})", kDigest)), false},
        {"fractional size", entry(fmt::format(R"({{"path":"x","size":3.5,"sha256":"{}"}})", kDigest)), false},
        {"size as text", entry(fmt::format(R"({{"path":"x","size":"3","sha256":"{}"}})", kDigest)), false},
        {"no generated", fmt::format(R"({{"files":[{}]}})", good), false},
        {"something after the value", entry(good) + " {}", false},
        {"not UTF-8", entry(fmt::format(R"({{"path":"\xE9","size":3,"sha256":"{}"}})", kDigest)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh root for each case, so no manifest written by an earlier case can be loaded by
        // the next one.
        test::ScratchDir root;
        test::write_file(root / "Build" / "files-manifest.json", c.text);
        EXPECT_EQ(load_files_manifest(root.path()).has_value(), c.loads);
    }
    test::ScratchDir root;
    // With no manifest file at all, loading gives no value rather than an empty manifest.
    EXPECT_FALSE(load_files_manifest(root.path()));
    test::write_file(root / "Build" / "files-manifest.json", entry(good));
    // The fields come back as written: generated text, then path, size and digest for each entry.
    EXPECT_EQ(load_files_manifest(root.path()), (FilesManifest{"g", {{"a/b.txt", 3, kDigest}}}));
}

TEST(FilesManifest, ReportsMissingAndAlteredFilesInManifestOrder) {
    test::ScratchDir root;
    test::write_file(root / "Server" / "ok.txt", "abc");
    test::write_file(root / "Server" / u8"Données é.txt", "abc");
    test::write_file(root / "Server" / "longer.txt", "abcd");
    test::write_file(root / "Server" / "upper.txt", "abc");
    test::write_file(root / "Server" / "changed.txt", "abd");
    // A folder where a file is expected must count as altered, not missing.
    fs::create_directories(root / "Server" / "folder.txt");
    // Hashing this one would take minutes: it must be judged by its size alone.
    test::write_file(root / "Server" / "huge.bin", "");
    // 64ull << 30 is 64 GiB, far from the 3 bytes the entry gives, so the size mismatch alone must
    // decide.
    test::resize_file(root / "Server" / "huge.bin", 64ull << 30);
    const std::string abc = *util::hash_file_sha256(root / "Server" / "ok.txt");
    std::string upper = abc;
    // The same digest in uppercase; it is expected to count as altered, so digests are compared
    // exactly, case included.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const FilesManifest manifest{"g",
                                 {{"Server/absent.txt", 3, abc},
                                  {"Server\\ok.txt", 3, abc},
                                  {"Server/longer.txt", 3, abc},
                                  {"Server/upper.txt", 3, upper},
                                  {"Server/changed.txt", 3, abc},
                                  {"Server/folder.txt", 0, abc},
                                  {"Server/huge.bin", 3, abc},
                                  {"Server/Données é.txt", 3, abc},
                                  {"Server/ok.txt", 3, abc}}};
    // Records each progress call as (entries done, total).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    auto result =
        verify_files_manifest(root.path(), manifest, [&](auto done, auto total) { calls.emplace_back(done, total); });
    EXPECT_EQ(result.missing, Strings{"Server/absent.txt"});
    EXPECT_EQ(result.altered, (Strings{"Server/longer.txt", "Server/upper.txt", "Server/changed.txt",
                                       "Server/folder.txt", "Server/huge.bin"}));
    ASSERT_EQ(calls.size(), 9u);
    // One call per entry, missing ones included, counting 1 to 9 out of 9 in order.
    for (std::uint64_t i = 0; i < 9; ++i) EXPECT_EQ(calls[i], std::make_pair(i + 1, std::uint64_t{9}));

    calls.clear();
    EXPECT_EQ(
        verify_files_manifest(root.path(), FilesManifest{"g", {}}, [&](auto d, auto t) { calls.emplace_back(d, t); }),
        FileCheckResult{});
    EXPECT_TRUE(calls.empty());
}

TEST(FilesManifest, AnEmptyProgressCallbackIsAllowed) {
    test::ScratchDir root;
    test::write_file(root / "a.txt", "abc");
    // b.txt does not exist, so it is reported missing and its empty digest is never compared.
    const FilesManifest manifest{"g", {{"a.txt", 3, *util::hash_file_sha256(root / "a.txt")}, {"b.txt", 1, ""}}};
    // An empty std::function as callback must simply not be called.
    EXPECT_EQ(verify_files_manifest(root.path(), manifest, {}), (FileCheckResult{{"b.txt"}, {}}));
}

// Entries that leave the root are reported missing without being looked at; a
// special file is altered and never opened, whatever size the entry gives.
#ifdef _WIN32
// There the special files inside folders are the devices every folder names (NUL,
// CON, …): an empty device must not pass for an empty file (it counts as missing).
TEST(FilesManifest, OnlyRegularFilesInsideTheRootAreRead) {
    test::ScratchDir dir;
    const fs::path root = dir / "root";
    test::write_file(dir / "secret.txt", "abc");
    test::write_file(root / "Build" / "ok.txt", "abc");
    const std::string abc = *util::hash_file_sha256(dir / "secret.txt");
    // Entries for the NUL device give size 0 and the empty-input digest, so an empty device would
    // pass if it were treated as a file.
    const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // The drive name followed by a bare file name (for example "C:secret.txt") is relative to that
    // drive's current folder, so it leaves the root too.
    const std::string drive_relative = dir.path().root_name().string() + "secret.txt";
    const FilesManifest manifest{"g",
                                 {{"../secret.txt", 3, abc},
                                  {"..\\secret.txt", 3, abc},
                                  {"Server/../../secret.txt", 3, abc},
                                  {(dir / "secret.txt").string(), 3, abc},
                                  {drive_relative, 3, abc},
                                  {"\\secret.txt", 3, abc},
                                  {"Server/../Build/ok.txt", 3, abc},
                                  {"Server/NUL", 0, empty},
                                  {"NUL", 0, empty}}};
    const FileCheckResult result = verify_files_manifest(root, manifest, {});
    // Every entry that leaves the root, and both device names, are reported missing in manifest
    // order.
    EXPECT_EQ(result.missing,
              (Strings{"../secret.txt", "..\\secret.txt", "Server/../../secret.txt", (dir / "secret.txt").string(),
                       drive_relative, "\\secret.txt", "Server/NUL", "NUL"}));
    EXPECT_TRUE(result.altered.empty());
}
#else
TEST(FilesManifest, OnlyRegularFilesInsideTheRootAreRead) {
    test::ScratchDir dir;
    const fs::path root = dir / "root";
    test::write_file(dir / "secret.txt", "abc");
    test::write_file(root / "Build" / "ok.txt", "abc");
    // Opening a FIFO for reading blocks until a writer appears, so reading it as a file would hang
    // the check.
    test::make_fifo(root / "Server" / "pipe");
    const std::string abc = *util::hash_file_sha256(dir / "secret.txt");
    const FilesManifest manifest{"g",
                                 {{"../secret.txt", 3, abc},
                                  {"..\\secret.txt", 3, abc},
                                  {"Server/../../secret.txt", 3, abc},
                                  {(dir / "secret.txt").string(), 3, abc},
                                  {"Server/../Build/ok.txt", 3, abc},
                                  {"Server/pipe", 0, abc},
                                  {"Server/pipe", ~std::uint64_t{0}, abc}}};
    FileCheckResult result;
    // The helper is given the pipe's path and fails if the verification does not return.
    EXPECT_TRUE(test::ends_without_blocking(root / "Server" / "pipe",
                                            [&] { result = verify_files_manifest(root, manifest, {}); }));
    EXPECT_EQ(result.missing,
              (Strings{"../secret.txt", "..\\secret.txt", "Server/../../secret.txt", (dir / "secret.txt").string()}));
    // Each of the two pipe entries is reported, so duplicate entries are not merged.
    EXPECT_EQ(result.altered, (Strings{"Server/pipe", "Server/pipe"}));
}

TEST(FilesManifest, AManifestThatIsAPipeIsNotRead) {
    test::ScratchDir root;
    test::make_fifo(root / "Build" / "files-manifest.json");
    // Starts holding a value, so an empty result proves the loader returned nothing rather than
    // never being run.
    std::optional<FilesManifest> loaded{FilesManifest{}};
    EXPECT_TRUE(test::ends_without_blocking(root / "Build" / "files-manifest.json",
                                            [&] { loaded = load_files_manifest(root.path()); }));
    EXPECT_FALSE(loaded);
}
#endif

// Files are hashed on several workers, largest first; the lists and the progress
// still follow the manifest's order.
TEST(FilesManifest, ManyFilesOfGrowingSizesComeBackInManifestOrder) {
    test::ScratchDir root;
    FilesManifest manifest{"g", {}};
    Strings missing, altered;
    for (int i = 0; i < 300; ++i) {
        const std::string name = fmt::format("Data/f{:03}.bin", i);
        // Sizes grow from 1 byte to 299 * 3000 + 1 = 897001 bytes, so largest-first scheduling
        // finishes them out of manifest order.
        const std::string content(static_cast<std::size_t>(i) * 3000 + 1, static_cast<char>('a' + i % 26));
        test::write_file(root / name, content);
        // The digest is recorded before the changes below, so it describes the original content.
        manifest.files.push_back({name, content.size(), *util::hash_file_sha256(root / name)});
        // A changed last byte keeps the size, so these files can only be caught by hashing; with
        // else-if, an index matching both rules, such as 38 (38 % 7 == 3 and 38 % 11 == 5), is
        // only altered.
        if (i % 7 == 3) {
            std::string changed = content;
            changed.back() = '!';
            test::write_file(root / name, changed);
            altered.push_back(name);
        } else if (i % 11 == 5) {
            fs::remove(root / name);
            missing.push_back(name);
        }
    }
    std::vector<std::uint64_t> done;
    // Every call carries the total of 300, and the done counts must come back as 1 to 300 in order
    // even though workers finish in another order.
    auto result = verify_files_manifest(root.path(), manifest, [&](auto d, auto t) {
        EXPECT_EQ(t, 300u);
        done.push_back(d);
    });
    EXPECT_EQ(result.missing, missing);
    EXPECT_EQ(result.altered, altered);
    ASSERT_EQ(done.size(), 300u);
    for (std::size_t i = 0; i < done.size(); ++i) EXPECT_EQ(done[i], i + 1);
}
