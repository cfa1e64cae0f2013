#include "main/command_line.h"

#include <algorithm>
#include <limits>

namespace qro::entry {

using orchestrator::Command;

namespace {

// The argument after the first occurrence of the switch, if any.
std::optional<std::string_view> value_of(std::span<const std::string> args, std::string_view name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
    return std::string_view(*std::next(it));
}

// A --do word that sends nothing without its argument.
bool takes_argument(std::string_view word) { return !command_for_do(word, std::nullopt) && command_for_do(word, "0"); }

// Whether the argument at `at` is the value of the switch before it, which may
// be anything, an option's look included.
bool is_value(std::span<const std::string> args, std::size_t at) {
    if (at < 2) return false;
    const std::string& before = args[at - 1];
    if (before == "--quit-after" || before == "--tab" || before == "--do" || before == "--install-to") return true;
    return at >= 3 && args[at - 2] == "--do" && takes_argument(before);
}

std::optional<std::string> first_unknown_option(std::span<const std::string> args) {
    static constexpr std::string_view kKnown[] = {"--start", "--quit-after", "--tab", "--do", "--install-to", "--help"};
    for (std::size_t at = 1; at < args.size(); ++at) {
        const std::string& arg = args[at];
        if (!arg.starts_with('-') || arg == "-" || is_value(args, at)) continue;
        if (std::find(std::begin(kKnown), std::end(kKnown), arg) == std::end(kKnown)) return arg;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit <= max, without wrapping below zero or above 2^64.
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<Command> command_for_do(std::string_view word, std::optional<std::string_view> argument) {
    if (word == "verify") return Command{Command::Verify{}};
    if (word == "repair") return Command{Command::Repair{}};
    if (word == "mmaps") return Command{Command::GenerateMmaps{}};
    if (word == "backup") return Command{Command::BackupNow{"test automatique"}};
    if (word == "diagnostic") return Command{Command::ExportDiagnostic{}};
    if (word == "botdel") return Command{Command::DeleteRandomBots{}};
    if (word == "reimportworld") return Command{Command::ReimportWorld{}};
    if (!argument) return std::nullopt;
    const std::string arg(*argument);
    if (word == "restore") return Command{Command::RestoreBackup{arg}};
    if (word == "accdel") return Command{Command::DeleteAccount{arg}};
    if (word == "botgen") {
        auto count = parse_unsigned(arg, std::numeric_limits<std::uint32_t>::max());
        if (!count) return std::nullopt;
        return Command{Command::SetRandomBotCount{static_cast<std::uint32_t>(*count)}};
    }
    if (word == "patchon") return Command{Command::SetPatchEnabled{arg, true}};
    if (word == "patchoff") return Command{Command::SetPatchEnabled{arg, false}};
    if (word == "mpqbuild") return Command{Command::BuildPatch{arg}};
    if (word == "addonadd") return Command{Command::InstallAddOns{arg}};
    if (word == "addonon") return Command{Command::SetAddOnEnabled{arg, true}};
    if (word == "addonoff") return Command{Command::SetAddOnEnabled{arg, false}};
    if (word == "addondel") return Command{Command::DeleteAddOn{arg}};
    return std::nullopt;
}

CommandLine parse_command_line(std::span<const std::string> args) {
    CommandLine line;
    line.start = std::find(args.begin(), args.end(), "--start") != args.end();
    if (auto seconds = value_of(args, "--quit-after"))
        line.quit_after = parse_unsigned(*seconds, std::numeric_limits<std::uint64_t>::max());
    if (auto word = value_of(args, "--tab")) line.tab = std::string(*word);
    if (auto it = std::find(args.begin(), args.end(), "--do"); it != args.end() && std::next(it) != args.end()) {
        auto word = std::next(it);
        auto argument =
            std::next(word) != args.end() ? std::optional<std::string_view>(*std::next(word)) : std::nullopt;
        line.action = command_for_do(*word, argument);
    }
    if (auto folder = value_of(args, "--install-to")) line.install_to = std::string(*folder);
    line.help = args.size() > 1 && std::find(std::next(args.begin()), args.end(), "--help") != args.end();
    line.unknown_option = first_unknown_option(args);
    return line;
}

std::vector<Command> startup_commands(const CommandLine& line) {
    std::vector<Command> commands;
    if (line.start) commands.push_back(Command{Command::StartServer{}});
    if (line.action) commands.push_back(*line.action);
    if (line.install_to) commands.push_back(Command{Command::InstallToFolder{*line.install_to}});
    return commands;
}

}  // namespace qro::entry
