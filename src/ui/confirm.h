#pragma once
// Destructive actions wait for "Confirmer" in a small window: a page stores a
// PendingConfirm, the window sends its command.

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shared/records.h"

namespace qro::ui {

struct LauncherApp;

struct PendingConfirm {
    struct ConfirmRestore {
        std::filesystem::path archive;
        std::string summary;
        friend bool operator==(const ConfirmRestore&, const ConfirmRestore&) = default;
    };
    struct ConfirmDeleteBackup {
        std::filesystem::path archive;
        std::string summary;
        friend bool operator==(const ConfirmDeleteBackup&, const ConfirmDeleteBackup&) = default;
    };
    struct ConfirmDeleteRandomBots {
        friend bool operator==(const ConfirmDeleteRandomBots&, const ConfirmDeleteRandomBots&) = default;
    };
    struct ConfirmDeletePatch {
        std::string name;
        friend bool operator==(const ConfirmDeletePatch&, const ConfirmDeletePatch&) = default;
    };
    struct ConfirmDeleteAddOn {
        std::string name;
        friend bool operator==(const ConfirmDeleteAddOn&, const ConfirmDeleteAddOn&) = default;
    };
    struct ConfirmDeleteAccount {
        std::string username;
        std::string summary;
        friend bool operator==(const ConfirmDeleteAccount&, const ConfirmDeleteAccount&) = default;
    };
    // Title and message are chosen by the sender (data grid, SQL console).
    struct ConfirmWriteSql {
        std::string database;
        std::string sql;
        std::string title;
        std::string message;
        friend bool operator==(const ConfirmWriteSql&, const ConfirmWriteSql&) = default;
    };
    // A row of the explorer's grid, named by its key.
    struct ConfirmDeleteRow {
        std::string database;
        std::string table;
        std::vector<KeyValue> key;
        friend bool operator==(const ConfirmDeleteRow&, const ConfirmDeleteRow&) = default;
    };
    struct ConfirmReimportWorld {
        friend bool operator==(const ConfirmReimportWorld&, const ConfirmReimportWorld&) = default;
    };

    std::variant<ConfirmRestore, ConfirmDeleteBackup, ConfirmDeleteRandomBots, ConfirmDeletePatch, ConfirmDeleteAddOn,
                 ConfirmDeleteAccount, ConfirmWriteSql, ConfirmReimportWorld, ConfirmDeleteRow>
        value;
    friend bool operator==(const PendingConfirm&, const PendingConfirm&) = default;
};

// The window's texts for one confirmation.
struct ConfirmTexts {
    std::string title;
    std::string message;
    std::string detail;  // shown even when empty
};
ConfirmTexts confirm_texts(const PendingConfirm& confirm);

// The answer of one frame.
enum class ConfirmResult { Cancel = 0, Confirm = 1, None = 2 };

// Shows the window of `app.pending_confirm` (when set) and acts on the answer.
void show_confirm_window(LauncherApp& app);

}  // namespace qro::ui
