#pragma once
// Processes the launcher did not start itself, found by the program they run.

#include <cstddef>
#include <filesystem>

namespace qro::platform {

// Ends at once every process of this user that runs the program file `image`
// (the same file, whatever path reached it), directly or through wine
// ("wine <image>"). Programs of the same name elsewhere are left alone. Returns
// how many were ended; does not wait for them.
std::size_t kill_processes_of_image(const std::filesystem::path& image);

}  // namespace qro::platform
