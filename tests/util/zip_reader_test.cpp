/*
 * Tests the zip reader against archives built by a fixture: listing entries in archive order,
 * reading and extracting them, and the errors for a bad file, damaged content and sizes that run
 * past the end. Reading any entry, in any order, works after `open`; reading past the last index
 * fails. Opening errors carry a kind that separates a file problem from a format problem, and read
 * errors are texts.
 */
#include "util/zip_reader.h"

#include <cerrno>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "support/scratch.h"
#include "support/zip_fixture.h"

namespace fs = std::filesystem;
using namespace qro::util;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::write_file;
using qro::test::write_test_zip;

namespace {

// Numbers separated by commas, with a newline every 7th, until the text passes 300000 bytes, so it
// spans many read chunks and compresses well.
std::string big_text() {
    std::string s;
    for (int i = 0; s.size() < 300000; ++i) s += std::to_string(i * 7919) + (i % 7 ? "," : "\n");
    return s;
}

}  // namespace

// Entry order is the archive's own: "z/…" comes first even though it sorts last by name.
TEST(ZipReader, ListsAndReadsEveryEntryInIndexOrder) {
    ScratchDir dir;
    const std::string big = big_text();
    // Includes a directory entry, an empty file, and binary content with a zero byte, written with
    // the flag set to false.
    write_test_zip(dir / "a.zip", {{"z/last-in-name-order.txt", "first"},
                                   {"Dossier/", ""},
                                   {"Dossier/grand.txt", big},
                                   {"vide.txt", ""},
                                   {"brut.bin", std::string("\0\x01\xff", 3), false}});
    auto zip = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(zip) << zip.error().text;
    const auto& entries = zip->entries();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].name, "z/last-in-name-order.txt");
    EXPECT_EQ(entries[1].name, "Dossier/");
    EXPECT_EQ(entries[2].size, big.size());
    // The compressed size is smaller than the original, so this entry really went through
    // compression.
    EXPECT_LT(entries[2].compressed_size, big.size());

    // Entries are read out of order, back to an earlier one, so no state from one read affects the
    // next.
    EXPECT_EQ(zip->read(2).value(), big);      // many chunks
    EXPECT_EQ(zip->read(0).value(), "first");  // back to an earlier entry
    EXPECT_EQ(zip->read(3).value(), "");
    EXPECT_EQ(zip->read(4).value(), std::string("\0\x01\xff", 3));

    std::ostringstream out;
    ASSERT_TRUE(zip->read_to(2, out));
    EXPECT_EQ(out.str(), big);
    ASSERT_TRUE(zip->extract_to_file(2, dir / "extrait.txt"));
    EXPECT_EQ(read_file(dir / "extrait.txt"), big);

    // Index 5 is one past the last entry and must fail.
    EXPECT_FALSE(zip->read(5));
    // After a move, the new reader still reads entries.
    ZipReader moved = std::move(*zip);
    EXPECT_EQ(moved.read(0).value(), "first");
}

// A missing path and a directory are file errors with the system's text; a readable file that is
// not a zip is a format error.
TEST(ZipReader, OpenErrorsTellTheFileFromTheFormat) {
    ScratchDir dir;
    write_file(dir / "texte.zip", "pas une archive");
    fs::create_directory(dir / "dossier.zip");
    struct Case {
        const char* name;
        ZipOpenError::Kind kind;
        const char* text;
    } cases[] = {
        {"absent.zip", ZipOpenError::Kind::File, "Fichier ou dossier introuvable"},
        {"dossier.zip", ZipOpenError::Kind::File, "C'est un dossier"},
        {"texte.zip", ZipOpenError::Kind::Format, "format zip non reconnu"},
    };
    for (const auto& c : cases) {
        auto zip = ZipReader::open(dir / c.name);
        ASSERT_FALSE(zip) << c.name;
        EXPECT_EQ(zip.error().kind, c.kind) << c.name;
        EXPECT_EQ(zip.error().text, c.text) << c.name;
    }
}

// The content is stored uncompressed so it can be found in the archive bytes and altered without
// touching any header.
TEST(ZipReader, DamagedContentIsAnErrorAndLeavesNoExtractedFile) {
    ScratchDir dir;
    const std::string content = "contenu stocké sans compression, à abîmer";
    write_test_zip(dir / "a.zip", {{"a.txt", content, false}});
    std::string bytes = read_file(dir / "a.zip");
    auto at = bytes.find(content);
    ASSERT_NE(at, std::string::npos);
    // Flipping one bit of a content byte keeps the archive openable, so only the CRC check catches
    // it.
    bytes[at + 3] ^= 0x20;
    write_file(dir / "a.zip", bytes);

    auto zip = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(zip) << zip.error().text;
    auto r = zip->read(0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "somme de contrôle CRC incorrecte");
    // A failed extraction must leave no partial output file behind.
    auto x = zip->extract_to_file(0, dir / "a.txt");
    ASSERT_FALSE(x);
    EXPECT_FALSE(fs::exists(dir / "a.txt"));
    // A target that cannot be written names it.
    fs::create_directory(dir / "cible");
    // With a directory as the target, the error text is the path followed by the system's reason.
    auto w = zip->extract_to_file(0, dir / "cible");
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), (dir / "cible").string() + " : C'est un dossier");
}

// An entry whose recorded sizes run past the end of the archive: the reader runs
// out of bytes without a system error, and says so rather than repeating an
// earlier, unrelated system text.
TEST(ZipReader, TruncatedEntryReportsItsOwnError) {
    // The reader must detect that the entry runs past the end itself, without relying on errno.
    ScratchDir dir;
    write_test_zip(dir / "a.zip", {{"a.txt", "contenu", false}});
    std::string bytes = read_file(dir / "a.zip");
    // Four bytes written as both the compressed and the uncompressed size, in the local and
    // central headers, so the entry claims more bytes than the archive holds.
    const std::string big("\x00\x00\x10\x00", 4);
    // The offsets 18 and 20 are where the size fields begin in the local and the central header.
    for (auto [signature, at] : {std::pair{std::string("PK\x03\x04"), 18}, std::pair{std::string("PK\x01\x02"), 20}}) {
        const auto header = bytes.find(signature);
        ASSERT_NE(header, std::string::npos);
        bytes.replace(header + at, 4, big);
        bytes.replace(header + at + 4, 4, big);
    }
    write_file(dir / "a.zip", bytes);

    auto zip = ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(zip) << zip.error().text;
    // A stale errno is set just before reading, so a reader that reported errno would show its
    // text here instead of the reader's own message.
    errno = ENOENT;
    auto r = zip->read(0);
    // The error must be the reader's own damaged-archive text, not the text for the stale errno.
    EXPECT_EQ(r, std::unexpected(std::string("archive zip endommagée")));
}
