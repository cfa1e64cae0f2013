#pragma once
// The client data the world server needs (dbc, maps, vmaps, mmaps under
// Server/Data): whether each set is there, and the extraction pipeline that
// makes the missing ones with the server's tools.
// The extraction view is first tried at the root of the volume holding the
// client: here the mount point of the client folder's file system
// (`QLOR-extract` there), then `UserData/extract-view`. Tests give the client a
// tmpfs of its own or pass the candidates.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/tools.h"
#include "shared/channel.h"
#include "shared/records.h"
#include "shared/result.h"

namespace qro::client {

// Always four, in the order dbc, maps, vmaps, mmaps.
std::vector<DataSetStatus> check_client_data(const std::filesystem::path& root);

enum class ExtractionStep : std::uint8_t { DbcAndMaps = 0, Vmaps = 1, Mmaps = 2 };

using ExtractionStatus = std::function<void(std::string_view)>;

// Threads given to MoveMapGen.exe during an extraction: the processors minus 2,
// at least 1, so that the machine stays usable; 2 when the count is unknown.
unsigned extraction_mmaps_threads(std::optional<unsigned> processors);

// Where the extraction view may be made, the first that works: the root of the
// volume holding the client (short paths for the tools), then UserData.
std::vector<std::filesystem::path> extraction_view_candidates(const std::filesystem::path& root,
                                                              const std::filesystem::path& client_folder);

// The file a step of the extraction keeps in each set folder it fills, from
// before its tool starts until the step has succeeded: while it is there the
// set counts as missing, so an extraction cut short is never taken as whole.
// (The movement maps keep theirs: make_mmaps_marker_path.)
inline constexpr std::string_view kExtractionMarkerName = ".extraction-en-cours";

// Runs the steps (in their fixed order, whatever the list) on a view of hard
// links to WoW.exe and the official archives; the view is removed afterwards.
// The first failing step ends the run with its error. Each tool is waited for
// as `wait` says.
Result<void> extract_client_data(const std::filesystem::path& root, const std::filesystem::path& client_folder,
                                 const std::vector<ExtractionStep>& steps, const shared::LineSender& lines,
                                 const ExtractionStatus& status, const ToolWait& wait = {});
// The same with the view candidates given.
Result<void> extract_client_data(const std::filesystem::path& root, const std::filesystem::path& client_folder,
                                 const std::vector<ExtractionStep>& steps, const shared::LineSender& lines,
                                 const ExtractionStatus& status,
                                 const std::vector<std::filesystem::path>& view_candidates, const ToolWait& wait = {});

}  // namespace qro::client
