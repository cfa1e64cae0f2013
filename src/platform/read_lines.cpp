/*
 * Splits a pipe's output into lines, passing each one with its line feed as soon as it is
 * complete.
 */
#include "platform/process.h"

namespace qro::platform {

void read_lines(PipeEnd& pipe, const std::function<void(std::string_view line)>& take) {
    char buffer[8192];
    std::string pending;
    while (true) {
        auto n = pipe.read(buffer, sizeof buffer);
        if (!n || *n == 0) break;
        std::size_t scan = pending.size();  // only the new bytes can hold a line feed
        pending.append(buffer, *n);
        std::size_t start = 0;
        // Each view points into `pending` and is valid only during the call: from "a\nb", "a\n"
        // goes out and "b" waits for more bytes.
        for (std::size_t end; (end = pending.find('\n', scan)) != std::string::npos; scan = start) {
            take(std::string_view(pending).substr(start, end + 1 - start));
            start = end + 1;
        }
        pending.erase(0, start);
    }
    // Bytes left over after the end or a failed read go out without a line feed.
    if (!pending.empty()) take(pending);
}

}  // namespace qro::platform
