#include "platform/thread.h"

#include <pthread.h>

#include <string>

namespace qro::platform {

void set_current_thread_name(std::string_view name) {
    // Linux keeps at most 15 bytes and refuses longer names.
    std::string text(name.substr(0, 15));
    (void)pthread_setname_np(pthread_self(), text.c_str());
}

}  // namespace qro::platform
