#include "ui/confirm.h"

#include <cfloat>

#include "database/sql_text.h"
#include "platform/utf8.h"
#include "ui/app.h"
#include "ui/controls.h"
#include "ui/frame.h"
#include "ui/layout.h"
#include "ui/overloaded.h"
#include "util/text.h"

namespace qro::ui {

using orchestrator::Command;

namespace {

constexpr std::size_t kSqlDetailCharacters = 300;

void draw_confirm_buttons(ConfirmResult& result) {
    if (button("Confirmer", {.font = Font::Strong})) result = ConfirmResult::Confirm;
    ImGui::SameLine();
    if (button("Annuler")) result = ConfirmResult::Cancel;
}

// The window's body and its two buttons.
void draw_confirm_body(std::string_view detail, std::string_view message, ConfirmResult& result) {
    label(message);
    strong(detail);
    vertical_space(8.0f);
    draw_confirm_buttons(result);
}

}  // namespace

ConfirmTexts confirm_texts(const PendingConfirm& confirm) {
    using P = PendingConfirm;
    return std::visit(
        Overloaded{
            [](const P::ConfirmRestore& c) {
                return ConfirmTexts{"Confirmer la restauration",
                                    "Les personnages et comptes actuels seront REMPLACÉS par ceux de cette "
                                    "sauvegarde. Une sauvegarde de sécurité de l'état actuel est créée avant. "
                                    "Le serveur de jeu sera arrêté.",
                                    c.summary};
            },
            [](const P::ConfirmDeleteBackup& c) {
                return ConfirmTexts{"Confirmer la suppression",
                                    "Cette sauvegarde sera définitivement supprimée du disque.", c.summary};
            },
            [](const P::ConfirmDeleteRandomBots&) {
                return ConfirmTexts{
                    "Supprimer les bots aléatoires",
                    "Tous les comptes RNDBOT et leurs personnages seront supprimés définitivement, ainsi que les "
                    "guildes de bots devenues vides. Vos propres comptes et personnages ne sont pas concernés. Le "
                    "module recréera des bots au prochain démarrage si leur nombre n'est pas mis à 0.",
                    ""};
            },
            [](const P::ConfirmDeletePatch& c) {
                return ConfirmTexts{"Supprimer le patch",
                                    "L'archive sera définitivement supprimée du client. Préférez « Désactiver » "
                                    "pour la conserver.",
                                    c.name};
            },
            [](const P::ConfirmDeleteAddOn& c) {
                return ConfirmTexts{"Supprimer l'AddOn",
                                    "Le dossier de l'AddOn sera définitivement supprimé (ses réglages dans WTF "
                                    "sont conservés).",
                                    c.name};
            },
            [](const P::ConfirmDeleteAccount& c) {
                return ConfirmTexts{"Supprimer définitivement ce compte ?",
                                    "Le compte et TOUS ses personnages (objets, courrier, progression) seront "
                                    "supprimés définitivement. Cette action est irréversible : faites d'abord une "
                                    "sauvegarde (onglet Sauvegardes) si vous avez un doute.",
                                    c.summary};
            },
            [](const P::ConfirmWriteSql& c) {
                return ConfirmTexts{c.title, c.message,
                                    std::string(util::first_characters(c.sql, kSqlDetailCharacters))};
            },
            [](const P::ConfirmDeleteRow& c) {
                // The statement the orchestrator will run.
                return ConfirmTexts{"Supprimer cette ligne ?", "La ligne sera supprimée définitivement de la table.",
                                    std::string(util::first_characters(database::build_delete_statement(c.table, c.key),
                                                                       kSqlDetailCharacters))};
            },
            [](const P::ConfirmReimportWorld&) {
                return ConfirmTexts{
                    "Réimporter la base monde",
                    "La base monde (tbcmangos) sera supprimée puis réimportée depuis le package, compléments "
                    "Quillmere compris. Les personnages, comptes et sauvegardes sont conservés. Toute modification "
                    "faite dans la base monde sera perdue. Le serveur de jeu sera arrêté ; l'opération prend une "
                    "minute environ.",
                    ""};
            },
        },
        confirm.value);
}

namespace {

// The command of a confirmed action, after its change of the application object.
Command confirmed_command(LauncherApp& app, PendingConfirm confirm) {
    using P = PendingConfirm;
    return std::visit(
        Overloaded{
            [](P::ConfirmRestore& c) { return Command{Command::RestoreBackup{platform::path_text(c.archive)}}; },
            [&](P::ConfirmDeleteBackup& c) {
                app.backups.selected_backup.reset();
                return Command{Command::DeleteBackup{platform::path_text(c.archive)}};
            },
            [](P::ConfirmDeleteRandomBots&) { return Command{Command::DeleteRandomBots{}}; },
            [](P::ConfirmDeletePatch& c) { return Command{Command::DeletePatch{std::move(c.name)}}; },
            [](P::ConfirmDeleteAddOn& c) { return Command{Command::DeleteAddOn{std::move(c.name)}}; },
            [&](P::ConfirmDeleteAccount& c) {
                app.accounts.selected_account.reset();
                return Command{Command::DeleteAccount{std::move(c.username)}};
            },
            [&](P::ConfirmWriteSql& c) {
                remember_statement(app.explorer.console, c.sql);
                app.explorer.page_asked_since_write = false;  // the explorer reloads its page once after it
                return Command{Command::ExecuteStatement{std::move(c.database), std::move(c.sql)}};
            },
            [&](P::ConfirmDeleteRow& c) {
                app.explorer.page_asked_since_write = false;
                return Command{Command::DeleteRow{std::move(c.database), std::move(c.table), std::move(c.key)}};
            },
            [](P::ConfirmReimportWorld&) { return Command{Command::ReimportWorld{}}; },
        },
        confirm.value);
}

}  // namespace

void show_confirm_window(LauncherApp& app) {
    if (!app.pending_confirm) return;
    ConfirmResult result = ConfirmResult::None;
    const ConfirmTexts texts = confirm_texts(*app.pending_confirm);
    const ImVec2 centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The window is as wide as a readable message, and as high as its content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(420.0f, 0.0f), ImVec2(420.0f, FLT_MAX));
    // One window id for every kind, so that a new confirmation replaces the old one in place.
    const std::string title = texts.title + "###confirmation";
    if (ImGui::Begin(title.c_str(), nullptr,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize)) {
        trace_window(texts.title);
        draw_confirm_body(texts.detail, texts.message, result);
        // Escape is "Annuler", Enter "Confirmer" (or the button that has the
        // keyboard); never the key press that asked for the window, nor one
        // meant for a text field being edited.
        if (result == ConfirmResult::None && !ImGui::IsWindowAppearing() && !ImGui::IsAnyItemActive()) {
            if (key_pressed(ImGuiKey_Escape)) result = ConfirmResult::Cancel;
            else if (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter)) result = ConfirmResult::Confirm;
        }
    }
    ImGui::End();
    if (result == ConfirmResult::None) return;
    PendingConfirm confirm = std::move(*app.pending_confirm);
    app.pending_confirm.reset();
    if (result == ConfirmResult::Confirm) send_command(app, confirmed_command(app, std::move(confirm)));
}

}  // namespace qro::ui
