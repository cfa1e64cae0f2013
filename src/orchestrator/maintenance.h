#pragma once
// Maintenance commands: repair, movement-map generation in the background,
// diagnostic export, copy of the installation to a writable folder, forced end
// of the game and world re-import.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/command.h"
#include "orchestrator/orchestrator.h"

namespace qro::orchestrator {

void run_arm(Orchestrator& o, Command::Repair& c);
void run_arm(Orchestrator& o, Command::GenerateMmaps& c);
void run_arm(Orchestrator& o, Command::ExportDiagnostic& c);
void run_arm(Orchestrator& o, Command::InstallToFolder& c);
void run_arm(Orchestrator& o, Command::KillGame& c);
void run_arm(Orchestrator& o, Command::ReimportWorld& c);

// The message a repair ends with, pointing at its report: the next work the
// player asks for (settle_report_message) puts back the phase's own message.
inline constexpr std::string_view kRepairDoneMessage = "Réparation terminée : voir le rapport.";
// Before a command runs: the repair's message has been read with its report.
void settle_report_message(Orchestrator& o);

// Logged when an explorer statement cancelled before a restore, a world
// re-import or a repair has not ended within the explorer's end limit.
inline constexpr std::string_view kExplorerStillRunning =
    "explorateur : une instruction SQL tourne encore malgré son annulation";

// A world server running over a database that is about to be rewritten would
// write its own state over it: the game servers are stopped whenever they are
// held (phase Stopping meanwhile). True when there were any.
bool stop_game_servers_before_maintenance(Orchestrator& o);

// The databases a repair imports: the missing ones, then the incomplete ones
// except the characters database, which holds what cannot be imported again.
std::vector<std::string> databases_to_repair(const std::vector<std::string>& missing,
                                             const std::vector<std::string>& incomplete);

// The report's notes on the one line of the log that ends a repair, each
// without the full stop that ends it as a sentence of its own.
std::string joined_notes(const std::vector<std::string>& notes);

// Threads for a background generation: half the processors, at least 1; 2 when
// the count is unknown.
unsigned mmaps_generation_threads(std::optional<unsigned> processors);

// Why the installation cannot be copied to `target`: the target is the root,
// lies inside it or holds it (the copy would grow into itself). Nothing when
// the copy may go there.
[[nodiscard]] std::optional<std::string> install_target_refusal(const std::filesystem::path& root,
                                                                const std::filesystem::path& target);

// The skipped top-level folders of the copy.
inline const std::vector<std::string> kInstallCopySkip{"UserData", "Logs", "target"};

}  // namespace qro::orchestrator
