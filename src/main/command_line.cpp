/*
 * Turns the program's arguments into a CommandLine and the startup commands it sends. Each switch
 * is searched for on its own: find_switch takes its first occurrence and the argument after it. A
 * --do word becomes a Command through command_for_do. That same function tells
 * first_unknown_option which words take an argument, so the values of switches are not mistaken
 * for options. Errors are gathered separately, and parse_command_line keeps only the first one, in
 * a fixed order.
 */
#include "main/command_line.h"

#include <algorithm>
#include <limits>

#include "ui/start_words.h"

namespace qro::entry {

using orchestrator::Command;

namespace {

// The first occurrence of the switch, and the argument after it when there is one.
struct Occurrence {
    bool present = false;
    std::optional<std::string_view> value;
};
// The value is the next argument whatever it looks like: "--tab --start" gives --tab the value
// "--start", which tab_error then reports as an unknown tab.
Occurrence find_switch(std::span<const std::string> args, std::string_view name) {
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return {};
    if (std::next(it) == args.end()) return {.present = true, .value = std::nullopt};
    return {.present = true, .value = std::string_view(*std::next(it))};
}

// A --do word that sends nothing without its argument.
bool takes_argument(std::string_view word) { return !command_for_do(word, std::nullopt) && command_for_do(word, "0"); }

// Whether the argument at `at` is the value of the switch before it, which may
// be anything, an option's look included.
bool is_value(std::span<const std::string> args, std::size_t at) {
    // Index 0 is the program path, so index 1 has no switch before it.
    if (at < 2) return false;
    const std::string& before = args[at - 1];
    if (before == "--quit-after" || before == "--tab" || before == "--do" || before == "--install-to") return true;
    // The argument after a --do word that takes one is a value too. With {prog, "--do", "accdel",
    // "-x"}, at 3 sees "accdel" before it and "--do" two back, so "-x" is not reported as an
    // unknown option.
    return at >= 3 && args[at - 2] == "--do" && takes_argument(before);
}

std::optional<std::string> first_unknown_option(std::span<const std::string> args) {
    static constexpr std::string_view kKnown[] = {"--start", "--quit-after", "--tab", "--do", "--install-to", "--help"};
    for (std::size_t at = 1; at < args.size(); ++at) {
        const std::string& arg = args[at];
        // Plain words and a lone "-" are never options.
        if (!arg.starts_with('-') || arg == "-" || is_value(args, at)) continue;
        if (std::find(std::begin(kKnown), std::end(kKnown), arg) == std::end(kKnown)) return arg;
    }
    return std::nullopt;
}

std::string in_quotes(std::string_view text) { return "« " + std::string(text) + " »"; }

// What a --do word's argument names, as the usage says it.
std::string_view argument_name(std::string_view word) {
    // Every word not named above falls through to ADDON, which covers addonon, addonoff and
    // addondel.
    if (word == "restore" || word == "addonadd") return "ARCHIVE";
    if (word == "accdel") return "COMPTE";
    if (word == "botgen") return "NOMBRE";
    if (word == "patchon" || word == "patchoff") return "PATCH";
    if (word == "mpqbuild") return "DOSSIER";
    return "ADDON";
}

// The command line's values in the order they are checked, each giving its
// error, the first of which is said.
std::optional<std::string> quit_after_error(Occurrence quit_after, std::optional<std::uint64_t> seconds) {
    // A missing value and an unparsable one give different messages; `seconds` is none for either.
    if (!quit_after.present) return std::nullopt;
    if (!quit_after.value) return "--quit-after : nombre de secondes manquant";
    if (!seconds) return "--quit-after : " + in_quotes(*quit_after.value) + " n'est pas un nombre de secondes";
    return std::nullopt;
}

std::optional<std::string> tab_error(Occurrence tab) {
    if (!tab.present) return std::nullopt;
    if (!tab.value) return "--tab : onglet manquant";
    if (!ui::is_start_word(*tab.value)) return "--tab : onglet inconnu " + in_quotes(*tab.value);
    return std::nullopt;
}

std::optional<std::string> install_to_error(Occurrence install_to) {
    // An empty folder name counts as missing.
    if (install_to.present && (!install_to.value || install_to.value->empty()))
        return "--install-to : dossier manquant";
    return std::nullopt;
}

}  // namespace

// With max 4294967295 and value 429496729, digit 6 is refused because (max-6)/10 is 429496728,
// below value; digit 5 gives exactly max. Leading zeros are accepted, and only one "+" is removed,
// so "++1" is none.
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

// The unknown-word check comes before the argument check, and words without an argument ignore
// whatever follows them.
Result<Command> command_for_do(std::string_view word, std::optional<std::string_view> argument) {
    if (word == "verify") return Command{Command::Verify{}};
    if (word == "repair") return Command{Command::Repair{}};
    if (word == "mmaps") return Command{Command::GenerateMmaps{}};
    if (word == "backup") return Command{Command::BackupNow{"test automatique"}};
    if (word == "diagnostic") return Command{Command::ExportDiagnostic{}};
    if (word == "botdel") return Command{Command::DeleteRandomBots{}};
    if (word == "reimportworld") return Command{Command::ReimportWorld{}};
    static constexpr std::string_view kWithArgument[] = {"restore",  "accdel",   "botgen",  "patchon",  "patchoff",
                                                         "mpqbuild", "addonadd", "addonon", "addonoff", "addondel"};
    if (std::ranges::find(kWithArgument, word) == std::end(kWithArgument))
        return std::unexpected("--do : action inconnue " + in_quotes(word));
    // An empty name names nothing.
    if (!argument || argument->empty())
        return std::unexpected("--do " + std::string(word) + " : argument manquant (" +
                               std::string(argument_name(word)) + ")");
    const std::string arg(*argument);
    if (word == "restore") return Command{Command::RestoreBackup{arg}};
    if (word == "accdel") return Command{Command::DeleteAccount{arg}};
    if (word == "botgen") {
        auto count = parse_unsigned(arg, std::numeric_limits<std::uint32_t>::max());
        if (!count)
            return std::unexpected("--do botgen : " + in_quotes(arg) +
                                   " n'est pas un nombre de bots (de 0 à 4294967295)");
        // The bound given to parse_unsigned keeps the count within uint32, so the cast keeps its
        // value.
        return Command{Command::SetRandomBotCount{static_cast<std::uint32_t>(*count)}};
    }
    if (word == "patchon") return Command{Command::SetPatchEnabled{arg, true}};
    if (word == "patchoff") return Command{Command::SetPatchEnabled{arg, false}};
    if (word == "mpqbuild") return Command{Command::BuildPatch{arg}};
    if (word == "addonadd") return Command{Command::InstallAddOns{arg}};
    if (word == "addonon") return Command{Command::SetAddOnEnabled{arg, true}};
    if (word == "addonoff") return Command{Command::SetAddOnEnabled{arg, false}};
    // By elimination from kWithArgument, only addondel reaches here.
    return Command{Command::DeleteAddOn{arg}};
}

CommandLine parse_command_line(std::span<const std::string> args) {
    CommandLine line;
    line.start = std::find(args.begin(), args.end(), "--start") != args.end();
    const Occurrence quit_after = find_switch(args, "--quit-after");
    // A value that does not parse leaves quit_after empty; quit_after_error later tells this apart
    // from a missing value through the Occurrence.
    if (quit_after.value)
        line.quit_after = parse_unsigned(*quit_after.value, std::numeric_limits<std::uint64_t>::max());
    const Occurrence tab = find_switch(args, "--tab");
    if (tab.value) line.tab = std::string(*tab.value);
    std::optional<std::string> do_error;
    if (auto it = std::find(args.begin(), args.end(), "--do"); it != args.end()) {
        if (std::next(it) == args.end()) {
            do_error = "--do : action manquante";
        } else {
            auto word = std::next(it);
            auto argument =
                std::next(word) != args.end() ? std::optional<std::string_view>(*std::next(word)) : std::nullopt;
            auto command = command_for_do(*word, argument);
            if (command) {
                line.action = std::move(*command);
                line.action->command_line = "--do " + *word;
                // This is only reached when command_for_do succeeded, so a word taking an argument
                // had one. "--do botgen +50" is recorded with "+50" as typed.
                if (takes_argument(*word)) line.action->command_line += " " + std::string(*argument);
            } else {
                do_error = std::move(command.error());
            }
        }
    }
    const Occurrence install_to = find_switch(args, "--install-to");
    if (install_to.value) line.install_to = std::string(*install_to.value);
    // The size guard keeps std::next in range for an empty span, and starting at index 1 ignores
    // the program path.
    line.help = args.size() > 1 && std::find(std::next(args.begin()), args.end(), "--help") != args.end();

    // Only the first error in this order is kept. run_launcher checks help before error, so --help
    // prints the usage even alongside a bad option.
    if (auto unknown = first_unknown_option(args)) line.error = "option inconnue : " + *unknown;
    else if (auto wrong = quit_after_error(quit_after, line.quit_after)) line.error = std::move(wrong);
    else if (auto wrong_tab = tab_error(tab)) line.error = std::move(wrong_tab);
    else if (do_error) line.error = std::move(do_error);
    else line.error = install_to_error(install_to);
    return line;
}

std::vector<Command> startup_commands(const CommandLine& line) {
    std::vector<Command> commands;
    // The order here is the order the commands are sent: StartServer, then the --do command, then
    // InstallToFolder.
    if (line.start) commands.push_back(Command{Command::StartServer{}, "--start"});
    if (line.action) commands.push_back(*line.action);
    if (line.install_to)
        commands.push_back(Command{Command::InstallToFolder{*line.install_to}, "--install-to " + *line.install_to});
    return commands;
}

}  // namespace qro::entry
