// The parts of child processes that are the same on every system.

#include "platform/process.h"

#include <fmt/format.h>

#include "platform/utf8.h"

namespace qro::platform {

namespace {

template <typename Char>
bool holds_nul(const std::basic_string<Char>& text) {
    // Works for any character width, so native paths and narrow strings are checked alike.
    return text.find(Char{0}) != std::basic_string<Char>::npos;
}

}  // namespace

std::optional<std::string> spawn_request_refusal(const SpawnRequest& launch) {
    auto refused = [](const std::string& what) {
        return fmt::format("caractère nul dans {} : lancement refusé", what);
    };
    // Checks go program, arguments, folder, environment; the first NUL found decides the text.
    if (holds_nul(launch.program.native())) return refused("le chemin du programme");
    for (std::size_t i = 0; i < launch.args.size(); ++i)
        if (holds_nul(launch.args[i])) return refused(fmt::format("l'argument {}", i + 1));
    if (holds_nul(launch.working_dir.native())) return refused("le dossier de travail");
    for (const auto& [name, value] : launch.env)
        if (holds_nul(name) || holds_nul(value))
            return refused(fmt::format("la variable d'environnement {}", utf8_lossy(name.substr(0, name.find('\0')))));
    return std::nullopt;
}

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
    if (this != &other) {
        // The current handle is closed before taking the other's; the source is left at -1 so its
        // destructor closes nothing.
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      process_(std::exchange(other.process_, 0)),
      outcome_(std::exchange(other.outcome_, std::nullopt)),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      start_note_(std::exchange(other.start_note_, {})) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // Lets go of any child this object held, without ending it, before taking over the other.
        release();
        pid_ = std::exchange(other.pid_, -1);
        process_ = std::exchange(other.process_, 0);
        outcome_ = std::exchange(other.outcome_, std::nullopt);
        in_ = std::move(other.in_);
        out_ = std::move(other.out_);
        err_ = std::move(other.err_);
        start_note_ = std::exchange(other.start_note_, {});
    }
    return *this;
}

void read_lines(PipeEnd& pipe, const std::function<void(std::string_view line)>& take) {
    char buffer[8192];
    std::string pending;
    while (true) {
        auto n = pipe.read(buffer, sizeof buffer);
        // A failed read ends reading like the end of the pipe; what is pending is still handed
        // over after the loop.
        if (!n || *n == 0) break;
        // The search resumes at the new bytes: with pending "ab" and new "c\nd", it starts at 2,
        // hands over "abc\n" and keeps "d".
        std::size_t scan = pending.size();  // only the new bytes can hold a line feed
        pending.append(buffer, *n);
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', scan)) != std::string::npos; scan = start) {
            take(std::string_view(pending).substr(start, end + 1 - start));
            start = end + 1;
        }
        pending.erase(0, start);
    }
    if (!pending.empty()) take(pending);
}

std::optional<std::string> read_lines_to_end(PipeEnd& pipe,
                                             const std::function<void(std::string_view line)>& take) noexcept {
    std::optional<std::string> fault;
    try {
        read_lines(pipe, take);
        return std::nullopt;
    } catch (...) {
        // Rethrowing tells a std::exception, whose text is kept, from anything else; building that
        // text can itself throw, hence the outer catch.
        try {
            try {
                throw;
            } catch (const std::exception& e) {
                fault.emplace(e.what());
            } catch (...) {
                fault.emplace("exception inconnue");
            }
        } catch (...) {
            // An empty text still marks a fault, as the optional holds a value.
            fault.emplace();  // no memory left for its text
        }
    }
    // After a fault the pipe is still drained so the writing child never blocks on a full pipe.
    char buffer[8192];
    try {
        while (true) {
            auto n = pipe.read(buffer, sizeof buffer);
            if (!n || *n == 0) break;
        }
    } catch (...) {
        // Not even the text of a failed read could be made: the pipe closes with us.
    }
    // Reached only after an exception, so fault always holds a value here.
    return fault;
}

}  // namespace qro::platform
