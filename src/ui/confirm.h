#pragma once
// Destructive actions wait for "Confirmer" in a small window. The page that
// asks builds the confirmation: its texts, and what "Confirmer" does (the
// command sent and the page's own change). The window shows the texts and runs
// that action, knowing no page and no command.

#include <functional>
#include <string>

namespace qro::ui {

struct LauncherShell;

struct PendingConfirm {
    std::string title;
    std::string message;
    std::string detail;  // a strong line, shown even when empty
    // Run once on "Confirmer", never on "Annuler" or Escape. What it holds of
    // its page stays valid: the pages' state lives beside the shell, which
    // never moves.
    std::function<void(LauncherShell&)> on_confirm;
};

// The answer of one frame.
enum class ConfirmResult { Cancel = 0, Confirm = 1, None = 2 };

// Shows the window of `shell.pending_confirm` (when set) and acts on the answer.
// A confirmation asked while one is open replaces it in the same window.
void show_confirm_window(LauncherShell& shell);

}  // namespace qro::ui
