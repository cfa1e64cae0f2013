#pragma once
// The diagnostic archive (UserData/diagnostic-{stamp}.zip): logs with the
// passwords of their connection texts masked, the generated server
// configuration files with their database lines masked, the installation's own
// passwords masked in both, the newest crash files of the world server and a
// status report "etat.txt".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/records.h"
#include "shared/result.h"
#include "util/zip_writer.h"

namespace qro::diagnostic {

// `report`: the last full verification, when one ran.
Result<std::filesystem::path> export_diagnostic(const std::filesystem::path& root,
                                                const std::optional<VerificationReport>& report);

// How an entry holds its file.
enum class EntryForm {
    Raw,            // its bytes as they are
    Log,            // its bytes with the password of every connection text masked, streamed
    Configuration,  // read whole, each line through `mask_database_line`, LF line ends
};

// Adds the file as an entry in that form; nothing when it is not a regular file.
// Both masked forms also mask the installation's `passwords` wherever they appear.
Result<void> add_diagnostic_entry(util::ZipWriter& zip, std::string_view name, const util::ZipEntryOptions& options,
                                  const std::filesystem::path& source, EntryForm form,
                                  const std::vector<std::string>& passwords = {});

// A line naming a database with a connection text (a "Database" and a ";") keeps
// only its key: `Key = "<masqué>"`.
std::string mask_database_line(std::string_view line);

}  // namespace qro::diagnostic
