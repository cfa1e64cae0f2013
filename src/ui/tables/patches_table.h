#pragma once
// The patches table of the Patchs page: every archive of the client's Data
// folders with its size and state, and for the player's own ones the buttons
// to switch them on or off (handed back as one pending command) or delete them
// (after a confirmation).

#include <optional>
#include <string_view>

#include "orchestrator/command.h"
#include "orchestrator/status.h"
#include "ui/confirm.h"
#include "ui/style.h"

namespace qro::ui {

inline constexpr float kPatchRowHeight = 22.0f;

struct PatchTable {
    const orchestrator::SharedStatus& status;               // patch_list, and what the rules of its commands read
    std::optional<orchestrator::Command>& pending_command;  // sent by the page after the table
    std::optional<PendingConfirm>& pending_confirm;
    // As high as its rows, with what follows it on the page below: the page
    // scrolls instead, so that no row is out of reach above the page's view.
    bool whole = false;
};

// The state text of a patch and its colour (none: the normal text colour).
struct PatchState {
    std::string_view text;
    std::optional<Rgb> colour;
};
PatchState patch_state(const PatchInfo& patch);

// The whole table in the space left on the page.
void draw_patches_table(const PatchTable& table);

}  // namespace qro::ui
