/*
 * Turns a phase into the word the window shows, decides whether a close must stop the services
 * first, and changes the orchestrator's own status fields. Each setter takes the fields through
 * change(), which checks it runs on the orchestrator thread, edits them, then calls publish().
 * publish() copies every owned field into the shared record under its lock, and copies the report
 * only when a setter marks it new. A notice's life spans several calls: settle_notice records the
 * phase its work ended in, and the next setter that goes through enter_phase to another phase
 * drops it. Settings and explorer data are written straight into the record, under its lock,
 * without OwnedStatus.
 */
#include "orchestrator/status.h"

#include "client/client_rules.h"
#include "util/text.h"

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
    // Reached only by a value outside the named phases, since every case returns.
    return "";
}

std::string_view status_word(const SharedStatus& status) {
    // A work started by begin_work shows its own word (e.g. "SAUVEGARDE"); a repair leaves
    // work_word empty and shows "RÉPARATION".
    if (status.phase == Phase::Maintenance && !status.work_word.empty()) return status.work_word;
    return status_word(status.phase);
}

bool must_stop_before_close(const SharedStatus& status) {
    if (is_busy_phase(status.phase) || status.phase == Phase::Ready || status.phase == Phase::GameRunning) return true;
    // InError needs a stop only while the login or world server is still up, as after a failed
    // game launch.
    return status.phase == Phase::InError && (status.auth_ok || status.world_ok);
}

std::string start_message(const ClientInfo& client) {
    // An empty optional from client_problem means the client can play, so the idle message is
    // kStartMessage.
    return client::client_problem(client).value_or(std::string(kStartMessage));
}

SharedStatus initial_status(const settings::Settings& settings) {
    SharedStatus status;
    status.playerbots_enabled = settings.partybots_enabled;
    status.published_settings = settings;
    return status;
}

OwnedStatus::Fields& OwnedStatus::change() {
    // Every setter passes through here, so a change from any other thread fails this check before
    // a field is touched.
    thread.check();
    return fields_;
}

void OwnedStatus::publish(NewReport new_report) const {
    // Every part of what the orchestrator owns is put in the record here: a
    // part added to Fields fails to bind below until it is.
    const auto& [shown, report] = fields_;
    shared_.handle_.with_lock([&](SharedStatus& s) {
        // Assigning through the OwnedFields base copies only that part, leaving DirectFields and
        // PublishedReport as other writers left them.
        static_cast<OwnedFields&>(s) = shown;
        // The report and its revision move only on NewReport::Yes with a report present, so each
        // rise of report_revision matches one new report.
        if (new_report == NewReport::Yes && report) {
            s.report = clone_verification_report(*report);
            ++s.report_revision;
        }
    });
}

namespace {

// A notice whose work is over goes with the phase it was left in.
void enter_phase(OwnedFields& f, Phase phase) {
    // Example: a notice settled in Ready survives set_status(Ready, …) but goes on
    // set_status(StartingDatabase, …); an unsettled notice survives any phase.
    if (f.notice && f.notice_settled_in && *f.notice_settled_in != phase) {
        f.notice.reset();
        f.notice_settled_in.reset();
    }
    f.phase = phase;
}

}  // namespace

void set_status(OwnedStatus& status, Phase phase, std::string_view message, float progress) {
    auto& f = status.change().shown;
    enter_phase(f, phase);
    f.message.assign(message);
    f.progress = progress;
    f.work_word.clear();
    // Only InError keeps the shown error; any other new step clears it.
    if (phase != Phase::InError) f.last_error.reset();
    status.publish();
}

void return_to_phase(OwnedStatus& status, Phase phase, std::string_view message, float progress) {
    auto& f = status.change().shown;
    enter_phase(f, phase);
    f.message.assign(message);
    f.progress = progress;
    f.work_word.clear();
    status.publish();
}

void begin_work(OwnedStatus& status, std::string_view word, std::string_view message) {
    auto& f = status.change().shown;
    // The phase is set without enter_phase, so a settled notice stays on entering Maintenance.
    f.phase = Phase::Maintenance;
    f.message.assign(message);
    f.work_word.assign(word);
    status.publish();
}

void fail_status(OwnedStatus& status, std::string_view text) {
    // Shown as a sentence; the log keeps the step as it is named there.
    const std::string shown = util::sentence_case(text);
    // Set before set_status, which keeps last_error for InError, so the text and the phase go out
    // in one publish.
    status.change().shown.last_error = shown;
    set_status(status, Phase::InError, shown, 0.0f);
}

void show_problem(OwnedStatus& status, std::string_view text) {
    auto& f = status.change().shown;
    f.message.assign(text);
    f.last_error = std::string(text);
    status.publish();
}

void clear_error(OwnedStatus& status, std::string_view text) {
    auto& f = status.change().shown;
    // With no error, or a different one, nothing changes and nothing is published.
    if (f.last_error != text) return;
    f.last_error.reset();
    status.publish();
}

void set_message(OwnedStatus& status, std::string_view message) {
    status.change().shown.message.assign(message);
    status.publish();
}

void set_progress(OwnedStatus& status, float progress) {
    status.change().shown.progress = progress;
    status.publish();
}

void set_progress_and_message(OwnedStatus& status, float progress, std::string message) {
    auto& f = status.change().shown;
    f.progress = progress;
    f.message = std::move(message);
    status.publish();
}

void set_mmaps_state(OwnedStatus& status, MmapsState state) {
    status.change().shown.mmaps_state = std::move(state);
    status.publish();
}

void set_read_only(OwnedStatus& status) {
    status.change().shown.read_only = true;
    status.publish();
}

void set_installation(OwnedStatus& status, ClientInfo client, std::vector<InstallComponent> components) {
    auto& f = status.change().shown;
    f.client = std::move(client);
    f.components = std::move(components);
    status.publish();
}

void set_report(OwnedStatus& status, VerificationReport report, Phase phase, std::string_view message) {
    auto& f = status.change();
    f.report = std::move(report);
    f.shown.phase = phase;
    f.shown.work_word.clear();
    f.shown.message.assign(message);
    f.shown.progress = 0.0f;
    status.publish(OwnedStatus::NewReport::Yes);
}

void set_notice(OwnedStatus& status, Notice notice) {
    auto& f = status.change().shown;
    f.notice = std::move(notice);
    f.notice_settled_in.reset();
    status.publish();
}

void end_notice_of(OwnedStatus& status, NoticePage page) {
    auto& f = status.change().shown;
    if (!f.notice || f.notice->page != page) return;
    f.notice.reset();
    f.notice_settled_in.reset();
    status.publish();
}

void settle_notice(OwnedStatus& status) {
    auto& f = status.change().shown;
    // Only the first settle records a phase; later calls keep it and publish nothing.
    if (!f.notice || f.notice_settled_in) return;
    f.notice_settled_in = f.phase;
    status.publish();
}

void publish_settings(const DirectStatus& status, const settings::Settings& settings) {
    status.with_lock([&](DirectFields& s) {
        s.published_settings = settings;
        // The window takes this copy whenever it sees the revision rise.
        ++s.settings_revision;
    });
}

void forget_explorer_data(DirectFields& s) {
    s.table_list = {};
    s.table_page.reset();
    s.sql_outcome.reset();
    s.browse_error.reset();
    s.sql_write_done = false;
    // It gets the fields as with_lock hands them, so it runs inside the caller's lock.
    ++s.explorer_revision;
}

}  // namespace qro::orchestrator
