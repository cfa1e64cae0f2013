#include "ui/patches_page.h"

#include <algorithm>
#include <array>

#include "orchestrator/command_rules.h"
#include "ui/controls.h"
#include "ui/folders.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/patches_table.h"

namespace qro::ui {

using orchestrator::allowed_in_status;
using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;

namespace {

void draw_patches_buttons(LauncherShell& shell, const SharedStatus& status) {
    WrapRow row;
    if (wrap_button(row, "Ajouter un patch…",
                    {.enabled = allowed_in_status<Command::AddPatch>(status) && !shell.open_picker})) {
        constexpr std::array<std::string_view, 2> kExtensions{"mpq", "MPQ"};
        start_file_picker(shell, PickerPurpose::AddPatch, "Ajouter un patch…", "Archive MPQ", kExtensions);
    }
    if (wrap_button(row, "Créer un patch depuis un dossier…",
                    {.enabled = allowed_in_status<Command::BuildPatch>(status) && !shell.open_picker,
                     .hover = "Transforme une arborescence de fichiers en archive MPQ. Plusieurs minutes pour un gros "
                              "patch."})) {
        start_folder_picker(shell, PickerPurpose::BuildPatch, "Créer un patch depuis un dossier…");
    }
    if (wrap_button(row, "Ouvrir le dossier Data"))
        open_folder(shell, client_folder(shell, status) / "Data", NoticePage::Patches);
    if (wrap_button(row, "Actualiser")) send_command(shell, Command{Command::RefreshPatches{}});
    draw_page_notice(status, NoticePage::Patches);
    draw_desktop_notice(shell, NoticePage::Patches);
}

}  // namespace

void draw_patches_page(LauncherShell& shell, const SharedStatus& status) {
    const bool game_running = status.phase == Phase::GameRunning;
    heading("Patchs du client (archives MPQ supplémentaires)");
    label(
        "Le client 2.4.3 charge, après ses archives officielles, les fichiers patch-X.MPQ de Client/Data et "
        "patch-frFR-X.MPQ de Client/Data/frFR (les suivants ont priorité sur les précédents). Vous apportez vos "
        "propres patchs : le launcher n'en fournit ni n'en télécharge aucun. Désactiver renomme l'archive en .off "
        "sans la supprimer.");
    label(
        "Important : le launcher extrait les données du serveur des seules archives officielles. Un patch n'a donc "
        "aucun effet sur le serveur : les modifications visuelles ou sonores fonctionnent, mais un patch qui ajoute "
        "des objets ou des sorts côté client (comme patch-frFR-3.MPQ de certains serveurs privés, qui modifie "
        "Spell.dbc) n'est pas reconnu par le serveur et peut provoquer des incohérences à l'écran.",
        {.colour = kAmber});
    small_text(
        "Les fichiers libres placés dans Data (ex. Data/Spell.dbc) sont aussi lus par le client, en priorité sur "
        "les archives ; ils ne sont pas gérés ici.");
    if (game_running) label(orchestrator::kPatchesInUse, {.colour = kErrorRed});
    vertical_space(6.0f);
    draw_patches_buttons(shell, status);
    vertical_space(6.0f);
    if (std::ranges::none_of(status.patch_list, [](const PatchInfo& patch) { return !patch.official; }))
        label("Aucun patch supplémentaire : seules les archives officielles sont présentes.");
    std::optional<Command> pending;
    draw_patches_table({.status = status, .pending_command = pending, .pending_confirm = shell.pending_confirm});
    if (pending) send_command(shell, std::move(*pending));
}

}  // namespace qro::ui
