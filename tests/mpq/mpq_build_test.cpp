/*
 * Tests the MPQ archive builder in two layers: build_mpq_from_folder, which chooses a base folder
 * and archive names from a source tree, and the MpqWriter that add_mpq_file fills and
 * write_mpq_archive writes out. check_mpq_archive then reports what a written archive holds. Where
 * StormLib is available, StormArchive reads each archive back as an independent reader. le32 and
 * zlib's uncompress parse the header, tables and sectors by hand, so byte-level checks also run
 * without StormLib. The later tests cover refusals and failures: empty sources, unnamed files,
 * capacity, unremovable targets, unreadable inputs and interrupted builds, each expected to leave
 * the previous target as it was.
 */
#include "mpq/mpq_build.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#ifdef _WIN32
#include <windows.h>
#endif

#ifndef QRO_WITHOUT_STORMLIB
#include <StormLib.h>
#endif
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "mpq/mpq_writer.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "support/fifo.h"
#include "support/interruption.h"
#include "support/scratch.h"
#include "util/files.h"

namespace fs = std::filesystem;
using namespace qro::mpq;
using qro::test::folder_entries;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;

// Without StormLib (the MinGW build) the archives of fixed inputs are checked
// against the bytes StormLib reads back on Linux: see KnownBytes below.

namespace {

#ifndef QRO_WITHOUT_STORMLIB
// StormLib as an independent reader of what was built.
class StormArchive {
public:
    // A failed open sets handle_ back to null, so ok() turns false and the destructor closes
    // nothing; every other member assumes ok() was checked first.
    explicit StormArchive(const fs::path& path) {
        if (!SFileOpenArchive(path.c_str(), 0, MPQ_OPEN_READ_ONLY, &handle_)) handle_ = nullptr;
    }
    ~StormArchive() {
        if (handle_) SFileCloseArchive(handle_);
    }
    bool ok() const { return handle_ != nullptr; }
    HANDLE handle() const { return handle_; }

    // Lists every name with the "*" mask, which StormLib matches through "(listfile)". The result
    // is sorted so that tests can compare it with a sorted expectation whatever the hash-table
    // order; an archive where nothing is found gives an empty vector.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        SFILE_FIND_DATA found{};
        HANDLE search = SFileFindFirstFile(handle_, "*", &found, nullptr);
        if (!search) return out;
        // do/while because SFileFindFirstFile has already filled found with the first match.
        do out.push_back(found.cFileName);
        while (SFileFindNextFile(search, &found));
        SFileFindClose(search);
        std::sort(out.begin(), out.end());
        return out;
    }

    // Returns nullopt when the name cannot be opened or the read comes up short, so a missing file
    // never compares equal to an empty one. A zero-size file skips SFileReadFile through the
    // content.empty() short-circuit, and read stays 0, which matches.
    std::optional<std::string> read(const std::string& name) const {
        HANDLE file = nullptr;
        if (!SFileOpenFileEx(handle_, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) return std::nullopt;
        std::string content(SFileGetFileSize(file, nullptr), '\0');
        DWORD read = 0;
        bool ok =
            content.empty() || SFileReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
        SFileCloseFile(file);
        if (!ok || read != content.size()) return std::nullopt;
        return content;
    }

    // T must have the size the info class expects: DWORD for flags and sizes, ULONGLONG for the
    // byte offset. If the file cannot be opened, the value-initialised T (zero) is returned and no
    // error is raised.
    template <typename T>
    T file_info(const std::string& name, SFileInfoClass what) const {
        HANDLE file = nullptr;
        T value{};
        if (SFileOpenFileEx(handle_, name.c_str(), SFILE_OPEN_FROM_MPQ, &file)) {
            SFileGetFileInfo(file, what, &value, sizeof value, nullptr);
            SFileCloseFile(file);
        }
        return value;
    }

private:
    HANDLE handle_ = nullptr;
};

// Every archive written here carries "(listfile)" and StormLib lists it like any other file, so
// expectations add it and sort again to match names().
std::vector<std::string> with_listfile(std::vector<std::string> names) {
    names.push_back("(listfile)");
    std::sort(names.begin(), names.end());
    return names;
}
#endif

// Reads a little-endian 32-bit value starting at byte `at`, most significant byte first. For
// example, the bytes 20 00 00 00 give 32. The bytes at at..at+3 must exist.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Deterministic text made of lines numbered 0 to 96 that repeat, cut to exactly `size` bytes. It
// compresses well, so its sectors are stored compressed.
std::string compressible(std::size_t size) {
    std::string s;
    for (int i = 0; s.size() < size; ++i) s += fmt::format("ligne {} du fichier\n", i % 97);
    s.resize(size);
    return s;
}

// The fixed seed makes every call with the same size return the same bytes, which the
// interrupted-build test relies on when it compares with a second call. The bytes are
// incompressible, so their sectors end up stored raw.
std::string random_bytes(std::size_t size) {
    std::mt19937 gen(42);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

}  // namespace

#ifndef QRO_WITHOUT_STORMLIB
// Each case writes files whose content is their own relative path, then checks the archive names,
// with backslashes, that the folder rules give. A lone folder whose only neighbours are dot
// entries becomes the base. A readme beside that folder keeps the folder in the names. A single
// nested chain is descended one level only: A/B/x.txt gives B\x.txt. The last case shows which
// entries are left out and which are kept, for example .DS_Store and licence.txt inside Sub.
TEST(MpqBuild, ChoosesTheBaseFolderAndTheNames) {
    struct Case {
        const char* what;
        std::vector<std::string> files;  // relative to the source, created with their path as content
        std::vector<std::string> names;
    } cases[] = {
        {"lone folder beside hidden entries",
         {"MyPatch/Interface/Icons/a.blp", ".git/config", ".hidden"},
         {"Interface\\Icons\\a.blp"}},
        {"folder beside a readme",
         {"MyPatch/Interface/Icons/a.blp", "README.md"},
         {"MyPatch\\Interface\\Icons\\a.blp"}},
        {"one file", {"only.txt"}, {"only.txt"}},
        {"descends once", {"A/B/x.txt"}, {"B\\x.txt"}},
        {"skipped names and hidden folders",
         {"P/a.txt", "P/README.txt", "P/Readme.md", "P/readme", "P/LICENSE", "P/License.txt", "P/.gitignore",
          "P/.gitkeep", "P/(listfile)", "P/(attributes)", "P/desktop.ini", "P/Thumbs.db", "P/.patchignore",
          "P/.cache/b.txt", "P/Sub/.DS_Store", "P/Sub/(x", "P/Sub/licence.txt"},
         {"a.txt", "Sub\\(x", "Sub\\.DS_Store", "Sub\\licence.txt"}},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        for (const auto& f : c.files) write_file(dir / "src" / f, f);
        auto built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr);
        ASSERT_TRUE(built) << c.what << ": " << built.error();
        EXPECT_EQ(*built, c.names.size()) << c.what;
        StormArchive mpq(dir / "out.MPQ");
        ASSERT_TRUE(mpq.ok()) << c.what;
        std::vector<std::string> sorted = c.names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(mpq.names(), with_listfile(sorted)) << c.what;
    }
}
#endif

#ifndef QRO_WITHOUT_STORMLIB
// The sizes are chosen to hit sector edges: 3*4096+100 fills four sectors, 4096 fills exactly one,
// "" has none, and the random file's sectors do not shrink. The accented path checks that UTF-8
// names survive unchanged.
TEST(MpqBuild, ArchiveOpensWithTheSameFilesAndContents) {
    ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Interface/Icons/grand.blp", compressible(3 * 4096 + 100)},  // several sectors
        {"Interface/Icons/bruit.blp", random_bytes(5000)},            // sectors stored raw
        {"vide.txt", ""},
        {"exact.txt", compressible(4096)},
        {"Été/accentué.lua", "print('é')"},
    };
    for (const auto& [name, content] : files) write_file(dir / "src" / name, content);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // The progress callback is expected once per file, as (1,n) up to (n,n), in order.
    auto built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", [&](std::uint64_t done, std::uint64_t total) {
        calls.emplace_back(done, total);
    });
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, files.size());
    ASSERT_EQ(calls.size(), files.size());
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i], std::make_pair<std::uint64_t>(i + 1, files.size()));

    StormArchive mpq(dir / "out.MPQ");
    ASSERT_TRUE(mpq.ok());
    std::vector<std::string> names;
    for (const auto& [name, content] : files) {
        std::string archive_name = name;
        std::replace(archive_name.begin(), archive_name.end(), '/', '\\');
        names.push_back(archive_name);
        EXPECT_EQ(mpq.read(archive_name), content) << name;
        // Names are found whatever their case, as the client looks them up.
        std::string upper = archive_name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(mpq.read(upper), content) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(mpq.names(), with_listfile(names));

    // The summary counts "(listfile)" and reports the whole file size as bytes.
    auto summary = check_mpq_archive(dir / "out.MPQ");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->files, files.size() + 1);  // StormLib lists "(listfile)" too
    EXPECT_EQ(summary->bytes, fs::file_size(dir / "out.MPQ"));
}
#endif

// Writes through MpqWriter directly and then parses the raw archive. Only the header part runs
// without StormLib; with it, the sector layout of Big.txt and of "(listfile)" is decoded by hand.
// Big.txt is 2*4096+10 bytes, so its last sector is only 10 bytes long.
TEST(MpqBuild, HeaderTablesAndSectorsAreThoseTheClientReads) {
    ScratchDir dir;
    const std::string big = compressible(2 * 4096 + 10);
    // Nine files and the listfile: twenty slots round up to a hash table of 32.
    std::vector<std::string> names = {"Big.txt"};
    write_file(dir / "src/P/Big.txt", big);
    for (int i = 0; i < 8; ++i) {
        names.push_back(fmt::format("Interface\\AddOns\\Module\\fichier-{}.txt", i));
        write_file(dir / "src/P/Interface/AddOns/Module" / fmt::format("fichier-{}.txt", i), compressible(100 + i));
    }
    MpqWriter writer;
    for (const auto& n : names) {
        std::string rel = n;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        add_mpq_file(writer, dir / "src/P" / rel, n);
    }
    ASSERT_TRUE(write_mpq_archive(writer, dir / "out.MPQ"));
    const std::string bytes = read_file(dir / "out.MPQ");

    // Header fields at byte offsets: 0 magic, 4 header size, 8 archive size, 12 version in the low
    // half and sector-size shift in the high half (512 << 3 = 4096), 16 hash-table offset, 24 hash
    // entries, 28 block entries.
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 4), "MPQ\x1A");
    EXPECT_EQ(le32(bytes, 4), 32u);                // header size
    EXPECT_EQ(le32(bytes, 8), bytes.size());       // archive size
    EXPECT_EQ(le32(bytes, 12) & 0xFFFF, 0u);       // format version 1
    EXPECT_EQ(le32(bytes, 12) >> 16, 3u);          // 4096-byte sectors
    EXPECT_EQ(le32(bytes, 24), 32u);               // hash-table entries
    EXPECT_EQ(le32(bytes, 28), names.size() + 1);  // block-table entries

#ifndef QRO_WITHOUT_STORMLIB
    StormArchive mpq(dir / "out.MPQ");
    ASSERT_TRUE(mpq.ok());
    DWORD hash_size = 0;
    SFileGetFileInfo(mpq.handle(), SFileMpqHashTableSize, &hash_size, sizeof hash_size, nullptr);
    EXPECT_EQ(hash_size, 32u);
    EXPECT_FALSE(SFileHasFile(mpq.handle(), "(attributes)"));

    // The expected listing holds the names in the order they were added, with CRLF endings, and
    // ends with its own name. Its stored size must be smaller than its plain size, which shows the
    // listing is compressed too.
    std::string expected_list;
    for (const auto& n : names) expected_list += n + "\r\n";
    expected_list += "(listfile)\r\n";
    EXPECT_EQ(mpq.read("(listfile)"), expected_list);
    EXPECT_LT(mpq.file_info<DWORD>("(listfile)", SFileInfoCompressedSize), expected_list.size());

    // For each file, flags must be exactly "exists" and "compressed". Offset is where its data
    // starts in the archive. That data opens with a table of sector offsets whose first entry
    // equals the table's own length: Big.txt, 8202 bytes, has 3 sectors, so the table is 16 bytes
    // and its first entry is 16.
    for (const std::string name : {"Big.txt", "(listfile)"}) {
        auto flags = mpq.file_info<DWORD>(name, SFileInfoFlags);
        EXPECT_EQ(flags, MPQ_FILE_EXISTS | MPQ_FILE_COMPRESS) << name;  // no encryption, no CRC, sectored
        auto offset = mpq.file_info<ULONGLONG>(name, SFileInfoByteOffset);
        auto size = mpq.file_info<DWORD>(name, SFileInfoFileSize);
        const std::string content = name == "Big.txt" ? big : expected_list;
        ASSERT_EQ(size, content.size());
        const std::size_t sectors = (size + 4095) / 4096;
        ASSERT_EQ(le32(bytes, offset), 4 * (sectors + 1)) << name;  // plain sector offset table
        std::string unpacked;
        for (std::size_t s = 0; s < sectors; ++s) {
            const std::uint32_t from = le32(bytes, offset + 4 * s);
            const std::uint32_t to = le32(bytes, offset + 4 * (s + 1));
            // Every sector holds 4096 bytes except the last; for Big.txt the last one is 8202 -
            // 8192 = 10 bytes.
            const std::size_t sector_size = std::min<std::size_t>(4096, size - 4096 * s);
            if (to - from == sector_size) {         // stored as is: compression did not make it smaller
                EXPECT_EQ(s, sectors - 1) << name;  // only the short tail here
                unpacked.append(bytes, offset + from, sector_size);
                continue;
            }
            // The first byte of a compressed sector is the compression mark, 0x02 for zlib. The
            // zlib stream is the to - from - 1 bytes after that mark and must inflate into at most
            // one sector.
            ASSERT_EQ(static_cast<unsigned char>(bytes[offset + from]), 0x02) << name << " sector " << s;
            std::string out(4096, '\0');
            uLongf out_size = out.size();
            ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size,
                                 reinterpret_cast<const Bytef*>(bytes.data() + offset + from + 1), to - from - 1),
                      Z_OK);
            unpacked.append(out.data(), out_size);
        }
        EXPECT_EQ(unpacked, content) << name;
    }
#endif
}

// The table is the smallest power of two of at least twice the entries, and never below 16. Worked
// through: 8 entries give 16, 9 give 32 (18 rounds up), 17 give 64 (34 rounds up), and 65001 give
// 131072 (130002 rounds up).
TEST(MpqWriter, HashTableSizeRule) {
    const std::pair<std::size_t, std::uint32_t> cases[] = {
        {1, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 64}, {65001, 131072},
    };
    for (const auto& [entries, size] : cases) EXPECT_EQ(mpq_hash_table_size(entries), size) << entries;
}

#ifndef QRO_WITHOUT_STORMLIB
// Names match without regard to letter case or slash direction. Only one entry remains: it keeps
// the first spelling, "Dir\File.txt", and holds the second file's content.
TEST(MpqWriter, ALaterFileOfTheSameNameReplacesTheEarlier) {
    ScratchDir dir;
    write_file(dir / "a", "premier");
    write_file(dir / "b", "second");
    MpqWriter writer;
    add_mpq_file(writer, dir / "a", "Dir/File.txt");
    add_mpq_file(writer, dir / "b", "DIR\\file.TXT");
    ASSERT_TRUE(write_mpq_archive(writer, dir / "out.MPQ"));
    StormArchive mpq(dir / "out.MPQ");
    EXPECT_EQ(mpq.names(), with_listfile({"Dir\\File.txt"}));
    EXPECT_EQ(mpq.read("Dir\\File.txt"), "second");
}
#endif

// Sectors are compressed on several workers and written in order: the archive's
// bytes do not depend on their number, and files longer than the sectors in
// flight (whose offset table is written after their sectors) read back whole.
TEST(MpqWriter, SameBytesWhateverTheWorkers) {
    // "un-run.txt" is 16 sectors, and the 3 MB text runs far beyond the sectors in flight, so the
    // offset table of that text is written after its sectors.
    ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Grand\\texte.txt", compressible(3'000'000 + 17)},
        {"Grand\\bruit.wav", random_bytes(700'000)},
        {"vide.txt", ""},
        {"un-run.txt", compressible(16 * 4096)},  // exactly one job's run
        {"petit.lua", "print('é')"},
    };
    MpqWriter writer;
    for (std::size_t i = 0; i < files.size(); ++i) {
        write_file(dir / fmt::format("f{}", i), files[i].second);
        add_mpq_file(writer, dir / fmt::format("f{}", i), files[i].first);
    }
    std::string first;
    for (unsigned workers : {1u, 3u, 8u}) {
        SCOPED_TRACE(workers);
        // The same writer is reused with only the worker count changed. first is taken from the
        // one-worker run, and every later run must match it byte for byte.
        writer.workers = workers;
        const fs::path out = dir / fmt::format("out-{}.MPQ", workers);
        auto written = write_mpq_archive(writer, out);
        ASSERT_TRUE(written) << written.error();
        const std::string bytes = read_file(out);
        if (first.empty()) first = bytes;
        // EXPECT_TRUE on == avoids printing megabytes of bytes when the archives differ.
        EXPECT_TRUE(bytes == first) << "the archive differs from the one built by one worker";
#ifndef QRO_WITHOUT_STORMLIB
        StormArchive mpq(out);
        ASSERT_TRUE(mpq.ok());
        for (const auto& [name, content] : files) EXPECT_TRUE(mpq.read(name) == content) << name;
#endif
    }
    // The bound allows the text at half its size plus the 700 000 incompressible bytes and some
    // slack; an archive that stored the text raw would exceed it.
    EXPECT_LT(first.size(), 3'000'000u / 2 + 800'000u) << "the text is compressed";
}

// Fixed inputs give known archives: those StormLib reads back here, and those a
// build without StormLib (the Windows one under wine) must write byte for byte.
// The bytes are zlib 1.2.13's at level 6.
TEST(MpqWriter, KnownBytesForAFixedInput) {
    // The later "REMPLACé.TXT" replaces "Remplacé.txt" because only the ASCII letters differ in
    // case. The listed name keeps the first spelling, and "premier" can no longer be read.
    ScratchDir dir;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"Interface\\Icons\\grand.blp", compressible(3 * 4096 + 100)},  // several sectors
        {"Interface\\Icons\\bruit.blp", random_bytes(5000)},            // sectors stored raw
        {"vide.txt", ""},
        {"exact.txt", compressible(16 * 4096)},
        {"Remplacé.txt", "premier"},
        {"\xC3\x89t\xC3\xA9\\accentu\xC3\xA9.lua", "print('\xC3\xA9')"},
        {"REMPLACé.TXT", "second"},  // replaces the earlier one, letter case aside
    };
    MpqWriter writer;
    for (std::size_t i = 0; i < files.size(); ++i) {
        write_file(dir / fmt::format("f{}", i), files[i].second);
        add_mpq_file(writer, dir / fmt::format("f{}", i), files[i].first);
    }
    ASSERT_TRUE(write_mpq_archive(writer, dir / "out.MPQ"));
    // The hash is compared only when the zlib version macro equals the one these hashes were taken
    // with; another zlib may compress to other bytes.
    if (ZLIB_VERNUM == 0x12d0) {
        EXPECT_EQ(qro::util::hash_file_sha256(dir / "out.MPQ").value_or(""),
                  "9bad6d78be81633229838f710197c658d4b3b8470190eb741cb76c973122ea0f");
    }
#ifndef QRO_WITHOUT_STORMLIB
    StormArchive mpq(dir / "out.MPQ");
    ASSERT_TRUE(mpq.ok());
    // Sorted by bytes, "Été" comes last because its first byte, 0xC3, is above every ASCII letter,
    // and "(listfile)" comes first.
    EXPECT_EQ(mpq.names(), with_listfile({"Interface\\Icons\\bruit.blp", "Interface\\Icons\\grand.blp", "Remplacé.txt",
                                          "exact.txt", "vide.txt", "Été\\accentué.lua"}));
    for (const auto& [name, content] : files) {
        // Reading the replaced entry's name returns "second", so only the "premier" row is
        // skipped.
        if (content != "premier") {
            EXPECT_TRUE(mpq.read(name) == content) << name;
        }
    }
#endif
}

// The folder's base, its skipped and hidden entries and an accented name, from a
// tree whose one archived file leaves the walk order no say.
TEST(MpqBuild, KnownBytesFromAFolder) {
    ScratchDir dir;
    // src holds MonPatch and the hidden file .cache, so MonPatch becomes the base. README.txt and
    // the .cache folder inside it are left out, leaving one file.
    write_file(dir / "src" / u8"MonPatch/Interface/Été/accentué.lua", "print('\xC3\xA9')");
    write_file(dir / "src/MonPatch/README.txt", "lisez-moi");
    write_file(dir / "src/MonPatch/.cache/x.txt", "x");
    write_file(dir / "src/.cache", "x");
    auto built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, 1u);
    if (ZLIB_VERNUM == 0x12d0) {
        EXPECT_EQ(qro::util::hash_file_sha256(dir / "out.MPQ").value_or(""),
                  "bc97c054c65ebb65741394c6d6d515414f70a4ed6ab293de7594106b01758f55");
    }
#ifndef QRO_WITHOUT_STORMLIB
    StormArchive mpq(dir / "out.MPQ");
    EXPECT_EQ(mpq.names(), with_listfile({"Interface\\Été\\accentué.lua"}));
    EXPECT_EQ(mpq.read("Interface\\Été\\accentué.lua"), "print('é')");
#endif
}

// Each source has nothing left to archive after the skip rules. The build must fail with "dossier
// vide" and create no output file.
TEST(MpqBuild, EmptyOrSkippedOnlyFails) {
    const std::vector<std::vector<std::string>> sources = {
        {},
        {"README", "LICENSE", "desktop.ini", "thumbs.db", "(listfile)"},
        {".svn/entries"},
    };
    for (const auto& files : sources) {
        ScratchDir dir;
        fs::create_directories(dir / "src");
        for (const auto& f : files) write_file(dir / "src" / f, "x");
        auto built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), "dossier vide");
        EXPECT_FALSE(fs::exists(dir / "out.MPQ"));
    }
    ScratchDir dir;
    auto missing = build_mpq_from_folder(dir / "absent", dir / "out.MPQ", nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (dir / "absent").string() + " : Fichier ou dossier introuvable");
    // A name that no text names exactly (an unpaired surrogate on Windows) shows with U+FFFD.
    missing = build_mpq_from_folder(dir / qro::test::name_without_text("caf", ""), dir / "out.MPQ", nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (dir / "caf").string() + "\uFFFD : Fichier ou dossier introuvable");
}

// A name in the archive is the file's own: one that no text names exactly is
// refused, never written with U+FFFD in its place.
TEST(MpqBuild, ANameWithoutTextIsRefused) {
    // An earlier out.MPQ is put in place so the test can check that a refused build leaves it as
    // it was.
    ScratchDir dir;
    const fs::path odd = qro::test::name_without_text("caf", ".txt");
    write_file(dir / "src/P/a.txt", "a");
    write_file(dir / "out.MPQ", "ancienne archive");
    // The only place allowed to lack such names is wine; anywhere else, failing to create one
    // fails the test.
    if (!qro::test::write_file_named(dir / "src/P/Sub" / odd, "x")) {
        ASSERT_TRUE(qro::test::under_wine());
        GTEST_SKIP() << "wine has no file names with an unpaired surrogate";
    }
    // Left out anyway: they need no name.
    ASSERT_TRUE(qro::test::write_file_named(dir / "src/P" / qro::test::name_without_text("readme", ""), "x"));
    ASSERT_TRUE(qro::test::write_file_named(dir / "src/P" / qro::test::name_without_text(".cache", "") / "b.txt", "x"));
    auto built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "Sub\\caf\uFFFD.txt : nom de fichier illisible (caractère invalide)");
    EXPECT_EQ(read_file(dir / "out.MPQ"), "ancienne archive");

    // With the unnamed file gone, the same tree builds, which shows the refusal came from that
    // name alone.
    fs::remove(dir / "src/P/Sub" / odd);
    ASSERT_TRUE(build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr));
}

TEST(MpqBuild, CapacityIsCheckedBeforeTheTargetIsTouched) {
    if (qro::test::kSanitizerBuild) GTEST_SKIP() << "65 000 files: the plain suite's";
#ifdef _WIN32
    // Each name is looked up without case through the whole folder there.
    if (qro::test::under_wine()) GTEST_SKIP() << "65 000 files in one folder take minutes to make under wine";
#endif
    ScratchDir dir;
    fs::create_directories(dir / "src/P");
    // 65000 empty files plus the listfile give 65001 entries, which still build. The last progress
    // call must report all 65000.
    for (int i = 0; i < 65000; ++i) write_file(dir / "src/P" / std::to_string(i), "");
    write_file(dir / "out.MPQ", "ancienne archive");

    std::uint64_t last = 0;
    auto built =
        build_mpq_from_folder(dir / "src", dir / "out.MPQ", [&](std::uint64_t done, std::uint64_t) { last = done; });
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, 65000u);
    EXPECT_EQ(last, 65000u);
    auto summary = check_mpq_archive(dir / "out.MPQ");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->files, 65001u);

    // Three more files give 65003, which is refused. Zero progress calls and an unchanged target
    // show the count is checked before any file is read or the target is touched.
    for (const char* more : {"one", "two", "three"}) write_file(dir / "src/P" / more, "");
    const std::string before = read_file(dir / "out.MPQ");
    int calls = 0;
    built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", [&](std::uint64_t, std::uint64_t) { ++calls; });
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "65003 fichiers : au-delà de la capacité d'une archive MPQ V1 (65 536)");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(read_file(dir / "out.MPQ"), before);
}

// Building over an existing file replaces it with a real archive whose content StormLib reads
// back.
TEST(MpqBuild, TargetIsReplacedOrLeftAlone) {
    ScratchDir dir;
    write_file(dir / "src/a.txt", "nouveau");
    write_file(dir / "Data/patch-3.MPQ", "ancienne archive");
    ASSERT_TRUE(build_mpq_from_folder(dir / "src", dir / "Data/patch-3.MPQ", nullptr));
    const std::string built = read_file(dir / "Data/patch-3.MPQ");
    EXPECT_TRUE(built.starts_with("MPQ\x1A"));
#ifndef QRO_WITHOUT_STORMLIB
    EXPECT_EQ(StormArchive(dir / "Data/patch-3.MPQ").read("a.txt"), "nouveau");
#endif

    // A target that cannot be removed stops the build and stays.
    write_file(dir / "Data/patch-4.MPQ/keep", "x");
    auto blocked = build_mpq_from_folder(dir / "src", dir / "Data/patch-4.MPQ", nullptr);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), (dir / "Data/patch-4.MPQ").string() + " : C'est un dossier");
    EXPECT_EQ(read_file(dir / "Data/patch-4.MPQ/keep"), "x");

    // A file that cannot be read when the archive is written: the previous archive
    // stays whole, and no leftovers.
#ifdef _WIN32
    // Held open by another program that shares nothing.
    write_file(dir / "src/lost.txt", "x");
    // Share mode 0 holds the file open so that the build cannot read it.
    HANDLE held = ::CreateFileW((dir / "src/lost.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto failed = build_mpq_from_folder(dir / "src", dir / "Data/patch-3.MPQ", nullptr);
    ::CloseHandle(held);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("construction MPQ : " + (dir / "src" / "lost.txt").string() + " : "))
        << failed.error();
#else
    // A dangling symlink is a file the walk finds but cannot open.
    fs::create_symlink(dir / "nowhere", dir / "src/lost.txt");
    auto failed = build_mpq_from_folder(dir / "src", dir / "Data/patch-3.MPQ", nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "construction MPQ : " + (dir / "src/lost.txt").string() + " : Fichier ou dossier introuvable");
#endif
    // Data must hold only the two targets, with no temporary file left behind, and patch-3.MPQ
    // must still be the archive built first.
    EXPECT_EQ(folder_entries(dir / "Data"), (std::vector<std::string>{"patch-3.MPQ", "patch-4.MPQ"}));
    EXPECT_EQ(read_file(dir / "Data/patch-3.MPQ"), built);
}

// A full disk part-way through a build keeps the previous archive; what a killed
// build left goes at the next one.
TEST(MpqBuild, InterruptedBuildKeepsThePreviousArchive) {
    ScratchDir dir;
    write_file(dir / "src/a.txt", "première");
    fs::create_directories(dir / "Data");
    ASSERT_TRUE(build_mpq_from_folder(dir / "src", dir / "Data/patch-3.MPQ", nullptr));
    const std::string first = read_file(dir / "Data/patch-3.MPQ");
    write_file(dir / "src/big.bin", random_bytes(200000));

#ifndef _WIN32  // a file-size limit stands for the full disk
    // The child runs under a 100000-byte file-size limit, so writing the 200000 random bytes fails
    // part-way. The child returns 1 for a failed build, and the previous archive must remain
    // unchanged.
    const int full_disk = qro::test::run_in_child(
        [&] { return build_mpq_from_folder(dir / "src", dir / "Data/patch-3.MPQ", nullptr) ? 0 : 1; }, 100000);
    EXPECT_EQ(full_disk, 1);
    EXPECT_EQ(read_file(dir / "Data/patch-3.MPQ"), first);
    EXPECT_EQ(folder_entries(dir / "Data"), std::vector<std::string>{"patch-3.MPQ"});
#endif

    // A temporary file left by a process that has ended is cleared by the next build, even though
    // it was named for another target.
    write_file(dir / "Data" / (".patch-4.MPQ.tmp-" + qro::test::ended_process_tag()), "coupé");
    ASSERT_TRUE(build_mpq_from_folder(dir / "src", dir / "Data/patch-3.MPQ", nullptr));
    EXPECT_NE(read_file(dir / "Data/patch-3.MPQ"), first);
#ifndef QRO_WITHOUT_STORMLIB
    EXPECT_EQ(StormArchive(dir / "Data/patch-3.MPQ").read("big.bin"), random_bytes(200000));
#endif
    EXPECT_EQ(folder_entries(dir / "Data"), std::vector<std::string>{"patch-3.MPQ"});
}

// Directory links and special files inside folders: MinGW's library makes no
// links, and Windows has no special files in folders.
#ifndef _WIN32
TEST(MpqBuild, DirectoryLinksDoNotLoop) {
    ScratchDir dir;
    write_file(dir / "src/P/a.txt", "a");
    write_file(dir / "other/b.txt", "b");
    fs::create_directory_symlink(dir / "src/P", dir / "src/P/boucle");
    fs::create_directory_symlink(dir / "other", dir / "src/P/lien");
    auto built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(StormArchive(dir / "out.MPQ").names(), with_listfile({"a.txt", "lien\\b.txt"}));
}

// x.txt beside the link keeps src from being a lone-folder source, so src itself is the base. The
// expected count of kLevels + 2, 14 here, only holds if each linked folder is walked once.
TEST(MpqBuild, EachFolderIsWalkedOnce) {
    constexpr int kLevels = 12;
    ScratchDir dir;
    qro::test::make_link_ladder(dir / "ladder", kLevels);
    fs::create_directories(dir / "src");
    fs::create_directory_symlink(dir / "ladder" / "0", dir / "src" / "top");
    write_file(dir / "src" / "x.txt", "keeps the source as the base");
    auto built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(*built, std::uint64_t{kLevels + 2});
}

// A walk that opened the fifo for reading would wait for a writer. ends_without_blocking checks
// that the build returns, and the pipe must not appear among the names.
TEST(MpqBuild, SpecialFilesAreSkippedWithoutBlocking) {
    ScratchDir dir;
    write_file(dir / "src/a.txt", "a");
    qro::test::make_fifo(dir / "src/pipe");
    std::expected<std::uint64_t, std::string> built;
    EXPECT_TRUE(qro::test::ends_without_blocking(
        dir / "src/pipe", [&] { built = build_mpq_from_folder(dir / "src", dir / "out.MPQ", nullptr); }));
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(StormArchive(dir / "out.MPQ").names(), with_listfile({"a.txt"}));
}
#endif

// 4096 bytes of 'x' have no MPQ header and are reported as an unknown format. A missing file is
// reported with the platform's error text, which is why not_found differs on Windows.
TEST(MpqCheck, NotAnArchive) {
    ScratchDir dir;
    write_file(dir / "faux.MPQ", std::string(4096, 'x'));
    EXPECT_EQ(check_mpq_archive(dir / "faux.MPQ").error(), "ouverture : format MPQ non reconnu");
#ifdef _WIN32
    const std::string not_found =
        qro::platform::error_text(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
#else
    const std::string not_found = "Fichier ou dossier introuvable";
#endif
    EXPECT_EQ(check_mpq_archive(dir / "absent.MPQ").error(), "ouverture : " + not_found);
}

// A damaged archive is reported, whichever part is damaged, and never read past its size.
TEST(MpqCheck, DamageIsSeen) {
    // Eight files plus the listfile give nine entries; the summary of the good archive is checked
    // first so that each failure below comes from the damage alone.
    ScratchDir dir;
    MpqWriter writer;
    for (int i = 0; i < 8; ++i) {
        write_file(dir / fmt::format("f{}", i), compressible(100 + i));
        add_mpq_file(writer, dir / fmt::format("f{}", i), fmt::format("Interface\\AddOns\\Module\\fichier-{}.txt", i));
    }
    ASSERT_TRUE(write_mpq_archive(writer, dir / "out.MPQ"));
    const std::string good = read_file(dir / "out.MPQ");
    auto summary = check_mpq_archive(dir / "out.MPQ");
    ASSERT_TRUE(summary) << summary.error();
    EXPECT_EQ(summary->files, 9u);
    EXPECT_EQ(summary->bytes, good.size());

    // The hash-table offset read from header offset 16 locates the damage. put edits a copy, so
    // good stays whole for every case.
    const std::uint32_t hash_table = le32(good, 16);
    const auto put = [](std::string bytes, std::size_t at, std::string_view with) {
        return bytes.replace(at, with.size(), with);
    };
    // The three cases are: the file cut 8 bytes into its hash table, the hash-entry count set to
    // 33 (not a power of two), and the 4 bytes just before the hash table overwritten. Those 4
    // bytes lie in the listing's last sector, so only the listing is reported, under the "liste"
    // prefix.
    const struct {
        const char* what;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"cut inside its tables", good.substr(0, hash_table + 8), "ouverture : archive endommagée"},
        {"a hash table that is no power of two", put(good, 24, std::string("\x21\0\0\0", 4)),
         "ouverture : archive endommagée"},
        {"the listing's last sector", put(good, hash_table - 4, "XXXX"), "liste : archive endommagée"},
    };
    for (const auto& c : cases) {
        write_file(dir / "out.MPQ", c.bytes);
        auto r = check_mpq_archive(dir / "out.MPQ");
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}
