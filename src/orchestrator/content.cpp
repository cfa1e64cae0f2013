/*
 * Runs the client content commands on the orchestrator thread, each arm first checking that it is
 * on that thread. Each arm looks up patches or AddOns by name in a list read fresh from the client
 * folder, acts through the patches, addons and mpq modules, and reports in the log and in a notice
 * on the Patches or AddOns page. Adding a patch and installing AddOns save the status message and
 * put it back afterwards, around their progress callbacks. Building a patch holds the phase at
 * Maintenance while it runs. Every arm except a build that finds no free name ends by refreshing
 * its lists, so the window sees the disk as it now is.
 */
#include "orchestrator/content.h"

#include <string>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "addons/addons.h"
#include "orchestrator/reporters.h"
#include "patches/patches.h"
#include "platform/utf8.h"
#include "util/files.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {
namespace {

const char* state_word(bool enabled) { return enabled ? "activé" : "désactivé"; }

// A patch's name (relative to Data) as the player reads it.
std::string shown(std::string_view patch_name) { return platform::shown_path_text(patch_name); }

}  // namespace

std::optional<mpq::MpqSummary> reopen_built_patch(const fs::path& archive) {
    // An unreadable archive becomes nothing and its error text is dropped; the build arm uses the
    // summary only for the listed-file count and the size.
    auto summary = mpq::check_mpq_archive(archive);
    if (!summary) return std::nullopt;
    return *summary;
}

void run_arm(Orchestrator& o, Command::SetPatchEnabled& c) {
    assert_on_orchestrator_thread(o);
    // The list is read again for this command, so the name is matched against the files present
    // now.
    const auto list = patches::list_patches(resolve_client_folder(o));
    if (const PatchInfo* patch = find_by_name(list, c.name); !patch) {
        set_notice(o.status, {fmt::format("{} : introuvable", shown(c.name)), NoticePage::Patches, NoticeKind::Failed});
    } else if (auto changed = patches::set_patch_enabled(*patch, c.enabled); !changed) {
        set_notice(o.status, {fmt::format("{} : {}", shown(patch->name), changed.error()), NoticePage::Patches,
                              NoticeKind::Failed});
    } else {
        log_line(o, fmt::format("patch {} {}", shown(patch->name), state_word(c.enabled)));
    }
    // This refresh runs after success and after failure alike, so the page never keeps a state the
    // toggle did not reach.
    refresh_patches_and_addons(o);
}

void run_arm(Orchestrator& o, Command::AddPatch& c) {
    assert_on_orchestrator_thread(o);
    // The add's text callback writes into the status message; this copy is put back at the end so
    // the earlier message returns.
    const std::string message = o.status.message;
    auto added =
        patches::add_patch_file(platform::utf8_path(c.file), resolve_client_folder(o), on_patch_add_text(o.status));
    if (added) {
        log_line(o, fmt::format("patch ajouté : {} (depuis {})", shown(*added), shown(c.file)));
        set_notice(o.status, {fmt::format("Patch ajouté : {}", shown(*added)), NoticePage::Patches, NoticeKind::Done});
    } else {
        set_notice(o.status,
                   {fmt::format("Ajout impossible : {}", added.error()), NoticePage::Patches, NoticeKind::Failed});
    }
    set_message(o.status, message);
    refresh_patches_and_addons(o);
}

void run_arm(Orchestrator& o, Command::DeletePatch& c) {
    assert_on_orchestrator_thread(o);
    const auto list = patches::list_patches(resolve_client_folder(o));
    // A name that is no longer listed leaves no notice here: only the refresh below runs.
    if (const PatchInfo* patch = find_by_name(list, c.name)) {
        if (auto deleted = patches::delete_patch(*patch)) {
            log_line(o, fmt::format("patch supprimé : {}", shown(patch->name)));
            set_notice(o.status,
                       {fmt::format("Patch supprimé : {}", shown(patch->name)), NoticePage::Patches, NoticeKind::Done});
        } else {
            set_notice(o.status, {deleted.error(), NoticePage::Patches, NoticeKind::Failed});
        }
    }
    refresh_patches_and_addons(o);
}

void run_arm(Orchestrator& o, Command::BuildPatch& c) {
    assert_on_orchestrator_thread(o);
    const fs::path client_folder = resolve_client_folder(o);
    const auto name = patches::next_free_patch_name(client_folder);
    // With no free name nothing is built, the phase is untouched and the arm returns before the
    // refresh.
    if (!name) {
        set_notice(o.status, {"Ajout impossible", NoticePage::Patches, NoticeKind::Failed});
        return;
    }
    const fs::path target = client_folder / "Data" / platform::utf8_path(*name);
    // Any starting phase other than Ready comes back as Installed after the build, for example a
    // build started from Installed.
    const Phase start = o.status.phase;
    set_status(o.status, Phase::Maintenance, "Construction de l'archive MPQ…", 0.0f);
    auto built =
        mpq::build_mpq_from_folder(platform::utf8_path(c.source_folder), target, on_mpq_build_progress(o.status));
    // The archive is reopened only after a successful build; a build that cannot be reread is
    // still reported as created, in the last branch.
    const auto summary = built ? reopen_built_patch(target) : std::nullopt;
    // A failed build is no failed step: the phase goes back either way.
    if (start == Phase::Ready) set_status(o.status, Phase::Ready, kReadyMessage, 0.0f);
    else set_status(o.status, Phase::Installed, start_message(o.status.client), 0.0f);

    if (!built) {
        log_line(o, fmt::format("ERREUR construction du patch : {}", built.error()));
        set_notice(o.status,
                   {fmt::format("Ajout impossible : {}", built.error()), NoticePage::Patches, NoticeKind::Failed});
    } else if (summary) {
        // The size and the listed-file count come from the reread archive, while the file count
        // comes from the build itself, so the log line shows both counts.
        const std::string size = util::format_size(summary->bytes);
        log_line(o,
                 fmt::format("patch construit : {} ({}, {}, {})", *name, util::count_of(*built, "fichier", "fichiers"),
                             util::count_of(summary->files, "listé", "listés"), size));
        set_notice(o.status,
                   {fmt::format("Patch créé : {} ({}, {})", *name, util::count_of(*built, "fichier", "fichiers"), size),
                    NoticePage::Patches, NoticeKind::Done});
    } else {
        log_line(o, fmt::format("patch construit : {} ({}) mais relecture impossible", *name,
                                util::count_of(*built, "fichier", "fichiers")));
        set_notice(o.status, {fmt::format("Patch créé : {}", *name), NoticePage::Patches, NoticeKind::Done});
    }
    refresh_patches_and_addons(o);
}

void run_arm(Orchestrator& o, Command::InstallAddOns& c) {
    assert_on_orchestrator_thread(o);
    // Saved for the same reason as in the patch add: the install's text callback changes the
    // status message.
    const std::string message = o.status.message;
    auto installed = addons::install_addons_from_zip(platform::utf8_path(c.zip_file), resolve_client_folder(o),
                                                     on_addon_install_text(o.status));
    if (installed) {
        // Several installed AddOns are named in one line, for example "A, B".
        const std::string names = fmt::format("{}", fmt::join(*installed, ", "));
        log_line(o, fmt::format("AddOns installés : {} (depuis {})", names, platform::shown_path_text(c.zip_file)));
        set_notice(o.status, {fmt::format("AddOn installé : {}", names), NoticePage::AddOns, NoticeKind::Done});
    } else {
        set_notice(o.status, {fmt::format("Installation impossible : {}", installed.error()), NoticePage::AddOns,
                              NoticeKind::Failed});
    }
    set_message(o.status, message);
    refresh_addons(o);
}

void run_arm(Orchestrator& o, Command::SetAddOnEnabled& c) {
    assert_on_orchestrator_thread(o);
    const auto list = addons::list_addons(resolve_client_folder(o));
    if (const AddonInfo* addon = find_by_name(list, c.name)) {
        // A successful toggle writes only a log line; a notice appears only for a failure.
        if (auto changed = addons::set_addon_enabled(*addon, c.enabled))
            log_line(o, fmt::format("AddOn {} {}", addon->name, state_word(c.enabled)));
        else set_notice(o.status, {changed.error(), NoticePage::AddOns, NoticeKind::Failed});
    } else {
        set_notice(o.status, {fmt::format("{} : introuvable", c.name), NoticePage::AddOns, NoticeKind::Failed});
    }
    refresh_addons(o);
}

void run_arm(Orchestrator& o, Command::DeleteAddOn& c) {
    assert_on_orchestrator_thread(o);
    const auto list = addons::list_addons(resolve_client_folder(o));
    if (const AddonInfo* addon = find_by_name(list, c.name)) {
        // "X.off" is a folder of its own beside "X": the line says which copy went.
        if (auto deleted = addons::delete_addon(*addon)) {
            // A disabled AddOn's entry stands for its ".off" folder, so the added words say that
            // the disabled copy was the one removed.
            const std::string text =
                fmt::format("AddOn supprimé : {}{}", addon->name, addon->enabled ? "" : " (copie désactivée)");
            log_line(o, text);
            set_notice(o.status, {text, NoticePage::AddOns, NoticeKind::Done});
        } else {
            set_notice(o.status, {deleted.error(), NoticePage::AddOns, NoticeKind::Failed});
        }
    } else {
        set_notice(o.status, {fmt::format("{} : introuvable", c.name), NoticePage::AddOns, NoticeKind::Failed});
    }
    refresh_addons(o);
}

}  // namespace qro::orchestrator
