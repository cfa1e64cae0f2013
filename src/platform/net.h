#pragma once
// Probing the local service ports.

#include <chrono>
#include <cstdint>

namespace qro::platform {

inline constexpr std::chrono::milliseconds kPortProbeTimeout{400};

// True when a TCP connection to 127.0.0.1:port succeeds within the limit.
bool probe_local_port(std::uint16_t port, std::chrono::milliseconds limit = kPortProbeTimeout);

}  // namespace qro::platform
