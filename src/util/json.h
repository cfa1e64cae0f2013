#pragma once
// Strict JSON reading: one value, nothing but white space around it, and no key
// repeated inside an object unless the caller allows it for that object.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/result.h"

namespace qro::util {

using Json = nlohmann::ordered_json;

// The deepest nesting read: far beyond the system's own files, and low enough
// that a file of brackets is refused at once.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Path of an object: the keys leading to it from the top ("[]" for an array element).
using JsonPath = std::vector<std::string>;
using RepeatedKeysAllowed = std::function<bool(const JsonPath& object_path)>;

// Where repeats are allowed, the last value of a key wins. Objects and arrays
// nested deeper than kMaxJsonDepth are refused. The error is the reader's text.
Result<Json> parse_json_strict(std::string_view text, const RepeatedKeysAllowed& allow_repeats = {});

// Pretty form of the system's own files: two-space indent, line feeds, no final
// line feed; invalid UTF-8 in strings is replaced rather than refused.
std::string dump_json_pretty(const Json& value);

}  // namespace qro::util
