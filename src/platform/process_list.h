#pragma once
// Processes the launcher did not start itself, found by the program they run.
// The forced end of the game with no game held ends only the processes of this
// user whose program is the client folder's `WoW.exe`, run directly or as
// `wine <that WoW.exe>` (read from `/proc`); no other program of that name is
// touched. The servers an earlier run left are recognised the same way, one
// noted process at a time (`process_runs_image`).

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace qro::platform {

// This process's id, as the system numbers processes.
std::int64_t current_process_id();

// True when no process of that id runs any more; an id the system cannot have
// never ended, and another user's process counts as running.
bool process_has_ended(std::int64_t pid);

// Ends at once every process of this user that runs the program file `image`
// (the same file, whatever path reached it), directly or through wine
// ("wine <image>"). Programs of the same name elsewhere are left alone. Returns
// how many were ended; does not wait for them.
std::size_t kill_processes_of_image(const std::filesystem::path& image);

// Whether the process `pid` is one of this user's, other than this one, and runs
// the program file `image` as above; false once it has ended.
bool process_runs_image(std::int64_t pid, const std::filesystem::path& image);

// Ends at once the process `pid` when process_runs_image holds for it (asked just
// before); true when it was ended. Does not wait.
[[nodiscard]] bool kill_process_of_image(std::int64_t pid, const std::filesystem::path& image);

// Asks the process `pid`, when process_runs_image holds for it, to end by itself
// (SIGTERM, which a server takes as a clean shutdown); true when asked. Windows
// has no such request for a program without a window: false there.
[[nodiscard]] bool ask_process_of_image_to_end(std::int64_t pid, const std::filesystem::path& image);

}  // namespace qro::platform
