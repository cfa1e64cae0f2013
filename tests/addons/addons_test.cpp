/*
 * Tests the AddOn code against scratch client folders, using archives built by write_test_zip.
 * Listing reads each folder under Interface/AddOns, its .off suffix and its .toc tags.
 * Installation chooses AddOn folders from entry names, shares the entries out among them, and
 * writes each AddOn beside the installed copy before replacing it. The cases cover hostile and
 * Windows-refused names, long paths, a damaged entry, a pipe, linear cost, and enabling, disabling
 * and deleting. The helpers compare whole folder trees and re-read the list from disk each time.
 */
#include "addons/addons.h"

#include <unistd.h>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/process.h"
#include "support/fifo.h"
#include "support/scratch.h"
#include "support/zip_fixture.h"
#include "util/files.h"

namespace fs = std::filesystem;
using namespace qro::addons;
using qro::AddonInfo;
using qro::test::read_file;
using qro::test::ScratchDir;
using qro::test::TestZipEntry;
using qro::test::write_file;
using qro::test::write_test_zip;

namespace {

// Every file and folder under `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
    // Folders end in "/" so that an empty one shows in a comparison; sorting makes the result
    // independent of the directory walk's order.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.push_back(e.path().lexically_relative(root).string() + (e.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// Lists again on each call, so it sees the disk as it is now. A missing name is recorded as a
// non-fatal failure and returns a default AddonInfo, so the test can go on.
AddonInfo find(const fs::path& client, std::string_view name) {
    for (auto& a : list_addons(client))
        if (a.name == name) return a;
    ADD_FAILURE() << "not listed: " << name;
    return {};
}

std::vector<std::string> names(const std::vector<AddonInfo>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name);
    return out;
}

}  // namespace

TEST(AddonList, FoldersStatesAndTocTags) {
    ScratchDir client;
    const fs::path addons = client / "Interface/AddOns";
    // The BOM and the CRLF endings must not hide the tags. Version ends as 2.0, so an indented tag
    // counts and a later tag replaces an earlier one. Title still ends as the first one, so the
    // lines with no blank after ## or written in lower case are not Title tags.
    write_file(addons / "Alpha/Alpha.toc",
               "\xEF\xBB\xBF## Interface: 20400\r\n"
               "## Title: |cff00ff00Alpha|r Loot \r\n"
               "##Title: sans blanc\r\n"
               "## title: minuscule\r\n"
               "## Version: 1.0\r\n"
               "  ## Version:  2.0 \r\n"
               "Alpha.lua\r\n");
    // Listed under the name without .off, as disabled, with a path that keeps the suffix.
    write_file(addons / "Bravo.off/Bravo.toc", "## Title: Bravo\n## Version: 3\n");
    write_file(addons / "zulu/zulu.toc", "## Title:\n");
    // Its .toc is not named after the folder, so the folder is listed without a .toc.
    write_file(addons / "Foo.OFF/other.toc", "## Title: x\n");
    // A plain file is not an AddOn and is not listed.
    write_file(addons / "readme.txt", "pas un AddOn");
    // Commands name an AddOn by its text: a name that no text names exactly is left out.
    write_file(addons / qro::test::name_without_text("Odd", "") / "Odd.toc", "## Title: Odd\n");
    fs::create_directories(client / "elsewhere/Linked");
    // A link to a folder elsewhere is listed like an ordinary folder.
    fs::create_directory_symlink(client / "elsewhere/Linked", addons / "Linked");

    auto list = list_addons(client.path());
    // Expected in byte order, which puts the capitalised names before "zulu".
    EXPECT_EQ(names(list), (std::vector<std::string>{"Alpha", "Bravo", "Foo.OFF", "Linked", "zulu"}));
    auto alpha = find(client.path(), "Alpha");
    // The colour codes are stripped and the trailing blank is dropped.
    EXPECT_EQ(alpha.title, "Alpha Loot");
    EXPECT_EQ(alpha.version, "2.0");
    EXPECT_EQ(alpha.interface_version, "20400");
    EXPECT_TRUE(alpha.enabled);
    EXPECT_TRUE(alpha.has_toc);
    EXPECT_EQ(alpha.path, addons / "Alpha");

    auto bravo = find(client.path(), "Bravo");
    EXPECT_FALSE(bravo.enabled);
    EXPECT_TRUE(bravo.has_toc);
    EXPECT_EQ(bravo.title, "Bravo");
    EXPECT_EQ(bravo.version, "3");
    EXPECT_EQ(bravo.path, addons / "Bravo.off");

    auto foo = find(client.path(), "Foo.OFF");
    EXPECT_TRUE(foo.enabled);  // the suffix is matched with its case
    EXPECT_FALSE(foo.has_toc);
    EXPECT_EQ(foo.title, "");
    EXPECT_EQ(foo.interface_version, "");
    EXPECT_EQ(find(client.path(), "zulu").title, "");

    // A client with no AddOns folder gives an empty list, not an error.
    EXPECT_TRUE(list_addons(client / "absent").empty());
}

TEST(AddonList, ColourCodes) {
    // An escape is |c followed by eight characters, or |r, and "||" stands for one bar. A bar
    // before anything else stays as written, and so do the upper-case |C and |R. A code cut short
    // at the end, as in "|cff", is dropped whole.
    const std::pair<const char*, const char*> cases[] = {
        {"|cff00ff00Alpha|r Loot", "Alpha Loot"},
        {"plain", "plain"},
        {"a|", "a|"},
        {"a|xb", "a|xb"},
        {"a||cffffffffb", "a|b"},
        {"|cff", ""},
        {"x|Ry|Cffffffffz", "x|Ry|Cffffffffz"},
        {"|cééééééééé!", "é!"},  // eight characters, not bytes
        {"|r|r|r", ""},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(remove_colour_codes(title), expected) << title;
}

TEST(AddonInstall, CandidatesChosenFromEntryNames) {
    using C = AddonCandidate;
    // Each case gives entry names and the AddOns expected, as folder prefix and name, in prefix
    // order with the root first. A .toc inside an accepted folder adds nothing. The .toc named
    // after its folder, ignoring case, is chosen and gives the AddOn's name (ALPHA). A lone .toc
    // in a folder of another name gives its own name (Questie). Names made only of dots, names
    // holding : | or NUL, and Windows device names are refused; COM10 and Console are accepted.
    struct Case {
        std::vector<std::string> entries;
        std::vector<C> accepted;
    } cases[] = {
        {{"Alpha/Alpha.toc", "Alpha/Core.lua", "Alpha/Libs/Lib/Lib.toc"}, {{"Alpha/", "Alpha"}}},
        {{"Alpha/Alpha.toc", "AlphaLoot/AlphaLoot.toc"}, {{"Alpha/", "Alpha"}, {"AlphaLoot/", "AlphaLoot"}}},
        {{"Alpha/Alpha.toc", "Alpha/Alpha-Extra.toc"}, {{"Alpha/", "Alpha"}}},
        {{"Alpha/Alpha-Extra.toc", "Alpha/ALPHA.TOC"}, {{"Alpha/", "ALPHA"}}},
        {{"Questie-master/Questie.toc"}, {{"Questie-master/", "Questie"}}},
        {{"Deep/Er/Er.toc", "B/B.toc"}, {{"B/", "B"}, {"Deep/Er/", "Er"}}},
        {{"Pack/Alpha/Alpha.toc", "Pack.toc", "Other.toc"}, {{"", "Pack"}, {"Pack/Alpha/", "Alpha"}}},
        {{"readme.txt"}, {}},
        {{".toc", "..toc", "x/...toc", "a:b.toc", "x/c|d.toc", std::string("n\0x.toc", 7)}, {}},
        // Names that Windows keeps for its devices, or would cut short.
        {{"CON/CON.toc", "nul/nul.toc", "Com1/Com1.toc", "x/LPT9.toc", "aux.old/aux.old.toc", "y/conin$.toc",
          "Dot./Dot..toc", "Sp /Sp .toc", "COM10/COM10.toc", "Console/Console.toc"},
         {{"COM10/", "COM10"}, {"Console/", "Console"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_addon_candidates(c.entries), c.accepted) << c.entries.front();
}

TEST(AddonInstall, InstallsEachAddonReplacingEarlierCopies) {
    ScratchDir src;
    ScratchDir client;
    const fs::path addons = client / "Interface/AddOns";
    // Alpha's old file and the disabled Alpha.off copy must both be gone afterwards, while Other
    // stays untouched.
    write_file(addons / "Alpha/old.lua", "ancien");
    write_file(addons / "Alpha.off/Alpha.toc", "désactivé");
    write_file(addons / "Other/Other.toc", "gardé");
    // Questie-master holds Questie.toc, so it installs as Questie, and its backslash name is read
    // as folders. readme.txt lies outside every AddOn and is not installed. Alpha keeps its second
    // .toc, its nested Lib and its empty folder.
    write_test_zip(src / "pack.zip", {
                                         {"Alpha/", ""},
                                         {"Alpha/Alpha.toc", "## Title: Alpha\n"},
                                         {"Alpha/Alpha-Extra.toc", "extra"},
                                         {"Alpha/Core.lua", "core"},
                                         {"Alpha/Libs/Lib/Lib.toc", "lib"},
                                         {"Alpha/Empty/", ""},
                                         {"Questie-master/Questie.toc", "## Version: 9\n"},
                                         {"Questie-master\\Sub\\q.lua", "q"},
                                         {"readme.txt", "hors AddOn"},
                                     });
    std::vector<std::string> texts;
    // The callback receives one text per AddOn, in install order.
    auto r =
        install_addons_from_zip(src / "pack.zip", client.path(), [&](const std::string& t) { texts.push_back(t); });
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (std::vector<std::string>{"Alpha", "Questie"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"installation de Alpha", "installation de Questie"}));
    EXPECT_EQ(tree(addons), (std::vector<std::string>{
                                "Alpha/", "Alpha/Alpha-Extra.toc", "Alpha/Alpha.toc", "Alpha/Core.lua", "Alpha/Empty/",
                                "Alpha/Libs/", "Alpha/Libs/Lib/", "Alpha/Libs/Lib/Lib.toc", "Other/", "Other/Other.toc",
                                "Questie/", "Questie/Questie.toc", "Questie/Sub/", "Questie/Sub/q.lua"}));
    EXPECT_EQ(read_file(addons / "Alpha/Core.lua"), "core");
    EXPECT_EQ(find(client.path(), "Questie").version, "9");

    // An archive whose .toc lies at its root installs the whole archive.
    write_test_zip(src / "root.zip", {{"Pack.toc", "p"}, {"lib/a.lua", "a"}});
    // The callback may be left out.
    ASSERT_EQ(install_addons_from_zip(src / "root.zip", client.path(), nullptr).value(),
              std::vector<std::string>{"Pack"});
    EXPECT_EQ(read_file(addons / "Pack/lib/a.lua"), "a");
    EXPECT_EQ(read_file(addons / "Pack/Pack.toc"), "p");
}

// Windows refuses a plain path past 260 characters: a client folder that fits
// may not fit once its AddOn work folder and the AddOn's own folders are added.
// The install, its replace, the switch off and the removal all take such paths.
TEST(AddonInstall, AClientFolderDeepEnoughToPassTheSystemsLimit) {
    ScratchDir src;
    ScratchDir dir;
    fs::path client = dir.path();
    while (client.native().size() < 240) client /= "Jeux tres longs";
    const fs::path addons = client / "Interface/AddOns";
    write_file(addons / "Alpha/old.lua", "ancien");
    write_test_zip(src / "pack.zip", {{"Alpha/Alpha.toc", "## Title: Alpha\n"},
                                      {"Alpha/Libs/UneBibliothequeAuNomAssezLong/Module/Core.lua", "core"}});
    auto r = install_addons_from_zip(src / "pack.zip", client, nullptr);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(tree(addons), (std::vector<std::string>{"Alpha/", "Alpha/Alpha.toc", "Alpha/Libs/",
                                                      "Alpha/Libs/UneBibliothequeAuNomAssezLong/",
                                                      "Alpha/Libs/UneBibliothequeAuNomAssezLong/Module/",
                                                      "Alpha/Libs/UneBibliothequeAuNomAssezLong/Module/Core.lua"}));
    // Disabling renames the folder to Alpha.off and deleting removes it, both through the same
    // deep path.
    ASSERT_TRUE(set_addon_enabled(find(client, "Alpha"), false));
    EXPECT_TRUE(fs::is_directory(addons / "Alpha.off"));
    ASSERT_TRUE(delete_addon(find(client, "Alpha")));
    EXPECT_TRUE(tree(addons).empty());
}

TEST(AddonInstall, HostileEntriesWriteNothingOutsideTheAddon) {
    ScratchDir src;
    ScratchDir client;
    // Made unique to this process, so a file at this absolute path after the install can only come
    // from this run.
    const std::string absolute = fmt::format("/qro-addon-test-{}", ::getpid());
    write_test_zip(src / "evil.zip", {
                                         {"Alpha/Alpha.toc", "t"},
                                         {"Alpha/../x.lua", "x"},
                                         {"Alpha/../../../evil.lua", "x"},
                                         {"Alpha//etc/x", "x"},
                                         {"Alpha/a..b.lua", "x"},
                                         {"Alpha/./y.lua", "x"},
                                         {"Alpha\\..\\w.lua", "x"},
                                         {"Alpha/ok/fine.lua", "bien"},
                                         {"Root.toc", "r"},
                                         {absolute + "/abs.lua", "x"},
                                         {"../up.lua", "x"},
                                         {"sub//z.lua", "x"},
                                         {"sain.lua", "s"},
                                     });
    auto r = install_addons_from_zip(src / "evil.zip", client.path(), nullptr);
    ASSERT_TRUE(r) << r.error();
    // Root comes first. As the root AddOn it takes the whole archive, Alpha's folder included,
    // while Alpha is also installed on its own.
    EXPECT_EQ(*r, (std::vector<std::string>{"Root", "Alpha"}));
    // Empty and "." components stay inside: they are installed without them.
    const std::string abs_folder = absolute.substr(1);
    // No entry containing ".." appears anywhere, a..b.lua included; the absolute name lands inside
    // Root as a relative folder.
    std::vector<std::string> expected{"Interface/", "Interface/AddOns/"};
    for (const std::string addon : {"Interface/AddOns/Alpha/", "Interface/AddOns/Root/Alpha/"})
        for (const char* f : {"", "Alpha.toc", "etc/", "etc/x", "ok/", "ok/fine.lua", "y.lua"})
            expected.push_back(addon + f);
    for (const std::string f : {"", "Root.toc", "sain.lua", "sub/", "sub/z.lua"})
        expected.push_back("Interface/AddOns/Root/" + f);
    expected.push_back("Interface/AddOns/Root/" + abs_folder + "/");
    expected.push_back("Interface/AddOns/Root/" + abs_folder + "/abs.lua");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(client.path()), expected);
    // Nothing was written beside the archive.
    EXPECT_EQ(tree(src.path()), std::vector<std::string>{"evil.zip"});
    EXPECT_FALSE(fs::exists(absolute));

    // .toc names that would make the AddOns or Interface folder the one replaced.
    write_file(client / "Interface/AddOns/Keep/Keep.toc", "k");
    // These .toc files would name the AddOn ".", ".." or nothing, so none is chosen and the
    // archive is refused.
    write_test_zip(src / "dots.zip", {{"..toc", ""}, {"x/...toc", ""}, {"x/.toc", ""}, {"x/a.lua", ""}});
    auto dots = install_addons_from_zip(src / "dots.zip", client.path(), nullptr);
    ASSERT_FALSE(dots);
    EXPECT_EQ(dots.error(), "aucun fichier .toc trouvé : ce n'est pas une archive d'AddOn");
    // The AddOns already installed are left as they were.
    EXPECT_EQ(read_file(client / "Interface/AddOns/Keep/Keep.toc"), "k");
    EXPECT_TRUE(fs::exists(client / "Interface/AddOns/Alpha/Alpha.toc"));
}

// A name Windows cannot give a file of its own (a drive, a device, a character
// it refuses, a final point or blank) refuses the whole archive, naming the
// entry, before anything changes.
TEST(AddonInstall, NamesWindowsCannotHoldRefuseTheArchive) {
    ScratchDir src;
    ScratchDir client;
    const fs::path addons = client / "Interface/AddOns";
    write_file(addons / "Alpha/Alpha.toc", "installé");
    // Taken once, because every refused archive must leave exactly this tree.
    const auto before = tree(client.path());
    for (const std::string entry :
         {"Alpha/CON.lua", "Alpha/Sub/nul", "Alpha/lpt1.txt/x.lua", "Alpha/fin.", "Alpha/fin /x.lua", "Alpha/a?b.lua",
          "Alpha/a<b>.lua", "Alpha/a\"b\".lua", "Alpha/a|b.lua", "Alpha/a*.lua", "Alpha/C:/x.lua", "Alpha/a\rb.lua"}) {
        // The archive is rebuilt for each name, with good entries before the refused one, so any
        // partial write would show in the tree.
        write_test_zip(src / "pack.zip", {{"Alpha/Alpha.toc", "nouveau"}, {"Alpha/ok.lua", "ok"}, {entry, "x"}});
        auto r = install_addons_from_zip(src / "pack.zip", client.path(), nullptr);
        ASSERT_FALSE(r) << entry;
        // The error names the refused entry, using the shared refusal text.
        EXPECT_EQ(r.error(), qro::util::refused_entry_text(entry));
        EXPECT_EQ(tree(client.path()), before) << entry;
    }
    // The same below an AddOn at the archive's root.
    write_test_zip(src / "root.zip", {{"Pack.toc", "p"}, {"C:/x.lua", "x"}});
    EXPECT_EQ(install_addons_from_zip(src / "root.zip", client.path(), nullptr).error(),
              qro::util::refused_entry_text("C:/x.lua"));
    EXPECT_EQ(tree(client.path()), before);
}

// The new copy is written beside the installed one and takes its place only when
// whole: a failure part-way (here a damaged entry) leaves the installed AddOn as
// it was, and nothing of the new one.
TEST(AddonInstall, AFailurePartWayLeavesTheInstalledAddonWhole) {
    ScratchDir src;
    ScratchDir client;
    const fs::path addons = client / "Interface/AddOns";
    write_file(addons / "Alpha/Alpha.toc", "## Version: 1\n");
    write_file(addons / "Alpha/Libs/old.lua", "ancien");
    const auto before = tree(client.path());
    // The find below succeeds only if these bytes lie in the archive unchanged; changing one of
    // them then makes reading the entry fail.
    const std::string damaged(4096, 'd');
    write_test_zip(src / "pack.zip", {{"Alpha/Alpha.toc", "## Version: 2\n"},
                                      {"Alpha/Core.lua", "core"},
                                      {"Alpha/Big.lua", damaged, false},
                                      {"Alpha/Last.lua", "last"}});
    {
        std::string bytes = read_file(src / "pack.zip");
        const auto at = bytes.find(damaged);
        ASSERT_NE(at, std::string::npos);
        // Last.lua follows the damaged entry, so the failure comes part-way, after Alpha.toc and
        // Core.lua have been written.
        bytes[at + 2000] = 'X';
        write_file(src / "pack.zip", bytes);
    }
    auto r = install_addons_from_zip(src / "pack.zip", client.path(), nullptr);
    ASSERT_FALSE(r);
    // The whole tree matches, so neither the installed Alpha nor any work folder for the new one
    // is left changed.
    EXPECT_EQ(tree(client.path()), before);
    EXPECT_EQ(read_file(addons / "Alpha/Libs/old.lua"), "ancien");
    EXPECT_EQ(find(client.path(), "Alpha").version, "1");

    // Work folders left by a launcher that ended are no AddOns, and the next
    // installation removes them.
    qro::platform::SpawnRequest quick;
    quick.program = "/bin/true";
    auto ended = qro::platform::spawn(quick);
    ASSERT_TRUE(ended) << ended.error();
    // A work-folder tag led by the id of a process that has ended, which the wait below makes
    // certain.
    const std::string stale_tag = std::to_string(ended->id()) + "-0123456789ab";
    ASSERT_TRUE(ended->wait());
    write_file(addons / (".tmp-" + stale_tag) / "Alpha.toc", "moitié");
    write_file(addons / (".old-" + stale_tag) / "Alpha.toc", "ancien");
    // Folders named .tmp- or .old- followed by a tag are not listed as AddOns.
    EXPECT_EQ(names(list_addons(client.path())), std::vector<std::string>{"Alpha"});
    write_test_zip(src / "good.zip", {{"Alpha/Alpha.toc", "## Version: 2\n"}, {"Alpha/Core.lua", "core"}});
    ASSERT_TRUE(install_addons_from_zip(src / "good.zip", client.path(), nullptr));
    // The stale work folders are gone after the next install.
    EXPECT_EQ(tree(addons), (std::vector<std::string>{"Alpha/", "Alpha/Alpha.toc", "Alpha/Core.lua"}));
}

// Thousands of AddOns in one archive: choosing them and sharing out the entries
// costs no more than a few passes over the names.
TEST(AddonInstall, CostStaysLinearInTheEntries) {
    constexpr std::size_t kAddons = 100000;
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < kAddons; ++i) {
        // Two entries per AddOn, so A7's entries sit at indexes 14 and 15, as checked below.
        entries.push_back(fmt::format("A{}/A{}.toc", i, i));
        entries.push_back(fmt::format("A{}/Sub/code.lua", i));
    }
    // Processor time, as other suites share the machine: a cost that grows with the
    // square of the entries takes minutes here, a linear one well under a second.
    const std::clock_t start = std::clock();
    const auto accepted = choose_addon_candidates(entries);
    const auto files = addon_files(entries, accepted).value();
    // Dividing by CLOCKS_PER_SEC turns clock ticks into seconds of processor time.
    const double spent = double(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_EQ(accepted.size(), kAddons);
    ASSERT_EQ(files.size(), kAddons);
    EXPECT_EQ(files[7], (std::vector<AddonFile>{{14, "A7.toc", false}, {15, "Sub/code.lua", false}}));
    // Five seconds leaves ample room over a linear cost of well under a second.
    EXPECT_LT(spent, 5.0);
}

TEST(AddonInstall, FilesOfEachAddon) {
    // Entry 4 holds ".." and is left out of every list.
    const std::vector<std::string> entries = {
        "Alpha/",     "Alpha/Alpha.toc", "Alpha//x.lua",  "Alpha/./y/",
        "Alpha/a..b", "Root.toc",        "Beta/Beta.toc", "Beta/.//",
    };
    const auto accepted = choose_addon_candidates(entries);
    // The root AddOn comes first, then the others in prefix order.
    ASSERT_EQ(accepted, (std::vector<AddonCandidate>{{"", "Root"}, {"Alpha/", "Alpha"}, {"Beta/", "Beta"}}));
    using F = AddonFile;
    // One list per accepted AddOn, each item giving entry index, path inside the AddOn and whether
    // it is a folder. Empty and "." components are dropped, so "Alpha/./y/" becomes folder y. The
    // root AddOn lists every entry, the other AddOns' entries included, and an entry that names an
    // AddOn's own folder appears only in the root list.
    EXPECT_EQ(addon_files(entries, accepted).value(),
              (std::vector<std::vector<F>>{
                  {{0, "Alpha", true},
                   {1, "Alpha/Alpha.toc", false},
                   {2, "Alpha/x.lua", false},
                   {3, "Alpha/y", true},
                   {5, "Root.toc", false},
                   {6, "Beta/Beta.toc", false},
                   {7, "Beta", true}},
                  {{1, "Alpha.toc", false}, {2, "x.lua", false}, {3, "y", true}},
                  {{6, "Beta.toc", false}},
              }));
}

// A .toc is read line by line: a huge one costs no more memory than its longest
// kept line, and a tag on its last line is still found.
TEST(AddonList, AHugeTocIsReadInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit below allows";
#endif
    ScratchDir client;
    const fs::path toc = client / "Interface/AddOns/Big/Big.toc";
    // The Title is on the first line and the Version comes 256 MiB further on.
    write_file(toc, "## Title: Grand\n");
    {
        // Opening with in|out does not truncate, so the seek goes past the end and the write
        // leaves a gap read as zero bytes: one line of about 256 MiB between the two tags.
        std::ofstream out(toc, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(std::streamoff{256} << 20);
        out << "\n## Version: 9\n";
    }
    // The child starts afresh instead of being a plain fork of a process that may have other
    // threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The limit applies in the child only, where reading the long line whole would need more than
    // 128 MiB and fail. _Exit ends the child without running exit handlers, so its exit code is
    // the check's result alone.
    EXPECT_EXIT(
        {
            qro::test::limit_address_space(std::uint64_t{128} << 20);
            auto list = list_addons(client.path());
            std::_Exit(list.size() == 1 && list[0].title == "Grand" && list[0].version == "9" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(AddonInstall, AnArchiveThatIsAPipeIsRefusedWithoutBlocking) {
    ScratchDir src;
    ScratchDir client;
    // Opening a pipe for reading waits for a writer, and none ever comes here.
    qro::test::make_fifo(src / "tuyau.zip");
    std::expected<std::vector<std::string>, std::string> r;
    EXPECT_TRUE(qro::test::ends_without_blocking(
        src / "tuyau.zip", [&] { r = install_addons_from_zip(src / "tuyau.zip", client.path(), nullptr); }));
    ASSERT_FALSE(r);
    // The pipe is refused with the system's invalid-argument text after its path.
    EXPECT_EQ(r.error(), (src / "tuyau.zip").string() + " : Argument invalide");
    // Nothing is created in the client.
    EXPECT_TRUE(fs::is_empty(client.path()));
}

TEST(AddonInstall, Failures) {
    ScratchDir src;
    ScratchDir client;
    write_file(src / "texte.zip", "pas une archive");
    write_test_zip(src / "readme.zip", {{"readme.txt", "r"}});
    write_test_zip(src / "alpha.zip", {{"Alpha/Alpha.toc", "t"}});
    // An absent file gives its path and the system's text. A file that is not a zip gives the
    // reader's Format text after "archive illisible". A zip with no .toc is refused as not an
    // AddOn archive.
    const std::pair<fs::path, std::string> cases[] = {
        {src / "absent.zip", (src / "absent.zip").string() + " : Fichier ou dossier introuvable"},
        {src / "texte.zip", "archive illisible : format zip non reconnu"},
        {src / "readme.zip", "aucun fichier .toc trouvé : ce n'est pas une archive d'AddOn"},
    };
    for (const auto& [archive, text] : cases) {
        auto r = install_addons_from_zip(archive, client.path(), nullptr);
        ASSERT_FALSE(r) << archive;
        EXPECT_EQ(r.error(), text);
    }
    EXPECT_TRUE(fs::is_empty(client.path()));  // not even the AddOns folder

    // A plain file where the AddOn's folder should go is refused with the AddOn's name and left as
    // it was.
    write_file(client / "Interface/AddOns/Alpha", "un fichier");
    EXPECT_EQ(install_addons_from_zip(src / "alpha.zip", client.path(), nullptr).error(),
              "Alpha : Ce n'est pas un dossier");
    EXPECT_EQ(read_file(client / "Interface/AddOns/Alpha"), "un fichier");

    ScratchDir blocked;
    write_file(blocked / "Interface", "un fichier");
    // With Interface being a file, the error names no path.
    EXPECT_EQ(install_addons_from_zip(src / "alpha.zip", blocked.path(), nullptr).error(), "Ce n'est pas un dossier");
}

TEST(AddonEnable, RenamesDeletesAndRefuses) {
    ScratchDir client;
    const fs::path addons = client / "Interface/AddOns";
    write_file(addons / "Alpha/Alpha.toc", "a");
    write_file(addons / "Beta/Beta.toc", "b");
    write_file(addons / "Beta.off/Beta.toc", "ancien");

    // Disabling renames the folder to Alpha.off.
    ASSERT_TRUE(set_addon_enabled(find(client.path(), "Alpha"), false));
    EXPECT_TRUE(fs::is_directory(addons / "Alpha.off"));
    EXPECT_FALSE(fs::exists(addons / "Alpha"));
    auto alpha = find(client.path(), "Alpha");
    EXPECT_FALSE(alpha.enabled);
    ASSERT_TRUE(set_addon_enabled(alpha, false));  // already disabled: nothing happens
    EXPECT_TRUE(fs::is_directory(addons / "Alpha.off"));
    ASSERT_TRUE(set_addon_enabled(alpha, true));
    EXPECT_EQ(read_file(addons / "Alpha/Alpha.toc"), "a");

    // Both Beta folders are listed under the same name, so the enabled one is picked out.
    auto beta = list_addons(client.path());
    auto enabled_beta =
        std::find_if(beta.begin(), beta.end(), [](const AddonInfo& a) { return a.name == "Beta" && a.enabled; });
    ASSERT_NE(enabled_beta, beta.end());
    // Disabling Beta would need the name Beta.off, which is taken, so it is refused and neither
    // folder changes.
    auto r = set_addon_enabled(*enabled_beta, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (addons / "Beta.off").string() + " existe déjà");
    EXPECT_EQ(read_file(addons / "Beta/Beta.toc"), "b");
    EXPECT_EQ(read_file(addons / "Beta.off/Beta.toc"), "ancien");

    // Built by hand rather than listed, this AddonInfo has a bare relative path and is refused
    // with "dossier inconnu".
    AddonInfo bare;
    bare.name = "Gamma";
    bare.path = "Gamma";
    bare.enabled = true;
    EXPECT_EQ(set_addon_enabled(bare, false).error(), "dossier inconnu");

    // Deleting removes the folder; deleting it again gives the system's not-found text after the
    // AddOn's name.
    ASSERT_TRUE(delete_addon(find(client.path(), "Alpha")));
    EXPECT_FALSE(fs::exists(addons / "Alpha"));
    AddonInfo gone;
    gone.name = "Alpha";
    gone.path = addons / "Alpha";
    EXPECT_EQ(delete_addon(gone).error(), "Alpha : Fichier ou dossier introuvable");
}
