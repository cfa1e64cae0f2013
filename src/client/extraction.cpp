/*
 * Checks which server data sets (dbc, maps, vmaps, mmaps) are present, and produces them from the
 * player's client by running the extractor tools. The tools read a view of the client: a folder of
 * hard links to WoW.exe and the official archives only. The first candidate location where that
 * view can be built is used, and a guard removes it however the run ends. Each step marks its
 * sets' folders before running and unmarks them only after success, so check_client_data counts a
 * marked set as missing. Requested steps run in the order DBC and maps, then vmaps, then mmaps.
 */
#include "client/extraction.h"

#include <algorithm>
#include <initializer_list>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "client/archives.h"
#include "client/tools.h"
#include "paths/paths.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::client {
namespace {

// Minimum file count below which a data set counts as absent.
struct DataSetRule {
    const char* name;
    std::uint64_t min_files;
};
// The dbc threshold of 180 is checked again right after ad.exe runs.
constexpr DataSetRule kDataSets[] = {{"dbc", 180}, {"maps", 3000}, {"vmaps", 5000}, {"mmaps", 1000}};

using platform::path_text;

// Archives in Data and Data/frFR that the client does not ship, in listing
// order, named as the player reads them.
std::vector<std::string> list_unofficial_archives(const fs::path& client_folder) {
    std::vector<std::string> out;
    const std::pair<fs::path, std::string> folders[] = {
        {client_folder / "Data", ""},
        {client_folder / "Data" / "frFR", "frFR/"},
    };
    for (const auto& [folder, prefix] : folders) {
        // An unreadable or missing folder counts as empty and adds nothing.
        for (const fs::path& entry : platform::read_folder(folder).value_or(std::vector<fs::path>{})) {
            const std::string name = platform::path_text(entry.filename());
            // Only names ending in ".mpq", in any case, are considered. Names shorter than four
            // characters cannot end that way.
            if (name.size() < 4 ||
                !util::equals_ignoring_ascii_case(std::string_view(name).substr(name.size() - 4), ".mpq"))
                continue;
            // The prefix lets names from the locale folder match the "frFR/" entries of the
            // official lists.
            if (!is_official_archive(prefix + name)) out.push_back(platform::shown_path_text(prefix + name));
        }
    }
    return out;
}

// Hard links to WoW.exe and the official archives the client has, at the same names.
Result<void> make_view(const fs::path& view, const fs::path& client_folder) {
    // Creating Data/frFR first ensures every link's parent folder exists.
    QRO_TRY(platform::create_folders(view / "Data" / "frFR"));
    QRO_TRY(platform::create_hard_link(client_folder / "WoW.exe", view / "WoW.exe"), "WoW.exe");
    auto link_archive = [&](std::string_view name) -> Result<void> {
        const fs::path source = client_folder / "Data" / fs::path(std::string(name));
        std::error_code e;
        // An archive the client lacks is skipped rather than failing the view.
        if (!fs::is_regular_file(source, e)) return {};
        QRO_TRY(platform::create_hard_link(source, view / "Data" / fs::path(std::string(name))), name);
        return {};
    };
    // The first link that fails ends the view; the caller then removes the partial folder.
    for (auto name : REQUIRED_ARCHIVES)
        if (auto r = link_archive(name); !r) return r;
    for (auto name : OPTIONAL_ARCHIVES)
        if (auto r = link_archive(name); !r) return r;
    return {};
}

// Removes the view; what stays (a link another program holds) is said in the log.
void remove_view(const fs::path& view, const shared::LineSender& lines) {
    // A leftover view is only logged and never fails the run.
    if (auto removed = platform::remove_tree(view); !removed)
        (void)lines.send(
            fmt::format("[extraction] vue d'extraction restée en place : {} : {}", path_text(view), removed.error()));
}

// The view goes however the run ends.
class ViewRemovedOnExit {
public:
    // Keeps a reference to the sender, which must outlive the guard.
    explicit ViewRemovedOnExit(const shared::LineSender& lines) : lines_(lines) {}
    ViewRemovedOnExit(const ViewRemovedOnExit&) = delete;
    ViewRemovedOnExit& operator=(const ViewRemovedOnExit&) = delete;
    ~ViewRemovedOnExit() {
        // Nothing is removed until hold has named a view.
        if (!view_.empty()) remove_view(view_, lines_);
    }
    void hold(fs::path view) { view_ = std::move(view); }

private:
    const shared::LineSender& lines_;
    fs::path view_;
};

bool has_step(const std::vector<ExtractionStep>& steps, ExtractionStep step) {
    return std::find(steps.begin(), steps.end(), step) != steps.end();
}

// The step's sets count as missing from here until end_step.
Result<void> begin_step(const fs::path& data, std::initializer_list<const char*> sets) {
    // The marker is written before the tool runs, so a run cut short leaves the set reported as
    // missing.
    for (const char* set : sets) {
        QRO_TRY(platform::create_folders(data / set));
        QRO_TRY(platform::write_file_replacing(data / set / kExtractionMarkerName, "extraction en cours"));
    }
    return {};
}

void end_step(const fs::path& data, std::initializer_list<const char*> sets) {
    // Removal errors are ignored; a marker left behind only makes the set count as missing again.
    for (const char* set : sets) (void)platform::remove_file(data / set / kExtractionMarkerName);
}

}  // namespace

std::vector<DataSetStatus> check_client_data(const fs::path& root) {
    const fs::path data = paths::resolve_server_data_dir(root);
    std::vector<DataSetStatus> out;
    for (const auto& rule : kDataSets) {
        std::error_code ec;
        // A set needs at least its rule's file count and no marker; for example, maps with 2999
        // files is missing.
        bool present = util::count_files_in_dir(data / rule.name) >= rule.min_files &&
                       !fs::exists(data / rule.name / kExtractionMarkerName, ec);
        if (std::string_view(rule.name) == "mmaps") {
            // A generation that has not ended with success leaves its marker behind.
            std::error_code ec;
            // The mmaps set also depends on a separate marker that write_mmaps_marker places
            // before MoveMapGen runs.
            if (fs::exists(make_mmaps_marker_path(root), ec)) present = false;
        }
        out.push_back({rule.name, present});
    }
    return out;
}

// Leaves two processors free: 8 gives 6 threads, while 3, 2 or 1 processors give 1 thread, and an
// unknown count gives 2.
unsigned extraction_mmaps_threads(std::optional<unsigned> processors) {
    if (!processors) return 2;
    return *processors > 2 ? *processors - 2 : 1;
}

std::vector<fs::path> extraction_view_candidates(const fs::path& root, const fs::path& client_folder) {
    // Candidates are tried in this order: a folder at the client volume's root first, then one
    // under UserData.
    return {platform::volume_root(client_folder) / "QLOR-extract", root / "UserData" / "extract-view"};
}

Result<void> extract_client_data(const fs::path& root, const fs::path& client_folder,
                                 const std::vector<ExtractionStep>& steps, const shared::LineSender& lines,
                                 const ExtractionStatus& status, const ToolWait& wait) {
    return extract_client_data(root, client_folder, steps, lines, status,
                               extraction_view_candidates(root, client_folder), wait);
}

Result<void> extract_client_data(const fs::path& root, const fs::path& client_folder,
                                 const std::vector<ExtractionStep>& steps, const shared::LineSender& lines,
                                 const ExtractionStatus& status, const std::vector<fs::path>& view_candidates,
                                 const ToolWait& wait) {
    const fs::path data = paths::resolve_server_data_dir(root);
    const fs::path extractors = paths::resolve_extractors_dir(root);
    auto report = [&status](std::string_view text) {
        // The status callback may be empty, so every report checks it first.
        if (status) status(text);
    };
    QRO_TRY(platform::create_folders(data));

    ViewRemovedOnExit view_guard(lines);
    fs::path view;
    // Only the steps that read archives need a view; a run with only the mmaps step builds none.
    if (has_step(steps, ExtractionStep::DbcAndMaps) || has_step(steps, ExtractionStep::Vmaps)) {
        if (auto unofficial = list_unofficial_archives(client_folder); !unofficial.empty()) {
            (void)lines.send(
                fmt::format("[extraction] archives non officielles ignorées : {}", fmt::join(unofficial, ", ")));
        }
        std::string last_error;
        for (const auto& candidate : view_candidates) {
            // Any earlier view at this place is cleared before building, in case an interrupted
            // run left one.
            remove_view(candidate, lines);  // left by an interrupted run
            if (auto made = make_view(candidate, client_folder); made) {
                view = candidate;
                break;
            } else {
                // The partial view is removed before the next candidate is tried. last_error keeps
                // only the most recent candidate's failure.
                remove_view(candidate, lines);
                last_error = fmt::format("{} : {}", path_text(candidate), made.error());
            }
        }
        if (view.empty()) {
            report("vue d'extraction impossible");
            return std::unexpected(last_error);
        }
        // From here on, the guard removes the view on every return, including the error returns
        // below.
        view_guard.hold(view);
    }

    if (has_step(steps, ExtractionStep::DbcAndMaps)) {
        report("extraction des DBC et des cartes");
        // A longer path would overflow ad.exe's buffers: it is refused before the tool runs.
        std::vector<std::string> ad_args;
        // Both the input view and the output folder must fit ad.exe's limit. The arguments come
        // out as -i view -o data.
        for (const auto& [option, folder] : {std::pair{"-i", view}, std::pair{"-o", data}}) {
            auto argument = fitting_tool_path_argument(folder, data, kAdPathArgumentMax);
            if (!argument)
                return std::unexpected(fmt::format("{} : chemin trop long pour ad.exe ({} caractères au plus)",
                                                   path_text(folder), kAdPathArgumentMax));
            ad_args.insert(ad_args.end(), {option, std::move(*argument)});
        }
        // Markers are written only after both paths fit, so a path that is too long leaves the
        // sets untouched.
        QRO_TRY(begin_step(data, {"dbc", "maps"}));
        if (auto r = run_tool("ad", extractors / "ad.exe", ad_args, data, lines, wait); !r) return r;
        // ad.exe can succeed without producing DBC. The count catches that case, and the markers
        // stay, so dbc and maps still read as missing.
        if (util::count_files_in_dir(data / "dbc") < 180)
            return std::unexpected(std::string("ad.exe n'a pas extrait les DBC (locale du client non détectée ?)"));
        end_step(data, {"dbc", "maps"});
    }

    if (has_step(steps, ExtractionStep::Vmaps)) {
        report("extraction des modèles de collision (vmaps)");
        QRO_TRY(begin_step(data, {"vmaps"}));
        if (auto r =
                run_tool("vmap_extractor", extractors / "vmap_extractor.exe",
                         {"-d", tool_path_argument(view / "Data"), "-o", tool_path_argument(data)}, data, lines, wait);
            !r)
            return r;
        report("assemblage des vmaps");
        // vmap_assembler reads the Buildings folder that vmap_extractor wrote under data and fills
        // data/vmaps, so the two must run in this order.
        if (auto r = run_tool("vmap_assembler", extractors / "vmap_assembler.exe",
                              {tool_path_argument(data / "Buildings"), tool_path_argument(data / "vmaps")}, data, lines,
                              wait);
            !r)
            return r;
        end_step(data, {"vmaps"});
    }

    if (has_step(steps, ExtractionStep::Mmaps)) {
        report("génération des cartes de déplacement (mmaps, long)");
        const unsigned threads = extraction_mmaps_threads(platform::processor_count());
        // The mmaps marker must exist before MoveMapGen starts, so a kill mid-run leaves mmaps
        // reported as missing.
        if (auto marked = write_mmaps_marker(root); !marked) return marked;
        auto r = run_tool("MoveMapGen", extractors / "MoveMapGen.exe", build_movemapgen_args(root, threads), data,
                          lines, wait);
        // The tool's success is passed to clear_mmaps_marker before a failure is returned, so the
        // marker is handled on both outcomes.
        clear_mmaps_marker(root, r.has_value());
        if (!r) return r;
    }
    return {};
}

}  // namespace qro::client
