#pragma once
// The system asking the program to end: a logout or a shutdown. On POSIX that
// is SIGTERM or SIGHUP, which would otherwise end the program at once, its
// servers left as a kill leaves them; on Windows, the end of the session.
// It runs the close: the orchestrator is told to quit at once (the world server
// stops first, so that it saves), the window closes, and the end waits for the
// stop.

#include <functional>

#include "shared/result.h"

namespace qro::platform {

// Calls `on_end` once, on a thread of its own, when the system asks the program
// to end; the program may end once it returns (Windows ends the session then).
// On POSIX the two signals are taken from every thread of the process: call it
// before any other thread starts. The error is the system's text.
Result<void> watch_session_end(std::function<void()> on_end);

}  // namespace qro::platform
