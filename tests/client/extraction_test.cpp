#include "client/extraction.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "client/archives.h"
#include "client/tools.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "platform/system.h"
#include "platform/utf8.h"
#ifdef _WIN32
#include <thread>

#include "platform/win32/text.h"
#else
#include "support/mounts.h"
#endif
#include "support/pe_image.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qro::client;
using qro::shared::LineReceiver;
using qro::shared::make_line_channel;
using qro::test::write_file;
using qro::test::write_standin_control;

namespace {

std::vector<std::string> drain(LineReceiver& rx) {
    std::vector<std::string> out;
    while (auto line = rx.recv_timeout(300ms)) out.push_back(*line);
    return out;
}

void make_files(const fs::path& folder, int count) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) write_file(folder / ("f" + std::to_string(i)), "");
}

std::uint64_t inode_of(const fs::path& p) {
    const auto id = qro::platform::file_id(p);
    return id ? id->index : 0;
}

// An installation root whose four tools are the stand-in, each making enough of its set.
struct Installation {
    fs::path root;
    fs::path data;
    explicit Installation(fs::path r) : root(std::move(r)), data(qro::paths::resolve_server_data_dir(root)) {
        for (const char* name : {"ad.exe", "vmap_extractor.exe", "vmap_assembler.exe", "MoveMapGen.exe"})
            qro::test::install_standin(tool(name));
        write_standin_control(tool("ad.exe"),
                              {{"create", {{"dbc", 180}, {"maps", 3}}}, {"print", {"Extraction des DBC"}}});
        write_standin_control(tool("vmap_extractor.exe"), {{"create", {{"Buildings", 2}}}});
        write_standin_control(tool("vmap_assembler.exe"), {{"create", {{"vmaps", 2}}}});
        write_standin_control(tool("MoveMapGen.exe"), {{"create", {{"mmaps", 2}}}});
    }
    fs::path tool(const char* name) const { return qro::paths::resolve_extractors_dir(root) / name; }
    std::size_t runs(const char* name) const { return qro::test::read_standin_calls(tool(name)).size(); }
};

// A client with every required archive, one optional archive and the player's own patches.
void make_client(const fs::path& client) {
    write_file(client / "WoW.exe", qro::test::make_pe_image(std::nullopt).bytes);
    for (auto name : REQUIRED_ARCHIVES) write_file(client / "Data" / std::string(name), std::string(name));
    write_file(client / "Data/frFR/base-frFR.MPQ", "base");
    write_file(client / "Data/patch-4.MPQ", "joueur");
    write_file(client / "Data/frFR/patch-frFR-3.mpq", "joueur");
    write_file(client / "Data/patch-5.MPQ.off", "désactivé");
    write_file(client / "Data/PATCH-2.mpq", "officiel, autre casse");
}

// What a tool was shown: relative name -> inode, every file with more than one link.
std::map<std::string, std::uint64_t> linked_view(const qro::util::Json& seen) {
    std::map<std::string, std::uint64_t> out;
    for (const auto& [name, file] : seen["view"].items()) {
        EXPECT_GE(file["links"].get<std::uint64_t>(), 2u) << name;
        out[name] = file["inode"].get<std::uint64_t>();
    }
    return out;
}

struct StatusLog {
    std::vector<std::string> statuses;
    ExtractionStatus status() {
        return [this](std::string_view s) { statuses.emplace_back(s); };
    }
};

// The DBC and maps extracted through `view`: ad.exe is given it and sees the
// client's files linked there; the view is gone afterwards.
void expect_extracted_through(const Installation& inst, const fs::path& client, const fs::path& view,
                              const qro::shared::LineSender& tx, StatusLog& run) {
    ASSERT_TRUE(extract_client_data(inst.root, client, {ExtractionStep::DbcAndMaps}, tx, run.status()));
    EXPECT_EQ(qro::test::read_standin_calls(inst.tool("ad.exe"))[0].args[1], view.string());
    EXPECT_EQ(linked_view(qro::test::read_standin_seen(inst.tool("ad.exe"))[0])["WoW.exe"],
              inode_of(client / "WoW.exe"));
    EXPECT_FALSE(fs::exists(view));
}

}  // namespace

TEST(ClientData, Thresholds) {
    qro::test::ScratchDir root;
    const fs::path data = root / "Server/Data";
    make_files(data / "dbc", 179);
    make_files(data / "maps", 2999);
    make_files(data / "vmaps", 4999);
    make_files(data / "mmaps", 999);
    fs::create_directories(data / "dbc/sous-dossier");  // folders do not count
    auto sets = check_client_data(root.path());
    ASSERT_EQ(sets.size(), 4u);
    EXPECT_EQ(sets[0], (qro::DataSetStatus{"dbc", false}));
    EXPECT_EQ(sets[1], (qro::DataSetStatus{"maps", false}));
    EXPECT_EQ(sets[2], (qro::DataSetStatus{"vmaps", false}));
    EXPECT_EQ(sets[3], (qro::DataSetStatus{"mmaps", false}));

    for (const char* set : {"dbc", "maps", "vmaps", "mmaps"}) write_file(data / set / "last", "");
    for (const auto& s : check_client_data(root.path())) EXPECT_TRUE(s.present) << s.name;

    ASSERT_TRUE(write_mmaps_marker(root.path()));
    EXPECT_FALSE(check_client_data(root.path())[3].present);
    EXPECT_TRUE(check_client_data(root.path())[0].present);
}

TEST(ClientData, ThreadsForTheFirstGeneration) {
    const std::pair<std::optional<unsigned>, unsigned> cases[] = {{1, 1}, {2, 1}, {3, 1},
                                                                  {4, 2}, {8, 6}, {std::nullopt, 2}};
    for (auto [processors, threads] : cases)
        EXPECT_EQ(extraction_mmaps_threads(processors), threads) << processors.value_or(0);
}

TEST(Extraction, AllStepsOnAViewOfHardLinks) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    const fs::path client = dir / "client";
    make_client(client);
    const std::vector<fs::path> views = {dir / "volume/QLOR-extract", dir / "root/UserData/extract-view"};
    write_file(views[0] / "reste.txt", "left by an interrupted run");
    auto [tx, rx] = make_line_channel();
    StatusLog run;

    auto result = extract_client_data(inst.root, client,
                                      {ExtractionStep::Mmaps, ExtractionStep::Vmaps, ExtractionStep::DbcAndMaps}, tx,
                                      run.status(), views);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(run.statuses, (std::vector<std::string>{
                                "extraction des DBC et des cartes", "extraction des modèles de collision (vmaps)",
                                "assemblage des vmaps", "génération des cartes de déplacement (mmaps, long)"}));

    // The view: hard links to WoW.exe and the official archives present, nothing else.
    std::map<std::string, std::uint64_t> expected;
    expected["WoW.exe"] = inode_of(client / "WoW.exe");
    for (auto name : REQUIRED_ARCHIVES)
        expected["Data/" + std::string(name)] = inode_of(client / "Data" / std::string(name));
    expected["Data/frFR/base-frFR.MPQ"] = inode_of(client / "Data/frFR/base-frFR.MPQ");
    auto ad = qro::test::read_standin_calls(inst.tool("ad.exe"));
    ASSERT_EQ(ad.size(), 1u);
    EXPECT_EQ(ad[0].args, (std::vector<std::string>{"-i", views[0].string(), "-o", inst.data.string()}));
    EXPECT_EQ(fs::path(ad[0].cwd), inst.data);
    EXPECT_EQ(linked_view(qro::test::read_standin_seen(inst.tool("ad.exe"))[0]), expected);

    auto extractor = qro::test::read_standin_calls(inst.tool("vmap_extractor.exe"));
    ASSERT_EQ(extractor.size(), 1u);
    EXPECT_EQ(extractor[0].args,
              (std::vector<std::string>{"-d", (views[0] / "Data").string(), "-o", inst.data.string()}));
    EXPECT_EQ(linked_view(qro::test::read_standin_seen(inst.tool("vmap_extractor.exe"))[0]).size(), 11u);
    auto assembler = qro::test::read_standin_calls(inst.tool("vmap_assembler.exe"));
    ASSERT_EQ(assembler.size(), 1u);
    EXPECT_EQ(assembler[0].args,
              (std::vector<std::string>{(inst.data / "Buildings").string(), (inst.data / "vmaps").string()}));
    auto generator = qro::test::read_standin_calls(inst.tool("MoveMapGen.exe"));
    ASSERT_EQ(generator.size(), 1u);
    EXPECT_EQ(generator[0].args,
              build_movemapgen_args(inst.root, extraction_mmaps_threads(qro::platform::processor_count())));
    EXPECT_TRUE(qro::test::read_standin_seen(inst.tool("MoveMapGen.exe"))[0]["marker"].get<bool>());

    EXPECT_FALSE(fs::exists(views[0]));
    EXPECT_FALSE(fs::exists(views[1]));
    EXPECT_FALSE(fs::exists(make_mmaps_marker_path(inst.root)));
    EXPECT_EQ(drain(rx), (std::vector<std::string>{"[extraction] archives non officielles ignorées : patch-4.MPQ, " +
                                                       qro::platform::shown_path_text("frFR/patch-frFR-3.mpq"),
                                                   "[ad] Extraction des DBC"}));
}

TEST(Extraction, SecondCandidateWhenTheFirstFails) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    make_client(dir / "client");
    write_file(dir / "not-a-folder", "");
    const std::vector<fs::path> views = {dir / "not-a-folder/QLOR-extract", dir / "root/UserData/extract-view"};
    auto [tx, rx] = make_line_channel();
    StatusLog run;
    ASSERT_TRUE(extract_client_data(inst.root, dir / "client", {ExtractionStep::DbcAndMaps}, tx, run.status(), views));
    EXPECT_EQ(qro::test::read_standin_calls(inst.tool("ad.exe"))[0].args[1], views[1].string());
    EXPECT_FALSE(fs::exists(views[1]));
    EXPECT_EQ(inst.runs("vmap_extractor.exe") + inst.runs("MoveMapGen.exe"), 0u);
}

TEST(Extraction, StopsAtTheFirstFailure) {
    struct Case {
        const char* what;
        qro::util::Json ad_control;
        std::string error;
    };
    const Case cases[] = {
        {"tool fails", {{"exit_code", 3}}, "ad a échoué (code 3)"},
        {"too few DBC files",
         {{"create", {{"dbc", 150}}}},
         "ad.exe n'a pas extrait les DBC (locale du client non détectée ?)"},
    };
    for (const auto& c : cases) {
        qro::test::ScratchDir dir;
        Installation inst(dir / "root");
        write_standin_control(inst.tool("ad.exe"), c.ad_control);
        make_client(dir / "client");
        const std::vector<fs::path> views = {dir / "QLOR-extract"};
        auto [tx, rx] = make_line_channel();
        StatusLog run;
        auto r = extract_client_data(inst.root, dir / "client",
                                     {ExtractionStep::DbcAndMaps, ExtractionStep::Vmaps, ExtractionStep::Mmaps}, tx,
                                     run.status(), views);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(inst.runs("ad.exe"), 1u) << c.what;
        EXPECT_EQ(inst.runs("vmap_extractor.exe") + inst.runs("MoveMapGen.exe"), 0u) << c.what;
        EXPECT_FALSE(fs::exists(make_mmaps_marker_path(inst.root))) << c.what;
        EXPECT_FALSE(fs::exists(views[0])) << c.what;
    }
}

// A stop asked while a tool runs ends that tool; the sets its step fills stay
// missing, however many files it wrote, until the step runs again to its end.
TEST(Extraction, AStepCutShortByAStopEndsItsToolAndLeavesItsSetsMissing) {
    struct Case {
        ExtractionStep step;
        const char* tool;
        std::vector<std::pair<const char*, int>> sets;  // what the tool writes before it would go on
    };
    const Case cases[] = {
        {ExtractionStep::DbcAndMaps, "ad.exe", {{"dbc", 180}, {"maps", 3000}}},
        {ExtractionStep::Vmaps, "vmap_assembler.exe", {{"vmaps", 5000}}},
        {ExtractionStep::Mmaps, "MoveMapGen.exe", {{"mmaps", 1000}}},
    };
    const auto present = [](const fs::path& root, const char* set) {
        for (const auto& s : check_client_data(root))
            if (s.name == set) return s.present;
        return false;
    };
    for (const auto& c : cases) {
        // Wine makes thousands of files slow: one step shows the Windows side.
        if (qro::test::under_wine() && c.step != ExtractionStep::Mmaps) continue;
        qro::test::ScratchDir dir;
        Installation inst(dir / "root");
        make_client(dir / "client");
        qro::util::Json create = qro::util::Json::object();
        for (auto [set, count] : c.sets) create[set] = count;
        write_standin_control(inst.tool(c.tool), {{"create", create}, {"run_ms", 60'000}});
        auto [tx, rx] = make_line_channel();
        StatusLog run;
        // Asked once the tool has written all its files.
        const ToolWait wait{
            [&] {
                for (auto [set, count] : c.sets)
                    if (qro::util::count_files_in_dir(inst.data / set) < static_cast<std::uint64_t>(count))
                        return false;
                return true;
            },
            20ms};
        const std::vector<fs::path> views = {dir / "QLOR-extract"};
        auto r = extract_client_data(inst.root, dir / "client", {c.step}, tx, run.status(), views, wait);
        ASSERT_FALSE(r) << c.tool;
        EXPECT_EQ(r.error(), fs::path(c.tool).stem().string() + " interrompu");
        const auto calls = qro::test::read_standin_calls(inst.tool(c.tool));
        ASSERT_EQ(calls.size(), 1u) << c.tool;
        EXPECT_TRUE(qro::platform::process_has_ended(calls[0].pid)) << c.tool;
        EXPECT_FALSE(fs::exists(views[0])) << c.tool;
        for (auto [set, count] : c.sets) EXPECT_FALSE(present(inst.root, set)) << c.tool << " " << set;

        // Run to its end over the files already there, the step makes its sets present.
        write_standin_control(inst.tool(c.tool), qro::util::Json::object());
        ASSERT_TRUE(extract_client_data(inst.root, dir / "client", {c.step}, tx, run.status(), views)) << c.tool;
        for (auto [set, count] : c.sets) EXPECT_TRUE(present(inst.root, set)) << c.tool << " " << set;
    }
}

TEST(Extraction, MovementMapsOnly) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    write_standin_control(inst.tool("MoveMapGen.exe"), {{"create", {{"mmaps", 1000}}}, {"exit_code", 1}});
    make_client(dir / "client");
    const std::vector<fs::path> views = {dir / "QLOR-extract"};
    auto [tx, rx] = make_line_channel();
    StatusLog run;
    auto r = extract_client_data(inst.root, dir / "client", {ExtractionStep::Mmaps}, tx, run.status(), views);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "MoveMapGen a échoué (code 1)");
    EXPECT_EQ(run.statuses, std::vector<std::string>{"génération des cartes de déplacement (mmaps, long)"});
    EXPECT_TRUE(drain(rx).empty());  // no archive listing without a view
    EXPECT_TRUE(qro::test::read_standin_seen(inst.tool("MoveMapGen.exe"))[0]["view"].is_null());
    EXPECT_EQ(inst.runs("ad.exe"), 0u);
    // The failed generation keeps its marker: 1000 files do not make the set present.
    EXPECT_TRUE(fs::exists(make_mmaps_marker_path(inst.root)));
    EXPECT_FALSE(check_client_data(inst.root)[3].present);
}

TEST(Extraction, NothingToDoOrNowhereToWrite) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    auto [tx, rx] = make_line_channel();
    StatusLog run;
    ASSERT_TRUE(extract_client_data(inst.root, dir / "client", {}, tx, run.status(), {dir / "QLOR-extract"}));
    EXPECT_TRUE(fs::is_directory(inst.data));
    EXPECT_TRUE(run.statuses.empty());

    write_file(dir / "other/Server", "a file where the folder belongs");
    auto r = extract_client_data(dir / "other", dir / "client", {ExtractionStep::DbcAndMaps}, tx, run.status(),
                                 {dir / "QLOR-extract"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Ce n'est pas un dossier");
    EXPECT_TRUE(run.statuses.empty());
}

// The tools are narrow programs: they read their arguments and open paths in the
// ANSI code page (the stand-in does so too here). Under a folder whose name that
// code page lacks (a Cyrillic user name on a French Windows), or holds only by a
// look-alike, they are given names it holds, and the first extraction runs; what
// they print in that code page, the paths they were given, reaches the log as text.
TEST(Extraction, ToolsFindTheirPathsUnderAnyFolderNameInEveryCodePage) {
    for (const char* name : {"Jeux vidéo", "Игры", "ゲーム"}) {
        SCOPED_TRACE(name);
        qro::test::ScratchDir dir;
        const fs::path base = dir / qro::platform::utf8_path(name);
        Installation inst(base / "root");
        const std::pair<const char*, qro::util::Json> tools[] = {
            {"ad.exe", {{"create", {{"dbc", 180}, {"maps", 3}}}, {"echo_argument", 3}}},
            {"vmap_extractor.exe", {{"create", {{"Buildings", 2}}}}},
            {"vmap_assembler.exe", {{"create", {{"vmaps", 2}}}}},
            {"MoveMapGen.exe", {{"create", {{"mmaps", 2}}}}},
        };
        for (auto [tool, control] : tools) {
            control["narrow_arguments"] = true;
            write_standin_control(inst.tool(tool), control);
        }
        make_client(base / "client");
        const std::vector<fs::path> views = {base / "QLOR-extract"};
        auto [tx, rx] = make_line_channel();
        StatusLog run;
        auto r = extract_client_data(inst.root, base / "client",
                                     {ExtractionStep::DbcAndMaps, ExtractionStep::Vmaps, ExtractionStep::Mmaps}, tx,
                                     run.status(), views);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(linked_view(qro::test::read_standin_seen(inst.tool("ad.exe"))[0]).size(), 12u);
        EXPECT_EQ(linked_view(qro::test::read_standin_seen(inst.tool("vmap_extractor.exe"))[0]).size(), 11u);
        const auto lines = drain(rx);
        ASSERT_EQ(lines.size(), 2u);
        ASSERT_TRUE(lines[1].starts_with("[ad] ")) << lines[1];
        std::error_code ec;
        EXPECT_TRUE(fs::equivalent(qro::platform::utf8_path(lines[1].substr(5)), inst.data, ec)) << lines[1];
        EXPECT_FALSE(fs::exists(views[0]));
    }
}

// ad.exe copies its -i and -o paths into buffers of 128 bytes (the stand-in ends
// on a longer one, the real one overflows them). Past that, a folder goes by its
// path from the working folder (Server/Data) or by its short name; one that fits
// in no form refuses the step before the tool runs, naming the folder.
TEST(Extraction, AdIsGivenItsFoldersInAFormThatFitsItsBuffers) {
    const std::string long_name(120, 'r');
    struct Case {
        const char* what;
        fs::path root;                  // below the scratch folder
        std::vector<fs::path> views;    // likewise
        std::vector<std::string> args;  // "<view>", "<data>": its own path; "": its short name
        bool refused;
    };
    const fs::path up = fs::path("..") / "..";
    const Case cases[] = {
        {"a long root, the view beside", long_name, {"QLOR-extract"}, {"-i", "<view>", "-o", "."}, false},
        {"a long root, the view in it",
         long_name,
         {fs::path(long_name) / "UserData/extract-view"},
         {"-i", (up / "UserData" / "extract-view").string(), "-o", "."},
         false},
#ifdef _WIN32
        {"a long view far from the root",
         "root",
         {fs::path(long_name) / "QLOR-extract"},
         {"-i", "", "-o", "<data>"},
         false},
#else
        {"a long view far from the root", "root", {fs::path(long_name) / "QLOR-extract"}, {}, true},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qro::test::ScratchDir dir;
        Installation inst(dir / c.root);
        make_client(dir / "client");
        std::vector<fs::path> views;
        for (const auto& view : c.views) views.push_back(dir / view);
        auto [tx, rx] = make_line_channel();
        StatusLog run;
        auto r = extract_client_data(inst.root, dir / "client", {ExtractionStep::DbcAndMaps}, tx, run.status(), views);
        EXPECT_FALSE(fs::exists(views[0]));
        if (c.refused) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), views[0].string() + " : chemin trop long pour ad.exe (127 caractères au plus)");
            EXPECT_EQ(inst.runs("ad.exe"), 0u);
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        const auto ad = qro::test::read_standin_calls(inst.tool("ad.exe"));
        ASSERT_EQ(ad.size(), 1u);
        ASSERT_EQ(ad[0].args.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string expected = c.args[i] == "<view>"   ? views[0].string()
                                         : c.args[i] == "<data>" ? inst.data.string()
                                                                 : c.args[i];
            if (!expected.empty()) EXPECT_EQ(ad[0].args[i], expected) << i;
            else EXPECT_LT(ad[0].args[i].size(), 128u) << ad[0].args[i];
        }
        EXPECT_EQ(linked_view(qro::test::read_standin_seen(inst.tool("ad.exe"))[0]).size(), 12u);
    }
}

// The system's own words reach the player as UTF-8 text whatever the code page:
// a client without WoW.exe makes no view, and the system says why.
TEST(Extraction, TheSystemsWordsForAFailureAreTextInEveryCodePage) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    make_client(dir / "client");
    fs::remove(dir / "client/WoW.exe");
    const std::vector<fs::path> views = {dir / "QLOR-extract"};
    auto [tx, rx] = make_line_channel();
    StatusLog run;
    auto r = extract_client_data(inst.root, dir / "client", {ExtractionStep::DbcAndMaps}, tx, run.status(), views);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), qro::platform::path_text(views[0]) + " : WoW.exe : " + qro::test::missing_file_text());
    EXPECT_TRUE(qro::platform::is_valid_utf8(r.error())) << r.error();
}

// A client copied from a disc keeps the read-only attribute, which the view's
// links share: the view still goes after each run (Windows deletes no read-only
// file by itself), so the next extraction can make it again, and the client's
// own files stay read-only.
TEST(Extraction, AReadOnlyClientLeavesNoViewBehind) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    const fs::path client = dir / "client";
    make_client(client);
    std::vector<fs::path> client_files = {client / "WoW.exe"};
    for (auto name : REQUIRED_ARCHIVES) client_files.push_back(client / "Data" / std::string(name));
    for (const auto& file : client_files)
        fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    const std::vector<fs::path> views = {dir / "QLOR-extract"};
    auto [tx, rx] = make_line_channel();
    StatusLog run;
    for (int round = 0; round < 2; ++round) {
        auto r = extract_client_data(inst.root, client, {ExtractionStep::DbcAndMaps}, tx, run.status(), views);
        ASSERT_TRUE(r) << round << ": " << r.error();
        EXPECT_FALSE(fs::exists(views[0])) << round;
    }
    EXPECT_EQ(inst.runs("ad.exe"), 2u);
    for (const auto& file : client_files) {
        EXPECT_EQ(qro::platform::is_readonly(file), true) << file.string();
        (void)qro::platform::clear_readonly(file);
    }
}

#ifdef _WIN32
// Another program that holds a link of the view (opened without delete sharing)
// past the removal's wait leaves the view in place, and the log says so.
TEST(Extraction, AViewLinkHeldByAnotherProgramIsSaid) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    write_standin_control(inst.tool("ad.exe"), {{"create", {{"dbc", 180}, {"maps", 3}}}, {"run_ms", 500}});
    make_client(dir / "client");
    const std::vector<fs::path> views = {dir / "QLOR-extract"};
    const fs::path link = views[0] / "WoW.exe";
    HANDLE held = INVALID_HANDLE_VALUE;
    std::thread holder([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (held == INVALID_HANDLE_VALUE && std::chrono::steady_clock::now() < deadline) {
            held = ::CreateFileW(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            std::this_thread::sleep_for(10ms);
        }
    });
    auto [tx, rx] = make_line_channel();
    StatusLog run;
    auto r = extract_client_data(inst.root, dir / "client", {ExtractionStep::DbcAndMaps}, tx, run.status(), views);
    holder.join();
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(r) << r.error();
    EXPECT_TRUE(fs::exists(link));
    EXPECT_EQ(drain(rx).back(), "[extraction] vue d'extraction restée en place : " + views[0].string() + " : " +
                                    qro::platform::win32::error_text(ERROR_SHARING_VIOLATION));
    ::CloseHandle(held);
    EXPECT_TRUE(qro::platform::remove_tree(views[0]));
}

// The view's first place is the root of the client's drive.
TEST(Extraction, ViewAtTheRootOfTheClientsDrive) {
    qro::test::ScratchDir dir;
    Installation inst(dir / "root");
    const fs::path client = dir / "Jeux/WoW";
    make_client(client);
    const auto candidates = extraction_view_candidates(inst.root, client);
    const fs::path drive = client.root_path();
    EXPECT_EQ(candidates, (std::vector<fs::path>{drive / "QLOR-extract", dir / "root/UserData/extract-view"}));
    if (fs::exists(candidates[0])) GTEST_SKIP() << candidates[0].string() << " is taken";

    auto [tx, rx] = make_line_channel();
    StatusLog run;
    expect_extracted_through(inst, client, candidates[0], tx, run);
}
#else
// A file system of its own for the client (a tmpfs in the scratch folder), so that
// the first view candidate, the root of the client's volume, stays in the scratch folder.
TEST(Extraction, ViewAtTheRootOfTheClientsVolume) {
    qro::test::ScratchDir dir;
    qro::test::TmpfsMount volume(dir / "volume");
    // A machine that refuses mounts altogether cannot give the client a volume of its own.
    if (volume.error() == std::strerror(EPERM)) GTEST_SKIP() << "mounting is not permitted here";
    ASSERT_EQ(volume.error(), "") << "cannot mount a tmpfs for the client";
    Installation inst(dir / "root");
    const fs::path client = dir / "volume/Jeux/WoW";
    make_client(client);
    const auto candidates = extraction_view_candidates(inst.root, client);
    EXPECT_EQ(candidates, (std::vector<fs::path>{dir / "volume/QLOR-extract", dir / "root/UserData/extract-view"}));

    auto [tx, rx] = make_line_channel();
    StatusLog run;
    expect_extracted_through(inst, client, candidates[0], tx, run);
    if (HasFatalFailure()) return;

    // The volume read-only and UserData on another file system: no view at all.
    ASSERT_TRUE(volume.make_read_only());
    run.statuses.clear();
    auto r = extract_client_data(inst.root, client, {ExtractionStep::DbcAndMaps}, tx, run.status());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), candidates[1].string() + " : WoW.exe : Lien impossible entre deux volumes");
    EXPECT_EQ(run.statuses, std::vector<std::string>{"vue d'extraction impossible"});
    EXPECT_EQ(inst.runs("ad.exe"), 1u);
    EXPECT_FALSE(fs::exists(candidates[1]));
}
#endif
