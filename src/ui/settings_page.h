#pragma once
// The Paramètres page: the launcher's own settings (client folder, windowed
// game, auction-house bot, automatic backups), the one save routine of every
// settings page, two maintenance actions and, below, the AddOns section.

#include <span>
#include <string_view>

#include "orchestrator/status.h"
#include "server/settings_tables.h"
#include "settings/settings.h"

namespace qro::ui {

struct LauncherShell;

// The page keeps no state of its own: its fields edit the shell's settings copy.
void draw_settings_page(LauncherShell& shell, const orchestrator::SharedStatus& status);

// The row of the Monde and PlayerBots pages: the save button, the reset of
// the page's whole table, and the settings notice. The save asks the
// orchestrator, the one writer of settings.json, to save the player's edits
// (ApplySettings); the outcome comes back through the status into
// settings_notice, emptied until then.
void draw_save_reset_row(LauncherShell& shell, std::string_view save_caption,
                         std::span<const server::SettingDef> table);

// The last save's outcome on the page that saved, beside its save button: it
// moves nothing below when it comes, and the other pages never show it.
void draw_settings_notice(const LauncherShell& shell);
// The amber reminder that a save takes effect at the next server start, while
// the server runs; its line stays in every phase, so that nothing below moves.
void draw_save_reminder(orchestrator::Phase phase);

// The save button of Paramètres.
inline constexpr std::string_view kSaveReminder = "Enregistrer (appliqué au prochain démarrage du serveur)";
// Shown on Monde and PlayerBots while the server runs: a sentence, not a button's caption.
inline constexpr std::string_view kRestartReminder =
    "Serveur en marche : les réglages enregistrés s'appliqueront à son prochain démarrage.";
inline constexpr std::string_view kSettingsSaved = "Réglages enregistrés.";
inline constexpr std::string_view kClientFolderTitle = "Dossier du client WoW 2.4.3 (build 8606)";
inline constexpr std::string_view kReimportWorldHelp =
    "Recrée la base monde tbcmangos (quêtes, créatures, objets, traductions) depuis les fichiers du package, sans "
    "toucher aux personnages ni aux comptes. Utile après une mise à jour de TBC-DB ou pour annuler des modifications "
    "faites dans l'explorateur de base.";

}  // namespace qro::ui
