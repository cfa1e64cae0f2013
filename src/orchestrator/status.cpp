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
        case Phase::Maintenance:
            return true;
        default:
            return false;
    }
}

std::string start_message(const ClientInfo& client) {
    return client::client_problem(client).value_or(std::string(START_MESSAGE));
}

SharedStatus initial_status(const settings::Settings& settings) {
    SharedStatus status;
    status.playerbots_enabled = settings.partybots_enabled;
    status.published_settings = settings;
    return status;
}

void set_status(const StatusHandle& status, Phase phase, std::string_view message, float progress) {
    status.with_lock([&](SharedStatus& s) {
        s.phase = phase;
        s.message.assign(message);
        s.progress = progress;
        if (phase != Phase::InError) s.last_error.reset();
    });
}

void set_message(const StatusHandle& status, std::string_view message) {
    status.with_lock([&](SharedStatus& s) { s.message.assign(message); });
}

void set_notice(const StatusHandle& status, std::string notice) {
    status.with_lock([&](SharedStatus& s) { s.notice = std::move(notice); });
}

void publish_settings(const StatusHandle& status, const settings::Settings& settings) {
    status.with_lock([&](SharedStatus& s) {
        s.published_settings = settings;
        ++s.settings_revision;
    });
}

Phase read_phase(const StatusHandle& status) {
    return status.with_lock([](const SharedStatus& s) { return s.phase; });
}

}  // namespace qro::orchestrator
