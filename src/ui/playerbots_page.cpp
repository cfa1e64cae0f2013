/*
 * Draws the PlayerBots page: a module switch, the known count of random bot characters, a framed
 * section with the count slider, apply and delete buttons, then the save and reset row and, in a
 * scroll area filling the rest, the bot settings table and a reference of chat commands. The
 * slider's value lives in PlayerBotsPage; applying it writes conf overrides into the shell's
 * settings copy and sends a command, while deleting waits for confirmation. saved_random_bot_count
 * reads the configured count back from a ConfMap, falling back to the setting's default.
 */
#include "ui/playerbots_page.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "database/bot_count.h"
#include "orchestrator/command_rules.h"
#include "server/settings_tables.h"
#include "ui/controls.h"
#include "ui/layout.h"
#include "ui/settings_page.h"
#include "ui/shell.h"
#include "ui/tables/grid.h"

namespace qro::ui {

using orchestrator::Command;
using orchestrator::SharedStatus;

namespace {

struct ChatCommand {
    std::string_view command;
    std::string_view explanation;
};

// Each entry becomes one row of the two-column grid in draw_bot_command_help.
constexpr ChatCommand kBotCommands[] = {
    {".bot group",
     "crée 4 compagnons de classes complémentaires (tank, soigneur, DPS) à votre niveau et les invite dans votre groupe"},
    {".bot create level=<n> class=<classe> race=<race>",
     "crée un compagnon précis (classes : warrior, paladin, hunter, rogue, priest, shaman, mage, warlock, druid)"},
    {".bot add <nom> / .bot remove <nom>", "connecte un de vos autres personnages comme compagnon / le déconnecte"},
    {".bot list", "liste les bots actifs"},
    {".bot prepare <nom>", "équipe le bot, lui donne nourriture, potions, composants et munitions"},
    {".bot levelup <nom>", "monte le bot au niveau supérieur"},
    {".bot train <nom>", "apprend au bot ses sorts de classe"},
    {"/inv <nom d'un bot aléatoire>", "les bots aléatoires du monde acceptent les invitations de groupe"},
    {"/g suivre (follow) · rester (stay) · attaque (attack)",
     "ordres de groupe : suivre, rester sur place, attaquer votre cible"},
    {"/w <bot> help", "liste toutes les commandes comprises par ce bot (en anglais)"},
    {"/w <bot> stats · quests · who", "état du bot : argent, sacs, quêtes en cours, rôle"},
    {"/w <bot> summon · release · revive", "rappelle le bot près de vous, libère son esprit, le ressuscite"},
    {"/w <bot> co +tank · co +heal · co +dps", "change la stratégie de combat (rôle) du bot"},
    {"/w <bot> loot all · nc +loot", "le bot ramasse tout le butin / active le ramassage automatique"},
    {".rndbot stats (compte MJ 2+)", "statistiques des bots aléatoires du serveur"},
};

constexpr float kRandomBotSliderWidth = 220.0f;

// Each label is preceded by next with its own width, so the count or the reason wraps to a new
// line when it does not fit beside the caption.
void draw_random_bot_characters(const SharedStatus& status) {
    WrapRow row;
    const std::string_view caption = "Personnages des bots aléatoires (comptes RNDBOT)";
    row.next(label_width(caption));
    label(caption, {.wrap = false});
    // The number shows only when it is known and above zero; an empty or zero count falls through
    // to a reason chosen in order: database stopped, accounts not yet read, then none created yet.
    if (status.random_bot_characters && *status.random_bot_characters > 0) {
        const std::string count = std::to_string(*status.random_bot_characters);
        row.next(label_width(count, Font::Strong));
        label(count, {.font = Font::Strong, .wrap = false});
        return;
    }
    // The count is read from a running database: none read is not none made.
    const std::string_view why =
        !status.db_ok ? "inconnu : la base de données est arrêtée, le nombre est lu quand le serveur tourne."
        : !status.accounts_read ? "lu à la fin du démarrage du serveur."
                                : "aucun pour l'instant : le module les crée au démarrage du serveur selon le nombre "
                                  "demandé ci-dessous.";
    row.next(label_width(why));
    label(why, {.colour = kAmber});
}

void draw_random_bot_count_controls(PlayerBotsPage& page, LauncherShell& shell, const SharedStatus& status) {
    // A narrow window puts the buttons on the next line rather than cutting them.
    WrapRow row;
    const std::string_view caption = "Nombre de bots aléatoires";
    row.next(label_width(caption));
    ImGui::AlignTextToFramePadding();
    label(caption, {.wrap = false});
    // The row is told the same width the slider is then given, so the wrap decision matches the
    // drawn item.
    row.next(kRandomBotSliderWidth);
    ImGui::SetNextItemWidth(kRandomBotSliderWidth);
    slider_u32("##random_bot_count", page.random_bot_count, 0, kRandomBotCountMax);
    // Each key from make_random_bot_count_overrides replaces or adds its entry in the settings
    // copy's conf, then the same count goes out as SetRandomBotCount.
    if (wrap_button(row, "Appliquer ce nombre",
                    {.enabled = orchestrator::allowed_in_status<Command::SetRandomBotCount>(status)})) {
        const std::uint32_t count = page.random_bot_count;
        for (auto& [key, value] : database::make_random_bot_count_overrides(count))
            shell.settings_copy.conf.insert_or_assign(key, value);
        send_command(shell, Command{Command::SetRandomBotCount{count}});
    }
    // Deletion also needs a known count above zero.
    const bool can_delete = orchestrator::allowed_in_status<Command::DeleteRandomBots>(status) &&
                            status.random_bot_characters && *status.random_bot_characters > 0;
    const std::string_view refused = orchestrator::refusal_text_in_status<Command::DeleteRandomBots>(status);
    if (wrap_button(
            row, "Supprimer tous les bots aléatoires",
            {.enabled = can_delete, .hover_disabled = refused.empty() ? orchestrator::kRandomBotsConnected : refused}))
        shell.pending_confirm = PendingConfirm{
            .title = "Supprimer les bots aléatoires",
            .message =
                "Tous les comptes RNDBOT et leurs personnages seront supprimés définitivement, ainsi que les "
                "guildes de bots devenues vides. Vos propres comptes et personnages ne sont pas concernés. Le "
                "module recréera des bots au prochain démarrage si leur nombre n'est pas mis à 0.",
            .detail = "",
            .on_confirm = send_on_confirm(Command{Command::DeleteRandomBots{}})};
}

void draw_random_bots_section(PlayerBotsPage& page, LauncherShell& shell, const SharedStatus& status) {
    strong("Bots aléatoires");
    small_text(
        "Le module crée lui-même des personnages variés (races, classes, niveaux) qui vivent dans le monde. "
        "Choisissez leur nombre : 50 conviennent à la plupart des PC, au-delà de 200 le serveur demande un "
        "processeur puissant.");
    draw_random_bot_count_controls(page, shell, status);
    // Under the buttons that bring it, where the player is at the smallest size.
    draw_page_notice(status, NoticePage::PlayerBots);
    small_text("Le nombre de comptes de bots est calculé automatiquement (un compte pour 9 bots).");
    small_text(
        "Les bots aléatoires sont créés par le module lui-même (comptes RNDBOT…), masqués de la liste des "
        "comptes.");
}

void draw_playerbots_save_reset(LauncherShell& shell) {
    draw_save_reset_row(shell, "Enregistrer les réglages PlayerBots", server::BOT_SETTINGS);
}

// Must be called inside an open two-column table: each entry adds a row, the command unwrapped in
// mono, the explanation wrapping.
void draw_bot_command_help() {
    for (const ChatCommand& entry : kBotCommands) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        label(entry.command, {.font = Font::Mono, .wrap = false});
        ImGui::TableNextColumn();
        label(entry.explanation);
    }
}

void draw_playerbots_settings(ConfMap& conf) {
    draw_conf_table(server::BOT_SETTINGS, conf, "bots");
    vertical_space(12.0f);
    separator();
    strong("Commandes à taper dans le chat du jeu (aucun niveau GM requis sauf mention)");
    // end_grid is reached only when begin_grid returned true.
    if (begin_grid("bots-chat-commands", 2, {.spacing = {16.0f, 4.0f}, .striped = true})) {
        // The explanations wrap in the width the commands leave.
        ImGui::TableSetupColumn("commande", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("explication", ImGuiTableColumnFlags_WidthStretch);
        draw_bot_command_help();
        end_grid();
    }
}

}  // namespace

std::uint32_t saved_random_bot_count(const ConfMap& conf) {
    // The key must be present in BOT_SETTINGS: the iterator from find is dereferenced without a
    // check against the end.
    const auto& row = *std::ranges::find(server::BOT_SETTINGS, "AiPlayerbot.MaxRandomBots", &server::SettingDef::key);
    // Accepts only a whole string of digits with an optional leading minus: "120" gives 120, while
    // "", "12a" or " 12" give nothing.
    const auto whole = [](std::string_view text) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return value;
    };
    // An unreadable configured value falls back to the default, which must itself parse: "12a"
    // with a default of "50" gives 50.
    const std::int64_t count = whole(effective_text(row, conf)).value_or(*whole(row.default_value));
    // Negative values become 0 and values above kRandomBotCountMax become that maximum, so the
    // cast to unsigned never wraps.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, kRandomBotCountMax));
}

void draw_playerbots_page(PlayerBotsPage& page, LauncherShell& shell, const SharedStatus& status) {
    heading("PlayerBots (module cmangos/playerbots)");
    label(
        "Deux sortes de bots : les compagnons que vous créez en jeu (.bot group : tank, soigneur et DPS à votre "
        "niveau) et les bots aléatoires qui peuplent le monde (ils quêtent, groupent, font les champs de bataille "
        "et acceptent vos invitations). Réglages appliqués au prochain démarrage du serveur.");
    draw_save_reminder(status.phase);
    vertical_space(6.0f);
    checkbox("Activer le module PlayerBots", shell.settings_copy.partybots_enabled);
    draw_random_bot_characters(status);
    {
        GroupFrame frame(6.0f);
        draw_random_bots_section(page, shell, status);
    }
    draw_playerbots_save_reset(shell);
    // The scroll area takes the rest of the page, at least kConfAreaMinHeight high.
    FillScroll scroll("##playerbots_settings", kConfAreaMinHeight);
    draw_playerbots_settings(shell.settings_copy.conf);
}

}  // namespace qro::ui
