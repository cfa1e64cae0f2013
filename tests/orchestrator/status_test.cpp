/*
 * Tests the status record the orchestrator shares with the window: its starting values, and each
 * phase's fixed number, status word and membership in the busy, idle and starting sets. It also
 * checks that the fields the orchestrator decides by can change only through setters that publish,
 * and that copies of a StatusHandle share one record that lives as long as any copy. A two-thread
 * test checks that snapshots taken while another thread writes show whole setter calls and whole
 * log lines.
 */
#include "orchestrator/status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "orchestrator/log.h"

namespace qro::orchestrator {
namespace {

TEST(SharedStatus, StartsWithTheInitialValues) {
    settings::Settings settings;
    settings.partybots_enabled = false;
    // The snapshot is a copy of the record that a fresh StatusHandle built from initial_status
    // holds.
    const SharedStatus s = StatusHandle(initial_status(settings)).snapshot_status();
    EXPECT_EQ(s.phase, Phase::Installed);
    EXPECT_EQ(s.message, "Cliquez sur JOUER pour démarrer le serveur local et lancer le jeu.");
    EXPECT_EQ(s.progress, 0.0f);
    EXPECT_FALSE(s.last_error);
    EXPECT_FALSE(s.notice);
    EXPECT_TRUE(s.log.empty());
    // report_revision is tested as a flag here, so it must start at zero.
    EXPECT_FALSE(s.db_ok || s.auth_ok || s.world_ok || s.read_only || s.exit_requested || s.report_revision);
    EXPECT_FALSE(s.playerbots_enabled);
    // The four database names and their order come from default settings.
    EXPECT_EQ(s.database_names, (std::vector<std::string>{"tbccharacters", "tbcrealmd", "tbcmangos", "tbclogs"}));
    EXPECT_EQ(s.mmaps_state, MmapsState{MmapsState::Undetermined{}});
    EXPECT_EQ(s.client, ClientInfo{});
    EXPECT_TRUE(s.client.folder.empty());
    EXPECT_FALSE(s.client.exe_present);
    EXPECT_FALSE(s.client.version);
    EXPECT_TRUE(s.components.empty() && s.account_list.empty() && s.backup_list.empty() && s.patch_list.empty() &&
                s.addon_list.empty() && s.table_list.names.empty());
    EXPECT_FALSE(s.random_bot_characters || s.report || s.table_page || s.sql_outcome || s.browse_error ||
                 s.sql_write_done);

    // After the flip only the playerbots flag is checked: it follows the partybots_enabled
    // setting.
    settings.partybots_enabled = true;
    EXPECT_TRUE(initial_status(settings).playerbots_enabled);
}

// The phase sets every rule names: busy, idle (the maintenance actions) and the
// start that a stop may cut short; GameRunning is neither busy nor idle.
TEST(SharedStatus, PhasesHaveFixedValuesWordsAndSets) {
    struct Case {
        Phase phase;
        int value;
        const char* word;
        bool busy;
        bool idle;
        bool starting;
    };
    // Listed in value order, 0 through 11, so the value column doubles as a check that no phase
    // was renumbered.
    const Case cases[] = {
        {Phase::NotInstalled, 0, "NON INSTALLÉ", false, true, false},
        {Phase::Installed, 1, "INSTALLÉ", false, true, false},
        {Phase::Verifying, 2, "VÉRIFICATION", true, false, false},
        {Phase::Initializing, 3, "INITIALISATION", true, false, true},
        {Phase::StartingDatabase, 4, "DÉMARRAGE BASE DE DONNÉES", true, false, true},
        {Phase::StartingAuth, 5, "DÉMARRAGE AUTHENTIFICATION", true, false, true},
        {Phase::StartingWorld, 6, "DÉMARRAGE SERVEUR DE JEU", true, false, true},
        {Phase::Ready, 7, "PRÊT", false, true, false},
        {Phase::GameRunning, 8, "JEU EN COURS", false, false, false},
        {Phase::Stopping, 9, "ARRÊT EN COURS", true, false, false},
        {Phase::InError, 10, "ERREUR", false, true, false},
        {Phase::Maintenance, 11, "RÉPARATION", true, false, false},
    };
    // Checked at compile time: the enum's underlying type takes one byte.
    static_assert(sizeof(Phase) == 1);
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(c.phase), c.value);
        EXPECT_EQ(status_word(c.phase), c.word);
        EXPECT_EQ(is_busy_phase(c.phase), c.busy) << c.word;
        EXPECT_EQ(is_idle_phase(c.phase), c.idle) << c.word;
        EXPECT_EQ(is_starting_phase(c.phase), c.starting) << c.word;
    }
}

// The fields the orchestrator decides by change only through the setters,
// each of which publishes: a field written directly would not reach the window.
template <typename Field, typename Value>
constexpr bool writable = std::is_assignable_v<Field, Value>;
// The double parentheses make decltype give a reference to the member itself, so each assertion
// asks whether that member can be assigned from its value type; if any of them became writable the
// build would fail here.
static_assert(!writable<decltype((std::declval<OwnedStatus&>().phase)), Phase>);
static_assert(!writable<decltype((std::declval<OwnedStatus&>().message)), std::string>);
static_assert(!writable<decltype((std::declval<OwnedStatus&>().progress)), float>);
static_assert(!writable<decltype((std::declval<OwnedStatus&>().last_error)), std::string>);
static_assert(!writable<decltype((std::declval<OwnedStatus&>().read_only)), bool>);
static_assert(!writable<decltype((std::declval<OwnedStatus&>().report)), VerificationReport>);
static_assert(!writable<decltype((std::declval<OwnedStatus&>().notice)), Notice>);

// show_problem sets last_error; set_status into InError and set_message both keep it, while
// set_status into any other phase clears it.
TEST(SharedStatus, SetStatusClearsTheLastErrorUnlessInError) {
    OwnedStatus status;
    show_problem(status, "démarrage : échec");

    set_status(status, Phase::InError, "encore", 0.2f);
    auto s = status.shared().snapshot_status();
    EXPECT_EQ(s.last_error, "démarrage : échec");
    EXPECT_EQ(s.phase, Phase::InError);
    EXPECT_EQ(s.message, "encore");
    EXPECT_EQ(s.progress, 0.2f);

    set_message(status, "autre");
    EXPECT_EQ(status.shared().snapshot_status().message, "autre");
    EXPECT_EQ(status.shared().snapshot_status().last_error, "démarrage : échec");

    // Leaving InError for Verifying is the step that clears the error.
    set_status(status, Phase::Verifying, "Vérification des fichiers…", 0.05f);
    s = status.shared().snapshot_status();
    EXPECT_FALSE(s.last_error);
    EXPECT_EQ(s.phase, Phase::Verifying);
    EXPECT_EQ(s.progress, 0.05f);
    // The orchestrator's own copy says the same.
    EXPECT_EQ(status.phase, Phase::Verifying);
    EXPECT_EQ(status.message, "Vérification des fichiers…");
    EXPECT_FALSE(status.last_error);
}

// The first handle is destroyed before the read, so the record must be held by the copy and not
// only by the handle it came from.
TEST(SharedStatus, CopiesShareOneRecordThatOutlivesTheFirstHandle) {
    auto first = std::make_unique<StatusHandle>();
    StatusHandle second = *first;
    first->with_lock([](SharedStatus& s) { s.message = "partagé"; });
    first.reset();
    EXPECT_EQ(second.snapshot_status().message, "partagé");
}

// The window clones the record every frame while the orchestrator writes it:
// each clone must show whole setter calls only.
TEST(SharedStatus, SnapshotsTakenDuringWritesAreNeverHalfWritten) {
    // The writer's OwnedStatus publishes into this same handle, and the loop below reads it.
    StatusHandle status;
    LogFile no_file;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        OwnedStatus owned(status);
        for (int i = 0; i < 3000; ++i) {
            // Step i writes message i and progress i; even steps give StartingWorld, odd ones
            // Ready, so one snapshot's three fields must agree on i.
            set_status(owned, i % 2 ? Phase::Ready : Phase::StartingWorld, std::to_string(i), static_cast<float>(i));
            // With no log file open, log_str still appends the line to the record's log.
            log_str(no_file, status, std::to_string(i));
        }
        done = true;
    });
    int clones = 0;
    // The loop keeps cloning until the writer is done, and at least once even if the writer ends
    // before the first clone.
    while (!done || clones == 0) {
        const SharedStatus s = status.snapshot_status();
        ++clones;
        // A snapshot taken before the writer's first set_status still holds kStartMessage, which
        // std::stoi could not read.
        if (s.message == kStartMessage) continue;
        const int i = std::stoi(s.message);
        ASSERT_EQ(s.phase, i % 2 ? Phase::Ready : Phase::StartingWorld);
        ASSERT_EQ(s.progress, static_cast<float>(i));
        // The log of step i is written after its status: it is at most one behind.
        ASSERT_LE(s.log.size(), static_cast<std::size_t>(i + 1));
        ASSERT_GE(s.log.size(), static_cast<std::size_t>(i));
        // The copy's lines, most of them shared with the record, read whole while it grows.
        for (std::size_t line = 0; line < s.log.size(); line += 97)
            ASSERT_EQ(s.log[line].substr(9), std::to_string(line));
    }
    writer.join();
    // After the join all 3000 lines of the writer are in the log.
    EXPECT_EQ(status.snapshot_status().log.size(), 3000u);
}

}  // namespace
}  // namespace qro::orchestrator
