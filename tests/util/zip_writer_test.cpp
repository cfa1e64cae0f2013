// The ZIP writer, checked through the raw headers and read back with the reader.

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "support/scratch.h"
#include "support/zip_headers.h"
#include "util/zip_reader.h"
#include "util/zip_writer.h"

namespace fs = std::filesystem;
using namespace qro;

TEST(ZipWriter, EntriesAreDeflatedDatedIn1980AsRegular0644Files) {
    test::ScratchDir dir;
    // Three hundred thousand 'q's compress to very little, so the archive's final bound of under
    // 10000 bytes shows that the data was deflated rather than stored.
    test::write_file(dir / "source.txt", std::string(300000, 'q') + "fin");
    {
        auto zip = util::ZipWriter::create(dir / "a.zip");
        ASSERT_TRUE(zip) << zip.error();
        // large_file asks for Zip64 sizes in the local header, which is checked below as
        // local_zip64_sizes and version needed 45; the short entry gets neither.
        ASSERT_TRUE(zip->start_entry("grand.sql", {.large_file = true}));
        ASSERT_TRUE(zip->write_file(dir / "source.txt"));
        ASSERT_TRUE(zip->start_entry("Crashes/été.txt", {}));
        ASSERT_TRUE(zip->write("court"));
        ASSERT_TRUE(zip->finish());
    }
    // The writer's scope has closed, so the archive is finished and closed before its raw headers
    // are read.
    auto headers = test::read_zip_headers(dir / "a.zip");
    ASSERT_EQ(headers.size(), 2u);
    for (const auto& h : headers) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(h.method, 8);
        EXPECT_EQ(h.local_method, 8);
        // In the DOS date, bits 9–15 hold years since 1980 (0), bits 5–8 the month (1) and bits
        // 0–4 the day (1), so 0x0021 is 1 January 1980, and a time of 0 is midnight.
        EXPECT_EQ(h.dos_date, 0x0021);
        EXPECT_EQ(h.dos_time, 0);
        EXPECT_EQ(h.local_dos_date, 0x0021);
        EXPECT_EQ(h.local_dos_time, 0);
        EXPECT_EQ(h.made_by >> 8, 3) << "made by Unix, so that the mode is read";
        // The top 16 bits of the external attributes hold the Unix mode: 0100000 marks a regular
        // file and 0644 is rw-r--r--.
        EXPECT_EQ(h.external_attributes >> 16, 0100644u);
    }
    EXPECT_TRUE(headers[0].local_zip64_sizes);
    EXPECT_EQ(headers[0].local_version_needed, 45);
    EXPECT_FALSE(headers[1].local_zip64_sizes);
    EXPECT_EQ(headers[1].flags & 0x800, 0x800) << "a non-ASCII name is marked as UTF-8";

    auto reader = util::ZipReader::open(dir / "a.zip");
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->entries().size(), 2u);
    EXPECT_EQ(*reader->read(0), test::read_file(dir / "source.txt"));
    EXPECT_EQ(reader->entries()[1].name, "Crashes/été.txt");
    EXPECT_EQ(*reader->read(1), "court");
    EXPECT_LT(fs::file_size(dir / "a.zip"), 10000u);
}

// The archive is named in the system's own characters (UTF-16 on Windows), as
// the reader opens it: accented folders keep their letters.
TEST(ZipWriter, AccentedArchivePathsKeepTheirLetters) {
    test::ScratchDir dir;
    // The literal is split because 'e' is a hex digit, so "\xA9es" would continue the escape.
    const fs::path folder = dir / platform::utf8_path(
                                      "Donn\xC3\xA9"
                                      "es");
    fs::create_directories(folder);
    const fs::path archive = folder / platform::utf8_path("\xC3\xA9t\xC3\xA9.zip");
    {
        auto zip = util::ZipWriter::create(archive);
        ASSERT_TRUE(zip) << zip.error();
        ASSERT_TRUE(zip->start_entry("a.txt", {}));
        ASSERT_TRUE(zip->write("contenu"));
        ASSERT_TRUE(zip->finish());
    }
    // folder_entries gives names as UTF-8, so this shows the name on disk kept its accented
    // letters.
    EXPECT_EQ(test::folder_entries(folder), std::vector<std::string>{"\xC3\xA9t\xC3\xA9.zip"});
    auto reader = util::ZipReader::open(archive);
    ASSERT_TRUE(reader);
    EXPECT_EQ(*reader->read(0), "contenu");
}

TEST(ZipWriter, FailuresCarryTheSystemText) {
    test::ScratchDir dir;
    auto missing_folder = util::ZipWriter::create(dir / "absent" / "a.zip");
    ASSERT_FALSE(missing_folder);
    // error() carries the system's own message text, which here is in French.
    EXPECT_EQ(missing_folder.error(), "Fichier ou dossier introuvable");

    auto zip = util::ZipWriter::create(dir / "a.zip");
    ASSERT_TRUE(zip);
    ASSERT_TRUE(zip->start_entry("x", {}));
    auto r = zip->write_file(dir / "absent.txt");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Fichier ou dossier introuvable");
    fs::create_directories(dir / "dossier");
    // A folder passes the existence check but is not a file, so the system's message differs.
    r = zip->write_file(dir / "dossier");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "C'est un dossier");
}
