#pragma once
// Interrupted work on demand: work run in a child process that a kill or a full
// disk can stop part-way, and the names such a process leaves behind.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qro::test {

#ifndef _WIN32
// Runs `work` in a forked child of the test and returns how it ended: the value
// `work` returned (0 to 255), or minus the signal that ended it. With a file-size
// limit, writes beyond that many bytes fail there as on a full disk (the limit
// passes on to the programs the child starts).
int run_in_child(const std::function<int()>& work, std::optional<std::uint64_t> file_size_limit = {});

// In a child of run_in_child: from now on, writes beyond that many bytes fail with "File
// too large" as on a full disk.
void limit_file_size(std::uint64_t bytes);

// Whether the process runs, a zombie not counted (an orphan's end waits for
// whoever adopted it to reap it).
bool process_is_running(std::int64_t pid);
#endif

// A work-item tag ("{pid}-{n}") whose process has ended.
std::string ended_process_tag();

}  // namespace qro::test
