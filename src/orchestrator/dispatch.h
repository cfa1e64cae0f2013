#pragma once
// The command dispatcher: whether a command runs in the current phase (one pure
// guard for every command), then the command's arm.
//
// A new command: its struct in Command and its `value` variant (command.h), its
// row in kCommandRules (command_rules.h: its page, and when it must not run),
// and its run_arm in dispatch.cpp, calling the function of its concern. A
// command without a row or an arm does not compile; its result reaches the
// window only through the status.
//
// A close drops the commands still waiting: the window's close sends
// `StopServer` marked as a close, and while that or `Quit` waits, and once the
// close's stop has run, every other command but a stop and a log line is logged
// and never run.

#include <string_view>

#include "orchestrator/command.h"
#include "orchestrator/command_rules.h"
#include "orchestrator/orchestrator.h"
#include "orchestrator/status.h"

namespace qro::orchestrator {

struct GuardDecision {
    enum class Kind {
        Run,
        Drop,           // without a word
        Notice,         // `text` replaces the status notice
        ExplorerError,  // `text` becomes the explorer's error result
    };
    Kind kind = Kind::Run;
    std::string_view text;
    friend bool operator==(const GuardDecision&, const GuardDecision&) = default;
};

// The command's row decides: its first refusal that applies. A refusal only
// the window makes (WindowOnly) runs here.
GuardDecision command_guard(const Command& command, Phase phase, const HeldState& held);

HeldState held_state(const Orchestrator& o, const Command& command);

// Puts what held_state reads into the status, for the window's rules: after
// each command and each tick, since the held objects change only in them.
void publish_held_state(Orchestrator& o);

// Runs one command to its end on the orchestrator thread. Quit does nothing
// here: the main loop ends on it. Once a close is asked (the window's
// StopServer or Quit, waiting in the channel or run), every other command but
// a stop and a log line is logged and dropped.
void dispatch_command(Orchestrator& o, Command command);

}  // namespace qro::orchestrator
