#include "orchestrator/status.h"

#include "client/client_rules.h"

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

bool must_stop_before_close(const SharedStatus& status) {
    if (is_busy_phase(status.phase) || status.phase == Phase::Ready || status.phase == Phase::GameRunning) return true;
    return status.phase == Phase::InError && (status.auth_ok || status.world_ok);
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

struct OwnedStatusSetters {
    static auto& of(OwnedStatus& status) {
        status.thread.check();
        return status.fields_;
    }
};

namespace {

auto& fields(OwnedStatus& status) { return OwnedStatusSetters::of(status); }

void publish_all(const OwnedStatus& status) {
    status.shared.with_lock([&](SharedStatus& s) { copy_owned_fields(status, s); });
}

}  // namespace

void set_status(OwnedStatus& status, Phase phase, std::string_view message, float progress) {
    auto& f = fields(status);
    f.phase = phase;
    f.message.assign(message);
    f.progress = progress;
    if (phase != Phase::InError) f.last_error.reset();
    status.shared.with_lock([&](SharedStatus& s) {
        s.phase = f.phase;
        s.message = f.message;
        s.progress = f.progress;
        s.last_error = f.last_error;
    });
}

void return_to_phase(OwnedStatus& status, Phase phase, std::string_view message, float progress) {
    auto& f = fields(status);
    f.phase = phase;
    f.message.assign(message);
    f.progress = progress;
    publish_all(status);
}

void fail_status(OwnedStatus& status, std::string_view text) {
    fields(status).last_error = std::string(text);
    set_status(status, Phase::InError, text, 0.0f);
}

void show_problem(OwnedStatus& status, std::string_view text) {
    auto& f = fields(status);
    f.message.assign(text);
    f.last_error = std::string(text);
    publish_all(status);
}

void clear_error(OwnedStatus& status, std::string_view text) {
    auto& f = fields(status);
    if (f.last_error != text) return;
    f.last_error.reset();
    publish_all(status);
}

void set_message(OwnedStatus& status, std::string_view message) {
    auto& f = fields(status);
    f.message.assign(message);
    status.shared.with_lock([&](SharedStatus& s) { s.message = f.message; });
}

void set_progress(OwnedStatus& status, float progress) {
    fields(status).progress = progress;
    status.shared.with_lock([&](SharedStatus& s) { s.progress = progress; });
}

void set_progress_and_message(OwnedStatus& status, float progress, std::string message) {
    auto& f = fields(status);
    f.progress = progress;
    f.message = std::move(message);
    status.shared.with_lock([&](SharedStatus& s) {
        s.progress = f.progress;
        s.message = f.message;
    });
}

void set_mmaps_state(OwnedStatus& status, MmapsState state) {
    auto& f = fields(status);
    f.mmaps_state = std::move(state);
    status.shared.with_lock([&](SharedStatus& s) { s.mmaps_state = f.mmaps_state; });
}

void set_read_only(OwnedStatus& status) {
    fields(status).read_only = true;
    publish_all(status);
}

void set_installation(OwnedStatus& status, ClientInfo client, std::vector<InstallComponent> components) {
    auto& f = fields(status);
    f.client = std::move(client);
    f.components = std::move(components);
    publish_all(status);
}

void set_report(OwnedStatus& status, VerificationReport report, Phase phase, std::string_view message) {
    auto& f = fields(status);
    f.report = std::move(report);
    f.phase = phase;
    f.message.assign(message);
    f.progress = 0.0f;
    status.shared.with_lock([&](SharedStatus& s) {
        copy_owned_fields(status, s);
        s.report = clone_verification_report(*f.report);
        ++s.report_revision;
    });
}

void set_notice(OwnedStatus& status, Notice notice) {
    auto& f = fields(status);
    f.notice = std::move(notice);
    status.shared.with_lock([&](SharedStatus& s) { s.notice = f.notice; });
}

void end_notice_of(OwnedStatus& status, NoticePage page) {
    auto& f = fields(status);
    if (!f.notice || f.notice->page != page) return;
    f.notice.reset();
    status.shared.with_lock([&](SharedStatus& s) { s.notice.reset(); });
}

void publish_settings(const StatusHandle& status, const settings::Settings& settings) {
    status.with_lock([&](SharedStatus& s) {
        s.published_settings = settings;
        ++s.settings_revision;
    });
}

}  // namespace qro::orchestrator
