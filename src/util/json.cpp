/*
 * Parses JSON through nlohmann's callback parser while keeping a stack of open objects and arrays,
 * so each key can be checked against the keys already seen in its object and the nesting depth can
 * be bounded. The callback throws private marker types, which pass out of the parse call and
 * become French error texts; the reader's own exceptions give their message unchanged.
 */
#include "util/json.h"

#include <set>

#include <fmt/format.h>

#include "shared/result.h"

namespace qro::util {
namespace {

struct RepeatedKey {
    std::string key;
};

struct TooDeep {};

// One open object or array; seen and last_key are used only when it is an object.
struct Frame {
    bool is_object = false;
    JsonPath path;
    std::set<std::string> seen;
    std::string last_key;
};

}  // namespace

Result<Json> parse_json_strict(std::string_view text, const RepeatedKeysAllowed& allow_repeats) {
    std::vector<Frame> stack;
    // Path of a container opening now: the parent's path plus the key just read in it, or "[]"
    // inside an array; the outermost container gets an empty path.
    auto child_path = [&]() {
        if (stack.empty()) return JsonPath{};
        JsonPath p = stack.back().path;
        p.push_back(stack.back().is_object ? stack.back().last_key : "[]");
        return p;
    };
    Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
        case Json::parse_event_t::array_start: {
            // The stack holds the containers already open, so with 64 of them the 65th is refused
            // before it is pushed.
            if (stack.size() >= kMaxJsonDepth) throw TooDeep{};
            Frame f;
            f.is_object = event == Json::parse_event_t::object_start;
            f.path = child_path();
            stack.push_back(std::move(f));
            break;
        }
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
            if (!stack.empty()) stack.pop_back();
            break;
        case Json::parse_event_t::key: {
            Frame& top = stack.back();
            std::string key = parsed.get<std::string>();
            // insert reports false on a repeat; only then is the caller's rule asked, with the
            // path of the object that holds the key.
            if (!top.seen.insert(key).second && !(allow_repeats && allow_repeats(top.path))) throw RepeatedKey{key};
            top.last_key = std::move(key);
            break;
        }
        case Json::parse_event_t::value: break;
        }
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), callback, true, false);
    } catch (const TooDeep&) {
        return std::unexpected(fmt::format("imbrication trop profonde : plus de {} niveaux", kMaxJsonDepth));
    } catch (const RepeatedKey& r) {
        return std::unexpected(fmt::format("clé en double : \"{}\"", r.key));
    } catch (const Json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::string dump_json_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace qro::util
