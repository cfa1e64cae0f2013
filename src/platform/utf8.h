#pragma once
// UTF-8 validity and repair. The platform layer needs them to turn system text
// (environment, file names) into the program's UTF-8.

#include <string>
#include <string_view>

namespace qro::platform {

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

}  // namespace qro::platform
