#include "orchestrator/status.h"

#include "client/client_check.h"

#include <utility>

namespace qro::orchestrator {

std::string_view status_word(Phase phase) {
    switch (phase) {
    case Phase::NotInstalled: return "NON INSTALLÉ";
    case Phase::Installed: return "INSTALLÉ";
    case Phase::Verifying: return "VÉRIFICATION";
    case Phase::Initializing: return "INITIALISATION";
    case Phase::StartingDatabase: return "DÉMARRAGE BASE DE DONNÉES";
    case Phase::StartingAuth: return "DÉMARRAGE AUTHENTIFICATION";
    case Phase::StartingWorld: return "DÉMARRAGE SERVEUR DE JEU";
    case Phase::Ready: return "PRÊT";
    case Phase::GameRunning: return "JEU EN COURS";
    case Phase::Stopping: return "ARRÊT EN COURS";
    case Phase::InError: return "ERREUR";
    case Phase::Maintenance: return "RÉPARATION";
    }
    return "";
}

bool is_busy_phase(Phase phase) {
    switch (phase) {
    case Phase::Verifying:
    case Phase::Initializing:
    case Phase::StartingDatabase:
    case Phase::StartingAuth:
    case Phase::StartingWorld:
    case Phase::Stopping:
    case Phase::Maintenance: return true;
    default: return false;
    }
}

bool is_starting_phase(Phase phase) {
    return phase == Phase::Initializing || phase == Phase::StartingDatabase || phase == Phase::StartingAuth ||
           phase == Phase::StartingWorld;
}

std::string start_message(const ClientInfo& client) {
    return client::client_problem(client).value_or(std::string(kStartMessage));
}

SharedStatus initial_status(const settings::Settings& settings) {
    SharedStatus status;
    status.playerbots_enabled = settings.partybots_enabled;
    status.published_settings = settings;
    return status;
}

void copy_owned_fields(const OwnedStatus& from, SharedStatus& to) {
    to.phase = from.phase;
    to.message = from.message;
    to.progress = from.progress;
    to.last_error = from.last_error;
    to.read_only = from.read_only;
    to.client = from.client;
    to.components = from.components;
    to.mmaps_state = from.mmaps_state;
    to.notice = from.notice;
}

void set_status(OwnedStatus& status, Phase phase, std::string_view message, float progress) {
    status.thread.check();
    status.phase = phase;
    status.message.assign(message);
    status.progress = progress;
    if (phase != Phase::InError) status.last_error.reset();
    status.shared.with_lock([&](SharedStatus& s) {
        s.phase = status.phase;
        s.message = status.message;
        s.progress = status.progress;
        s.last_error = status.last_error;
    });
}

void set_message(OwnedStatus& status, std::string_view message) {
    status.thread.check();
    status.message.assign(message);
    status.shared.with_lock([&](SharedStatus& s) { s.message = status.message; });
}

void set_progress(OwnedStatus& status, float progress) {
    status.thread.check();
    status.progress = progress;
    status.shared.with_lock([&](SharedStatus& s) { s.progress = progress; });
}

void set_progress_and_message(OwnedStatus& status, float progress, std::string message) {
    status.thread.check();
    status.progress = progress;
    status.message = std::move(message);
    status.shared.with_lock([&](SharedStatus& s) {
        s.progress = status.progress;
        s.message = status.message;
    });
}

void set_mmaps_state(OwnedStatus& status, MmapsState state) {
    status.thread.check();
    status.mmaps_state = std::move(state);
    status.shared.with_lock([&](SharedStatus& s) { s.mmaps_state = status.mmaps_state; });
}

void publish(const OwnedStatus& status) {
    status.thread.check();
    status.shared.with_lock([&](SharedStatus& s) { copy_owned_fields(status, s); });
}

void publish_new_report(const OwnedStatus& status) {
    status.thread.check();
    status.shared.with_lock([&](SharedStatus& s) {
        copy_owned_fields(status, s);
        s.report.reset();
        if (status.report) s.report = clone_verification_report(*status.report);
        ++s.report_revision;
    });
}

void set_notice(OwnedStatus& status, Notice notice) {
    status.thread.check();
    status.notice = std::move(notice);
    status.shared.with_lock([&](SharedStatus& s) { s.notice = status.notice; });
}

void end_notice_of(OwnedStatus& status, NoticePage page) {
    status.thread.check();
    if (!status.notice || status.notice->page != page) return;
    status.notice.reset();
    status.shared.with_lock([&](SharedStatus& s) { s.notice.reset(); });
}

void publish_settings(const StatusHandle& status, const settings::Settings& settings) {
    status.with_lock([&](SharedStatus& s) {
        s.published_settings = settings;
        ++s.settings_revision;
    });
}

}  // namespace qro::orchestrator
