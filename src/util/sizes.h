#pragma once
// Readable sizes.

#include <cstdint>
#include <string>

namespace qro::util {

// "512 Ko", "1.2 Mo", "5.00 Go".
std::string format_size(std::uint64_t bytes);

}  // namespace qro::util
