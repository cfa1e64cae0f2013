#pragma once
// The program's command line: the switches and the commands they send.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orchestrator/command.h"
#include "shared/result.h"

namespace qro::entry {

struct CommandLine {
    bool start = false;                           // --start
    std::optional<std::uint64_t> quit_after;      // --quit-after seconds
    std::optional<std::string> tab;               // --tab word, unchanged
    std::optional<orchestrator::Command> action;  // --do word [argument]
    std::optional<std::string> install_to;        // --install-to folder
    bool help = false;                            // --help: the options, and nothing else
    // What is wrong with it, said with the usage: an argument that looks like an
    // option and is none (nor the value of one), a switch without its value, or
    // a value it cannot take. The program then starts and writes nothing.
    std::optional<std::string> error;
};

// What --help prints.
inline constexpr std::string_view kUsageText =
    "Usage : quillmere-orvane [options]\n"
    "\n"
    "Options :\n"
    "  --start                 démarre le serveur à l'ouverture\n"
    "  --quit-after SECONDES   ferme la fenêtre après ce nombre de secondes\n"
    "  --tab ONGLET            onglet affiché à l'ouverture : accounts, bots, world, patches,\n"
    "                          database, backups, settings, logs\n"
    "  --do ACTION [ARGUMENT]  lance une action : verify, repair, mmaps, backup, restore ARCHIVE,\n"
    "                          diagnostic, accdel COMPTE, botgen NOMBRE, botdel, patchon PATCH,\n"
    "                          patchoff PATCH, mpqbuild DOSSIER, addonadd ARCHIVE, addonon ADDON,\n"
    "                          addonoff ADDON, addondel ADDON, reimportworld\n"
    "  --install-to DOSSIER    copie l'installation dans ce dossier\n"
    "  --help                  affiche cette aide et s'arrête\n"
    "\n"
    "Code de sortie : 0 ; 2 pour une ligne de commande invalide ; 3 quand le travail demandé\n"
    "par --start, --do ou --install-to n'a pas abouti (le journal dit pourquoi).\n";

// Reads the switches from every argument, the program path first. Each switch
// is searched for on its own; only its first occurrence counts, and its value
// is simply the next argument. A missing or malformed value is an error.
CommandLine parse_command_line(std::span<const std::string> args);

// The command of a --do word and the argument after it, or why there is none:
// an unknown word, a missing argument, an invalid count.
Result<orchestrator::Command> command_for_do(std::string_view word, std::optional<std::string_view> argument);

// An unsigned decimal with an optional leading "+"; none when empty, with any
// other character, or above `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// What the entry sends before the window opens, in order: StartServer, the
// --do command, InstallToFolder, each naming the switches that asked for it.
std::vector<orchestrator::Command> startup_commands(const CommandLine& line);

}  // namespace qro::entry
