/*
 * Builds the progress callbacks that long operations report through, plus name lookups in add-on,
 * patch and data-set lists. Every reporter captures the status by reference, so that status must
 * outlive the callback. Count reporters turn done and total into a ratio and a message, step
 * reporters set a message and, when given a line sender, also forward the step, and text reporters
 * pass text straight through. Lookups return a pointer into the given vector, or nullptr.
 */
#include "orchestrator/reporters.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "addons/addons.h"
#include "util/text.h"

namespace qro::orchestrator {
namespace {

CountReporter count_reporter(OwnedStatus& status, std::string_view label) {
    // The label is captured as a view, so its characters must outlive the reporter; the literals
    // passed below do.
    return [&status, label](std::uint64_t done, std::uint64_t total) {
        // The ratio is not clamped: done 3 with total 0 gives 3/1 = 3.0, and done 5 of 4 gives
        // 1.25.
        const float ratio = static_cast<float>(done) / static_cast<float>(total == 0 ? 1 : total);
        set_progress_and_message(status, ratio, fmt::format("{} {}/{}", label, done, total));
    };
}

StepReporter step_reporter(OwnedStatus& status, std::string label, std::optional<shared::LineSender> lines) {
    // The label is moved into the closure, so a caller's temporary string is safe. The sender
    // stays empty for reporters that only update the status.
    return [&status, label = std::move(label), lines = std::move(lines)](std::string_view step) {
        set_message(status, fmt::format("{} ({})", label, step));
        // A failed send means the orchestrator is gone; nobody is left to read the line.
        if (lines) (void)lines->send(fmt::format("import : {}", step));
    };
}

TextReporter text_reporter(OwnedStatus& status) {
    return [&status](std::string_view text) { set_message(status, text); };
}

template <typename T>
const T* find_named(const std::vector<T>& list, std::string_view name) {
    auto it =
        std::ranges::find_if(list, [&](const T& item) { return util::equals_ignoring_ascii_case(item.name, name); });
    // The pointer refers into the caller's vector and is invalidated if that vector reallocates.
    return it == list.end() ? nullptr : &*it;
}

}  // namespace

CountReporter on_copy_progress(OwnedStatus& status) {
    return count_reporter(status, "Copie des fichiers vers le disque…");
}
CountReporter on_count_progress(OwnedStatus& status) {
    return count_reporter(status, "Vérification des fichiers gérés…");
}
CountReporter on_mpq_build_progress(OwnedStatus& status) {
    return count_reporter(status, "Construction de l'archive MPQ…");
}

StepReporter on_world_import_step(OwnedStatus& status, shared::LineSender lines) {
    return step_reporter(status, "Réimport de la base monde…", std::move(lines));
}
StepReporter on_step_progress(OwnedStatus& status) {
    return step_reporter(status, "Sauvegarde en cours…", std::nullopt);
}
StepReporter on_repair_import_step(OwnedStatus& status, shared::LineSender lines) {
    return step_reporter(status, "Réparation en cours…", std::move(lines));
}
StepReporter on_extraction_step(OwnedStatus& status) {
    return step_reporter(status, "Extraction des données du client…", std::nullopt);
}
StepReporter on_restore_step(OwnedStatus& status) {
    return step_reporter(status, "Restauration en cours…", std::nullopt);
}
StepReporter on_first_import_step(OwnedStatus& status, shared::LineSender lines) {
    return step_reporter(status, "Première installation : import des données du monde (quelques minutes)…",
                         std::move(lines));
}
StepReporter on_first_extraction_step(OwnedStatus& status, std::string label) {
    return step_reporter(status, std::move(label), std::nullopt);
}

TextReporter on_addon_install_text(OwnedStatus& status) { return text_reporter(status); }
TextReporter on_patch_add_text(OwnedStatus& status) { return text_reporter(status); }

const AddonInfo* find_by_name(const std::vector<AddonInfo>& list, std::string_view name) {
    // A folder's own name first: "X.off" beside "X" is that copy.
    auto folder = std::ranges::find_if(
        list, [&](const AddonInfo& a) { return a.path.has_filename() && addons::addon_folder_name(a) == name; });
    if (folder != list.end()) return &*folder;
    return find_named(list, name);
}
const PatchInfo* find_by_name(const std::vector<PatchInfo>& list, std::string_view name) {
    return find_named(list, name);
}

bool data_set_present(const std::vector<DataSetStatus>& sets, std::string_view name) {
    // Names compare exactly. A set listed with present false counts the same as one not listed at
    // all, so data_set_absent is true for both.
    return std::ranges::any_of(sets, [&](const DataSetStatus& s) { return s.present && s.name == name; });
}
bool data_set_absent(const std::vector<DataSetStatus>& sets, std::string_view name) {
    return !data_set_present(sets, name);
}

}  // namespace qro::orchestrator
