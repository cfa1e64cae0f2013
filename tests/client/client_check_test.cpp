/*
 * Tests client inspection on folders built by the tests: a synthetic PE image carrying a version
 * resource, made by make_pe_image from a VersionInfoLayout, plus the required and optional archive
 * files. inspect_client fills a ClientInfo with whether the executable is present, its version and
 * the missing archives; is_valid_client, format_client_version and client_problem then judge that
 * ClientInfo. Version reading is also exercised directly through read_version_resource and
 * file_version_of, on well-formed, tweaked and damaged images, including random corruption and
 * sizes that claim more than the file holds. On Windows the system's version reader is compared
 * with the project's own reader.
 */
#include "client/client_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/utf8.h"
#include "support/pe_image.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace qro::client;
using qro::ClientInfo;
using namespace std::string_literals;
using qro::test::make_pe_image;
using qro::test::make_version_info;
using qro::test::VersionInfoLayout;

namespace {

// Encodes the layout as the bytes of a version resource.
std::string version_resource(const VersionInfoLayout& launch) {
    return qro::test::encode_version_block(make_version_info(launch));
}

// The bytes of a whole image that carries that resource.
std::string pe_with(const VersionInfoLayout& launch) { return make_pe_image(version_resource(launch)).bytes; }

// Builds a layout with a fixed version and an optional FileVersion string; tweak runs last, so it
// can override any other field.
VersionInfoLayout launch(FileVersion fixed, std::optional<std::string> file_version,
                         const std::function<void(VersionInfoLayout&)>& tweak = {}) {
    VersionInfoLayout s;
    s.fixed_version = fixed;
    s.file_version = std::move(file_version);
    if (tweak) tweak(s);
    return s;
}

// A client folder with the given WoW.exe bytes and every official archive.
void make_client(const fs::path& folder, const std::string& exe) {
    qro::test::write_file(folder / "WoW.exe", exe);
    // The optional archives are written too, so a test that removes one can check that it is not
    // reported.
    for (auto name : REQUIRED_ARCHIVES) qro::test::write_file(folder / "Data" / std::string(name), "MPQ");
    for (auto name : OPTIONAL_ARCHIVES) qro::test::write_file(folder / "Data" / std::string(name), "MPQ");
}

// A damaged image is read by the project's reader alone: the system's loader
// takes or refuses such images by rules of its own.
std::optional<FileVersion> version_of_image(const std::string& bytes, bool well_formed = true) {
    qro::test::ScratchDir dir;
    qro::test::write_file(dir / "WoW.exe", bytes);
    auto block = read_version_resource(dir / "WoW.exe");
    // The own reader's result: nullopt when the block cannot be read or holds no usable version.
    const std::optional<FileVersion> own = block ? file_version_of(*block) : std::nullopt;
#ifdef _WIN32
    // Every well-formed fixture: the system's reader, which the inspection uses here, agrees.
    if (well_formed) {
        // Only well-formed images are compared, because on damaged ones the system reader may
        // judge differently.
        EXPECT_EQ(read_file_version(dir / "WoW.exe"), own);
    }
#else
    (void)well_formed;
#endif
    return own;
}

}  // namespace

TEST(ClientInspection, ExpectedClientIsValid) {
    qro::test::ScratchDir dir;
    // The default layout must read as EXPECTED_CLIENT_VERSION.
    make_client(dir.path(), pe_with({}));
    ClientInfo info = inspect_client(dir.path());
    EXPECT_EQ(info.folder, dir.path());
    EXPECT_TRUE(info.exe_present);
    EXPECT_EQ(info.version, EXPECTED_CLIENT_VERSION);
    EXPECT_TRUE(info.missing_archives.empty());
    EXPECT_TRUE(is_valid_client(info));
    // The version is formatted with dots: 2.4.3.8606.
    EXPECT_EQ(format_client_version(info), "2.4.3.8606");
}

// What keeps a client from playing, in the words shown to the player.
// The folder and the archives named as the player reads them: with the
// system's separator, whichever one the folder was written with.
TEST(ClientInspection, ProblemSaysWhatIsWrong) {
#ifdef _WIN32
    // The folder is written with forward slashes; on Windows the expected messages show
    // backslashes, in the folder and in archive names alike.
    const std::string written = "C:/Jeux/Client", folder = "C:\\Jeux\\Client", data = "C:\\Jeux\\Client\\Data",
                      archive = "frFR\\patch-frFR.MPQ";
#else
    const std::string written = "/jeux/Client", folder = "/jeux/Client", data = "/jeux/Client/Data",
                      archive = "frFR/patch-frFR.MPQ";
#endif
    // Builds a ClientInfo directly, without touching the disk, so only client_problem's wording is
    // tested.
    const auto client = [&](bool exe, std::optional<FileVersion> version, std::vector<std::string> missing) {
        ClientInfo info;
        info.folder = qro::platform::utf8_path(written);
        info.exe_present = exe;
        info.version = version;
        info.missing_archives = std::move(missing);
        return info;
    };
    // nullopt means nothing is wrong.
    const struct {
        ClientInfo info;
        std::optional<std::string> problem;
    } cases[] = {
        {client(true, EXPECTED_CLIENT_VERSION, {}), std::nullopt},
        {client(false, std::nullopt, {"common.MPQ"}),
         "WoW.exe introuvable dans " + folder +
             " : indiquez le dossier de votre client 2.4.3 (build 8606) dans Paramètres."},
        {client(true, FileVersion{2, 4, 2, 8278}, {}),
         "WoW.exe de " + folder + " est en version 2.4.2.8278 : il faut la version 2.4.3.8606."},
        {client(true, std::nullopt, {}),
         "WoW.exe de " + folder + " n'a pas de version lisible : il faut la version 2.4.3.8606."},
        {client(true, EXPECTED_CLIENT_VERSION, {"common.MPQ", "frFR/patch-frFR.MPQ"}),
         "Archives absentes de " + data + " : common.MPQ, " + archive + "."},
        {client(true, FileVersion{2, 4, 2, 8278}, {"patch.MPQ"}),
         "WoW.exe de " + folder + " est en version 2.4.2.8278 : il faut la version 2.4.3.8606. Archives absentes de " +
             data + " : patch.MPQ."},
    };
    // The missing executable case also lists common.MPQ yet expects no archive sentence. A wrong
    // version and missing archives join in one message, version first.
    for (const auto& c : cases) EXPECT_EQ(client_problem(c.info), c.problem);
}

TEST(ClientInspection, OtherVersionIsInvalidWithEveryArchive) {
    qro::test::ScratchDir dir;
    // Every archive is present, so only the version 2.4.2.8278 makes the client invalid.
    make_client(dir.path(), pe_with(launch({2, 4, 2, 8278}, "2, 4, 2, 8278")));
    ClientInfo info = inspect_client(dir.path());
    EXPECT_TRUE(info.exe_present);
    EXPECT_EQ(format_client_version(info), "2.4.2.8278");
    EXPECT_TRUE(info.missing_archives.empty());
    EXPECT_FALSE(is_valid_client(info));
}

TEST(ClientInspection, MissingRequiredArchiveIsNamedWithForwardSlash) {
    qro::test::ScratchDir dir;
    make_client(dir.path(), pe_with({}));
    // A required archive in the locale subfolder is reported as frFR/patch-frFR-2.MPQ, with a
    // forward slash on every system.
    fs::remove(dir / "Data/frFR/patch-frFR-2.MPQ");
    fs::remove(dir / "Data/frFR/base-frFR.MPQ");  // optional: does not count
    ClientInfo info = inspect_client(dir.path());
    EXPECT_EQ(info.missing_archives, std::vector<std::string>{"frFR/patch-frFR-2.MPQ"});
    EXPECT_FALSE(is_valid_client(info));

    // Putting the archive back makes the same folder valid again.
    qro::test::write_file(dir / "Data/frFR/patch-frFR-2.MPQ", "MPQ");
    EXPECT_TRUE(is_valid_client(inspect_client(dir.path())));
}

TEST(ClientInspection, ArchiveThatIsAFolderIsMissing) {
    qro::test::ScratchDir dir;
    make_client(dir.path(), pe_with({}));
    fs::remove(dir / "Data/common.MPQ");
    // A folder at an archive's path counts as missing, not as present.
    fs::create_directories(dir / "Data/common.MPQ");
    EXPECT_EQ(inspect_client(dir.path()).missing_archives, std::vector<std::string>{"common.MPQ"});
}

TEST(ClientInspection, NoUsableExecutable) {
    qro::test::ScratchDir dir;
    // Nothing at all: no executable and the ten archives still tested.
    ClientInfo empty = inspect_client(dir.path());
    EXPECT_FALSE(empty.exe_present);
    EXPECT_FALSE(empty.version);
    // An empty folder gives ten missing archives; the expected first is common.MPQ.
    EXPECT_EQ(empty.missing_archives.size(), 10u);
    EXPECT_EQ(empty.missing_archives.front(), "common.MPQ");
    // Without a version, the formatted version is "?".
    EXPECT_EQ(format_client_version(empty), "?");

    // A folder named WoW.exe.
    make_client(dir.path(), "");
    fs::remove(dir / "WoW.exe");
    // A folder named WoW.exe counts as no executable at all.
    fs::create_directories(dir / "WoW.exe");
    ClientInfo folder = inspect_client(dir.path());
    EXPECT_FALSE(folder.exe_present);
    EXPECT_FALSE(folder.version);
    EXPECT_FALSE(is_valid_client(folder));

    // A truncated image: present, but no version.
    fs::remove(dir / "WoW.exe");
    // The file is cut to its first 0x220 bytes: it still exists, but no version can be read from
    // it.
    qro::test::write_file(dir / "WoW.exe", pe_with({}).substr(0, 0x220));
    ClientInfo truncated = inspect_client(dir.path());
    EXPECT_TRUE(truncated.exe_present);
    EXPECT_FALSE(truncated.version);
    EXPECT_FALSE(is_valid_client(truncated));
}

// The FileVersion string wins when it gives four numbers. Pieces above 65535 are dropped:
// "2.4.99999.3.8606" gives 2.4.3.8606. Only the first four are kept: "7.6.5.4.3" gives 7.6.5.4.
// With fewer than four, or with a translation that is missing, too short or names another table,
// the fixed version is used. The table key matches without regard to case.
TEST(ClientInspection, VersionFromStringOrFixedInformation) {
    const FileVersion fixed{1, 2, 3, 4};
    struct Case {
        const char* what;
        VersionInfoLayout launch;
        FileVersion expected;
    };
    const std::string text = "2, 4, 3, 8606";
    const Case cases[] = {
        {"commas and blanks", launch(fixed, "2, 4, 3, 8606"), {2, 4, 3, 8606}},
        {"dots and a word", launch(fixed, "2.4.3.8606 (build)"), {2, 4, 3, 8606}},
        {"piece above 65535 dropped", launch(fixed, "2.4.99999.3.8606"), {2, 4, 3, 8606}},
        {"huge piece dropped", launch(fixed, "99999999999999999999999.2.4.3.8606"), {2, 4, 3, 8606}},
        {"more than four numbers", launch(fixed, "7.6.5.4.3"), {7, 6, 5, 4}},
        {"three numbers fall back", launch(fixed, "2.4.3"), fixed},
        {"no FileVersion string", launch(fixed, std::nullopt), fixed},
        {"no translation", launch(fixed, text, [](auto& s) { s.with_translation = false; }), fixed},
        {"translation shorter than 4 bytes",
         launch(fixed, text, [](auto& s) { s.translation_bytes = std::string("\x0c\x04", 2); }), fixed},
        {"translation names another table",
         launch(fixed, text, [](auto& s) { s.translation_bytes = std::string("\x09\x04\xb0\x04", 4); }), fixed},
        {"table key in capitals", launch(fixed, text, [](auto& s) { s.table_key = "040C04B0"; }), {2, 4, 3, 8606}},
    };
    // Each case runs through the same reading path; the label names the failing case.
    for (const auto& c : cases) EXPECT_EQ(version_of_image(pe_with(c.launch)), c.expected) << c.what;
}

TEST(ClientInspection, SixtyFourBitImage) {
    // The second argument of make_pe_image builds the 64-bit form of the same image.
    EXPECT_EQ(version_of_image(make_pe_image(version_resource({}), true).bytes), EXPECTED_CLIENT_VERSION);
}

TEST(ClientInspection, KeysMatchRegardlessOfCase) {
    // children[0] is StringFileInfo and children[1] is VarFileInfo; each key is rewritten in a
    // different case, and the string version must still be found.
    qro::test::VersionBlock root = make_version_info(launch({1, 1, 1, 1}, "2, 4, 3, 8606"));
    root.children[0].key = "stringfileinfo";
    root.children[0].children[0].children[0].key = "FILEVERSION";
    root.children[1].key = "VARFILEINFO";
    root.children[1].children[0].key = "translation";
    EXPECT_EQ(version_of_image(make_pe_image(qro::test::encode_version_block(root)).bytes), EXPECTED_CLIENT_VERSION);
}

TEST(ClientInspection, DamagedImagesGiveNoVersion) {
    const auto good = make_pe_image(version_resource({}));
    // Copies the good image with bytes overwritten at a given offset; the size stays the same.
    auto with = [&](std::size_t at, std::string_view bytes) {
        std::string copy = good.bytes;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // The offsets reported by the image builder, which the cases below overwrite.
    const std::size_t data = good.version_data;
    // The cases write the data entry's offset at this position and its size four bytes further on.
    const std::size_t entry = good.resource_section + 0x48;
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"not an image", "MZ but nothing more"},
        {"no resource", make_pe_image(std::nullopt).bytes},
        {"header offset past the end", with(0x3C, "\xff\xff\xff\x7f"s)},
        {"no PE signature", with(0x40, "PX"s)},
        {"data entry past the section", with(entry, "\x00\xf0\x00\x00"s)},
        {"data size past the file", with(entry + 4, "\xff\xff\xff\xff"s)},
        {"type entry is not a folder", with(good.resource_section + 0x14, "\x48\x00\x00\x00"s)},
        {"block length zero", with(data, "\x00\x00"s)},
        {"block longer than the resource", with(data, "\xff\xff"s)},
        {"fixed value longer than the block", with(data + 2, "\xff\x7f"s)},
    };
    // well_formed is false, so on Windows the system reader's verdict is not compared.
    for (const auto& c : cases) EXPECT_FALSE(version_of_image(c.bytes, false)) << c.what;

    // Every truncation, and random damage to the resource, reads safely.
    for (std::size_t n = 0; n < good.bytes.size(); n += 3) {
        auto v = version_of_image(good.bytes.substr(0, n), false);
        if (v) {
            EXPECT_EQ(*v, EXPECTED_CLIENT_VERSION) << n;
        }
    }
    // The fixed seed 7 makes the damage repeatable. Each of the 300 copies gets 8 random bytes;
    // only a normal return is required.
    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        std::string copy = good.bytes;
        for (int k = 0; k < 8; ++k) {
            // The damaged position always falls between resource_section and the end of the file.
            std::size_t at = good.resource_section + random() % (copy.size() - good.resource_section);
            copy[at] = static_cast<char>(random());
        }
        (void)version_of_image(copy, false);
    }
}

// Sizes that a damaged image claims are checked against the file before anything
// is allocated: in a process that cannot map 4 GiB more, reading still ends well.
TEST(ClientInspection, ClaimedSizesAreBoundedByTheFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The address-space cap below would break sanitizer runs.
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit below allows";
#endif
    const auto good = make_pe_image(version_resource({}));
    std::string bytes = good.bytes;
    // The section header is found by its 8-byte name padded with zeros; the raw size is 16 bytes
    // into that header.
    const auto section = bytes.find(std::string(".rsrc\0\0\0", 8));
    ASSERT_NE(section, std::string::npos);
    bytes.replace(section + 16, 4, "\xf0\xff\xff\xff"s);                      // raw size of the section
    bytes.replace(good.resource_section + 0x48 + 4, 4, "\x00\x00\x00\xf0"s);  // size of the version data
    qro::test::ScratchDir dir;
    qro::test::write_file(dir / "WoW.exe", bytes);

#ifdef _WIN32
    // The system's reader too: no version, and no allocation of the claimed size.
    EXPECT_FALSE(read_version_resource(dir / "WoW.exe"));
    EXPECT_FALSE(inspect_client(dir.path()).version);
#else
    // The threadsafe style re-runs the test binary for the child, so the cap applies only there.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The child caps its address space at 1 GiB (1 << 30), so allocating a claimed size fails. It
    // exits with 0 only if both the raw read and the inspection give nothing; _Exit skips the
    // destructors.
    EXPECT_EXIT(
        {
            qro::test::limit_address_space(std::uint64_t{1} << 30);
            const bool none = !read_version_resource(dir / "WoW.exe");
            const bool invalid = !inspect_client(dir.path()).version;
            std::_Exit(none && invalid ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
#endif
}

// The image builder above against what Debian's MinGW binutils make of the same
// resource script: same bytes, and a real linked image reads the same.
#ifndef _WIN32  // the resource compiler runs on the build machine
TEST(ClientInspection, BuilderMatchesResourceCompiler) {
    // The same version resource is compiled from a script by the cross resource compiler and
    // linked into a bare image.
    qro::test::ScratchDir dir;
    qro::test::write_file(dir / "version.rc",
                          "1 VERSIONINFO\n"
                          "FILEVERSION 2,4,3,8606\n"
                          "PRODUCTVERSION 2,4,3,8606\n"
                          "FILEOS 0x4\n"
                          "FILETYPE 0x1\n"
                          "BEGIN\n"
                          "  BLOCK \"StringFileInfo\"\n"
                          "  BEGIN\n"
                          "    BLOCK \"040c04b0\"\n"
                          "    BEGIN\n"
                          "      VALUE \"FileVersion\", \"2, 4, 3, 8606\"\n"
                          "    END\n"
                          "  END\n"
                          "  BLOCK \"VarFileInfo\"\n"
                          "  BEGIN\n"
                          "    VALUE \"Translation\", 0x40c, 1200\n"
                          "  END\n"
                          "END\n");
    // "built" is printed only if both tools succeed; stderr is captured, so the output explains
    // any failure.
    const std::string out =
        qro::test::shell_output("cd '" + dir.path().string() +
                                "' && x86_64-w64-mingw32-windres --preprocessor=cat -O coff version.rc version.o 2>&1"
                                " && x86_64-w64-mingw32-ld -e 0 -o WoW.exe version.o 2>&1 && echo built");
    ASSERT_NE(out.find("built"), std::string::npos) << out;

    // The compiled resource must match version_resource({}) byte for byte, so the builder's
    // default layout is exactly this script.
    auto compiled = read_version_resource(dir / "WoW.exe");
    ASSERT_TRUE(compiled);
    const std::string built = version_resource({});
    EXPECT_EQ(std::string(compiled->begin(), compiled->end()), built);

    // Only the required archives are written, and the client is still valid: the optional ones are
    // not needed.
    for (auto name : REQUIRED_ARCHIVES) qro::test::write_file(dir / "Data" / std::string(name), "MPQ");
    EXPECT_TRUE(is_valid_client(inspect_client(dir.path())));
}
#endif
