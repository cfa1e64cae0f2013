#pragma once
// What a long wait asks between its polls: whether the player asked the work
// in progress to end (a stop or a close). The orchestrator answers it from its
// command channel; an empty check never interrupts.

#include <functional>

namespace qro::shared {

using StopAsked = std::function<bool()>;

inline bool stop_was_asked(const StopAsked& stop_asked) { return stop_asked && stop_asked(); }

}  // namespace qro::shared
