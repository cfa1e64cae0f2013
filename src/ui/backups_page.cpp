/*
 * Draws the Sauvegardes page and turns its buttons into orchestrator commands; restores and
 * deletions go through the shell's confirmation window first. Each frame, follow_backup first
 * compares the status with what was recorded when a backup was asked for, so the label field is
 * cleared only once a newer archive appears. The actions row, the page's notices and the backups
 * table are then drawn from the same status copy.
 */
#include "ui/backups_page.h"

#include <fmt/format.h>

#include "backup/backup_names.h"
#include "orchestrator/command_rules.h"
#include "platform/utf8.h"
#include "ui/controls.h"
#include "ui/folders.h"
#include "ui/layout.h"
#include "ui/shell.h"
#include "ui/tables/backups_table.h"
#include "util/text.h"

namespace qro::ui {

using orchestrator::allowed_in_status;
using orchestrator::Command;
using orchestrator::Phase;
using orchestrator::SharedStatus;

namespace {

constexpr float kLabelFieldWidth = 200.0f;
constexpr std::string_view kChooseBackup = "Choisissez d'abord une sauvegarde dans la liste.";

// The detail of the restore confirmation: "{created} — {n} personnages, {m} comptes".
std::string restore_summary(const BackupInfo& backup) {
    return backup.manifest.created + " — " + util::count_of(backup.manifest.characters, "personnage", "personnages") +
           ", " + util::count_of(backup.manifest.accounts, "compte", "comptes");
}

// The detail of the deletion confirmation: "{created} — {label}", the date alone without a label.
std::string deletion_detail(const BackupInfo& backup) {
    if (backup.manifest.label.empty()) return backup.manifest.created;
    return backup.manifest.created + " — " + backup.manifest.label;
}

std::optional<std::filesystem::path> newest_backup(const SharedStatus& status) {
    if (status.backup_list.empty()) return std::nullopt;
    // The list's first entry is taken as the newest archive. An empty list gives none, which still
    // compares equal to a pending backup recorded while the list was empty.
    return status.backup_list.front().path;
}

// The label stays until its backup is made: a failure leaves it to try again.
void follow_backup(BackupsPage& page, const SharedStatus& status) {
    if (!page.backup) return;
    // A different newest archive means the backup was made. The field is cleared only if its text
    // is unchanged since the request, so text typed meanwhile survives.
    if (newest_backup(status) != page.backup->newest_before) {
        if (page.label_input == page.backup->label_input) page.label_input.clear();
        page.backup.reset();
        return;
    }
    const std::optional<Notice>& now = status.notice;
    // Otherwise, a new notice on this page ends the pending backup but keeps the field's text, so
    // the same label can be tried again.
    if (now && now->page == NoticePage::Backups && now != page.backup->notice_before) page.backup.reset();
}

void draw_backups_actions(BackupsPage& page, LauncherShell& shell, const SharedStatus& status) {
    WrapRow row;
    row.next(label_width("Libellé"));
    ImGui::AlignTextToFramePadding();
    label("Libellé", {.wrap = false});
    row.next(kLabelFieldWidth);
    text_field("##backup_label", page.label_input, {.width = kLabelFieldWidth});
    if (wrap_button(row, "Sauvegarder maintenant", {.enabled = allowed_in_status<Command::BackupNow>(status)})) {
        // The field's text, the newest archive and the current notice are recorded before sending,
        // so follow_backup can tell the answer apart from the state at this moment.
        page.backup = BackupsPage::PendingBackup{page.label_input, newest_backup(status), status.notice};
        send_command(shell, Command{Command::BackupNow{backup_label_from_field(page.label_input)}});
    }
    // One lookup serves both buttons below.
    const BackupInfo* selected = selected_backup_entry(status.backup_list, page.selected_backup);
    // Without a selection, the hover text asks the user to choose one. With a selection, it gives
    // the status's reason for refusing a restore.
    const std::string_view restore_reason =
        selected ? orchestrator::refusal_text_in_status<Command::RestoreBackup>(status) : kChooseBackup;
    // The button only sets a pending confirmation; the command is sent by the confirmation window
    // if the user confirms.
    if (wrap_button(row, "Restaurer la sélection",
                    {.enabled = selected && allowed_in_status<Command::RestoreBackup>(status),
                     .hover_disabled = restore_reason}))
        shell.pending_confirm = PendingConfirm{
            .title = "Confirmer la restauration",
            .message =
                "Les personnages et comptes actuels seront REMPLACÉS par ceux de cette sauvegarde. Une "
                "sauvegarde de sécurité de l'état actuel est créée avant. Le serveur de jeu sera arrêté.",
            .detail = restore_summary(*selected),
            .on_confirm = send_on_confirm(Command{Command::RestoreBackup{platform::path_text(selected->path)}})};
    // The confirm action clears the page's selection before sending, so the table stops pointing
    // at an archive about to be removed. It captures the page by reference, so the page must
    // outlive the pending confirmation.
    if (wrap_button(row, "Supprimer la sélection",
                    {.enabled = selected && allowed_in_status<Command::DeleteBackup>(status),
                     .hover_disabled = selected ? "" : kChooseBackup}))
        shell.pending_confirm = PendingConfirm{
            .title = "Confirmer la suppression",
            .message = "Cette sauvegarde sera définitivement supprimée du disque.",
            .detail = deletion_detail(*selected),
            .on_confirm = [&page, command = Command{Command::DeleteBackup{platform::path_text(selected->path)}}](
                              LauncherShell& confirmed_in) mutable {
                page.selected_backup.reset();
                send_command(confirmed_in, std::move(command));
            }};
    if (wrap_button(row, "Ouvrir le dossier"))
        open_created_folder(shell, backup::backups_dir(shell.install_root), NoticePage::Backups);
    if (wrap_button(row, "Exporter un diagnostic", {.enabled = allowed_in_status<Command::ExportDiagnostic>(status)}))
        send_command(shell, Command{Command::ExportDiagnostic{}});
    if (wrap_button(row, "Actualiser")) send_command(shell, Command{Command::RefreshBackups{}});
}

}  // namespace

std::string backup_label_from_field(std::string_view field) {
    const std::string_view label = util::trim(field);
    // Surrounding white space is trimmed, so an empty field or one holding only spaces gives
    // backup::kManualLabel.
    return label.empty() ? std::string(backup::kManualLabel) : std::string(label);
}

void draw_backups_page(BackupsPage& page, LauncherShell& shell, const SharedStatus& status) {
    // Runs before the actions are drawn, so a field cleared by a finished backup already shows
    // empty in this frame.
    follow_backup(page, status);
    heading("Sauvegardes des personnages et des comptes");
    label(fmt::format(
        "Chaque sauvegarde contient les bases tbccharacters et tbcrealmd (export cohérent, tables verrouillées), vos "
        "réglages et un manifeste d'empreintes. Dossier : {}, conservé lors des mises à jour.",
        platform::shown_path_text("UserData/Sauvegardes")));
    if (status.phase == Phase::GameRunning)
        label(
            "Le jeu est en cours : les progrès non encore enregistrés par le serveur sont d'abord forcés (saveall), "
            "puis exportés.",
            {.colour = kAmber});
    vertical_space(6.0f);
    draw_backups_actions(page, shell, status);
    draw_page_notice(status, NoticePage::Backups);
    draw_desktop_notice(shell, NoticePage::Backups);
    vertical_space(8.0f);
    if (status.backup_list.empty()) label("Aucune sauvegarde pour l'instant.");
    else draw_backups_table(status, page.selected_backup);
}

}  // namespace qro::ui
