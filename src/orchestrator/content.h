#pragma once
// Client content commands: the client's patch archives (enable, disable, add,
// delete, build from a folder) and its AddOns (install, enable, disable, delete).

#include <filesystem>
#include <optional>

#include "mpq/mpq_build.h"
#include "orchestrator/command.h"
#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

// What re-opening a built archive reports; nothing when it cannot be read.
std::optional<mpq::MpqSummary> reopen_built_patch(const std::filesystem::path& archive);

void run_arm(Orchestrator& o, Command::SetPatchEnabled& c);
void run_arm(Orchestrator& o, Command::AddPatch& c);
void run_arm(Orchestrator& o, Command::DeletePatch& c);
void run_arm(Orchestrator& o, Command::BuildPatch& c);
void run_arm(Orchestrator& o, Command::InstallAddOns& c);
void run_arm(Orchestrator& o, Command::SetAddOnEnabled& c);
void run_arm(Orchestrator& o, Command::DeleteAddOn& c);

}  // namespace qro::orchestrator
