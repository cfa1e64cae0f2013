#pragma once
// Naming the calling thread, so that debuggers and system tools show it.

#include <string_view>

namespace qro::platform {

// Best effort: a name the system refuses (too long, …) is silently not set.
void set_current_thread_name(std::string_view name);

}  // namespace qro::platform
