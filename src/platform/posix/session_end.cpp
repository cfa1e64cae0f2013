#include "platform/session_end.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/system.h"
#include "platform/thread.h"

namespace qro::platform {

Result<void> watch_session_end(std::function<void()> on_end) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    // Blocked here, and so in every thread started after: only the watching
    // thread takes them. Children get a mask of their own (spawn clears it).
    if (const int error = ::pthread_sigmask(SIG_BLOCK, &ending, nullptr); error != 0)
        return std::unexpected(errno_text(error));
    try {
        std::thread([ending, on_end = std::move(on_end)] {
            set_current_thread_name("fin-de-session");
            int signal = 0;
            while (::sigwait(&ending, &signal) != 0) {
            }
            on_end();
            // A second request changes nothing: the close is under way.
            while (true) (void)::sigwait(&ending, &signal);
        }).detach();
    } catch (const std::system_error& e) {
        (void)::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
        return std::unexpected(std::string(e.what()));
    }
    return {};
}

}  // namespace qro::platform
