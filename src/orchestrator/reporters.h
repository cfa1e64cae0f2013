#pragma once
// Progress reporters: the callbacks that the orchestrator hands to long
// operations, turning each call into a status update (and, for database
// imports, a line on the output line channel). They run on the orchestrator
// thread, within the call they were made for. Plus the small list lookups the
// commands share.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/status.h"
#include "shared/channel.h"
#include "shared/records.h"

namespace qro::orchestrator {

using CountReporter = std::function<void(std::uint64_t done, std::uint64_t total)>;
using StepReporter = std::function<void(std::string_view step)>;
using TextReporter = std::function<void(std::string_view text)>;

// Counting reporters: progress = done / total (a total of 0 counts as 1),
// message "label done/total".
CountReporter on_copy_progress(OwnedStatus& status);
CountReporter on_count_progress(OwnedStatus& status);
CountReporter on_mpq_build_progress(OwnedStatus& status);

// Step reporters: message "label (step)", progress left alone. The import ones
// also send "import : step" on the output line channel.
StepReporter on_world_import_step(OwnedStatus& status, shared::LineSender lines);
StepReporter on_step_progress(OwnedStatus& status);
StepReporter on_repair_import_step(OwnedStatus& status, shared::LineSender lines);
StepReporter on_extraction_step(OwnedStatus& status);
StepReporter on_restore_step(OwnedStatus& status);
StepReporter on_first_import_step(OwnedStatus& status, shared::LineSender lines);
StepReporter on_first_extraction_step(OwnedStatus& status, std::string label);

// Text reporters: the message becomes the text.
TextReporter on_addon_install_text(OwnedStatus& status);
TextReporter on_patch_add_text(OwnedStatus& status);

// The first element whose name equals the given one, ASCII letters compared
// without case; nullptr when none. An AddOn whose folder's own name ("X.off")
// is exactly the given one comes first.
const AddonInfo* find_by_name(const std::vector<AddonInfo>& list, std::string_view name);
const PatchInfo* find_by_name(const std::vector<PatchInfo>& list, std::string_view name);

// Whether the named data set ("dbc", "maps", "vmaps", "mmaps") is listed as present.
bool data_set_present(const std::vector<DataSetStatus>& sets, std::string_view name);
bool data_set_absent(const std::vector<DataSetStatus>& sets, std::string_view name);

}  // namespace qro::orchestrator
