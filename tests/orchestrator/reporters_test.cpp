/*
 * Tests the reporter callbacks built over an OwnedStatus and the small lookups beside them. Each
 * reporter writes into the owned status; the test reads it back through the shared() view with
 * snapshot_status. Import-step reporters also send a log line over a line channel, which reaches
 * the shared log only once drain_output_lines moves it from the receiver. find_by_name matches
 * names ignoring ASCII letter case, and the data-set checks match names exactly.
 */
#include "orchestrator/reporters.h"

#include <gtest/gtest.h>

#include "orchestrator/log.h"

namespace qro::orchestrator {
namespace {

// Each counting reporter is given 3 of 4, which makes progress 0.75 and the message "label 3/4".
// It is then given 0 of 0: the zero total must give progress 0, and the label still shows "0/0".
TEST(Reporters, CountingReportersSetTheRatioAndLabelledCount) {
    struct Case {
        CountReporter (*make)(OwnedStatus&);
        const char* label;
    };
    const Case cases[] = {
        {on_copy_progress, "Copie des fichiers vers le disque…"},
        {on_count_progress, "Vérification des fichiers gérés…"},
        {on_mpq_build_progress, "Construction de l'archive MPQ…"},
    };
    for (const auto& c : cases) {
        OwnedStatus owned;
        const DirectStatus& status = owned.shared();
        auto report = c.make(owned);
        report(3, 4);
        auto s = status.snapshot_status();
        // Exact float equality holds because 3/4 is exactly representable.
        EXPECT_EQ(s.progress, 0.75f);
        EXPECT_EQ(s.message, std::string(c.label) + " 3/4");
        // The orchestrator keeps what it published.
        EXPECT_EQ(owned.progress, s.progress);
        EXPECT_EQ(owned.message, s.message);

        report(0, 0);
        s = status.snapshot_status();
        EXPECT_EQ(s.progress, 0.0f);
        EXPECT_EQ(s.message, std::string(c.label) + " 0/0");
    }
}

// A step reporter puts the step name in parentheses after its label and leaves progress as it was.
// Only the import reporters also send "import : name" over the line channel.
TEST(Reporters, StepReportersSetTheMessageAndImportOnesSendALine) {
    auto [lines, receiver] = shared::make_line_channel();
    struct Case {
        StepReporter report;
        const char* label;
        bool sends;
    };
    OwnedStatus owned;
    const DirectStatus& status = owned.shared();
    const Case cases[] = {
        {on_world_import_step(owned, lines), "Réimport de la base monde…", true},
        {on_step_progress(owned), "Sauvegarde en cours…", false},
        {on_repair_import_step(owned, lines), "Réparation en cours…", true},
        {on_extraction_step(owned), "Extraction des données du client…", false},
        {on_restore_step(owned), "Restauration en cours…", false},
        {on_first_import_step(owned, lines), "Première installation : import des données du monde (quelques minutes)…",
         true},
        {on_first_extraction_step(owned,
                                  "Première installation : extraction des données de votre client (quelques minutes)…"),
         "Première installation : extraction des données de votre client (quelques minutes)…", false},
    };
    LogFile no_file;
    for (const auto& c : cases) {
        // The status is reset before each case so the message checked is this reporter's own, with
        // 0.4 as the progress it must keep. The log is cleared so a line from an earlier case
        // cannot count.
        set_status(owned, Phase::Maintenance, "avant", 0.4f);
        status.with_lock([](DirectFields& s) { s.log.clear(); });
        c.report("tbcmangos.sql");
        // Sent lines appear in the status log only after this drain, here with a
        // default-constructed LogFile.
        drain_output_lines(no_file, status, receiver);
        const auto s = status.snapshot_status();
        EXPECT_EQ(s.message, std::string(c.label) + " (tbcmangos.sql)");
        EXPECT_EQ(s.progress, 0.4f);
        if (c.sends) {
            ASSERT_EQ(s.log.size(), 1u) << c.label;
            // substr(9) skips the first nine characters the log puts before the text.
            EXPECT_EQ(s.log[0].substr(9), "import : tbcmangos.sql");
        } else {
            EXPECT_TRUE(s.log.empty()) << c.label;
        }
    }
}

TEST(Reporters, ImportStepStillReportsWhenTheOrchestratorIsGone) {
    OwnedStatus owned;
    const DirectStatus& status = owned.shared();
    auto [lines, receiver] = shared::make_line_channel();
    auto report = on_repair_import_step(owned, lines);
    // Replacing the receiver drops the channel's receiving end. The import reporter must still
    // update the message when its line has nowhere to go.
    receiver = shared::LineReceiver();
    report("tbcrealmd");
    EXPECT_EQ(status.snapshot_status().message, "Réparation en cours… (tbcrealmd)");
}

TEST(Reporters, TextReportersReplaceTheMessage) {
    OwnedStatus owned;
    const DirectStatus& status = owned.shared();
    on_addon_install_text(owned)("Installation de Questie…");
    EXPECT_EQ(status.snapshot_status().message, "Installation de Questie…");
    on_patch_add_text(owned)("Copie de patch-5.MPQ");
    EXPECT_EQ(status.snapshot_status().message, "Copie de patch-5.MPQ");
}

// find_by_name returns a pointer to the first element whose name matches, or null. "Atla" gives
// null, so a prefix is not a match, and an empty name matches nothing.
TEST(Reporters, FindByNameIgnoresOnlyAsciiLetterCase) {
    std::vector<AddonInfo> addons(3);
    addons[0].name = "Atlas";
    addons[1].name = "Écran";
    addons[2].name = "atlas";
    struct Case {
        const char* name;
        const AddonInfo* found;
    };
    const Case cases[] = {
        {"ATLAS", &addons[0]},                                             // the first of two matches
        {"atlas", &addons[0]}, {"Écran", &addons[1]}, {"écran", nullptr},  // an accented letter's case is not folded
        {"Atla", nullptr},     {"", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(find_by_name(addons, c.name), c.found) << c.name;

    std::vector<PatchInfo> patches(1);
    patches[0].name = "patch-A.MPQ";
    // The same lookup works over PatchInfo, and an empty vector gives null.
    EXPECT_EQ(find_by_name(patches, "PATCH-a.mpq"), &patches[0]);
    EXPECT_EQ(find_by_name(std::vector<PatchInfo>{}, "patch-a.mpq"), nullptr);
}

TEST(Reporters, DataSetLookups) {
    // A set counts as present only when it is listed with true. Listed with false or not listed at
    // all, it is absent, so on an empty list present is false and absent is true.
    const std::vector<DataSetStatus> sets = {{"dbc", true}, {"maps", true}, {"vmaps", false}, {"mmaps", true}};
    EXPECT_TRUE(data_set_present(sets, "dbc"));
    EXPECT_TRUE(data_set_absent(sets, "vmaps"));
    EXPECT_TRUE(data_set_absent(sets, "MAPS"));  // exact names only
    EXPECT_FALSE(data_set_present({}, "mmaps"));
    EXPECT_TRUE(data_set_absent({}, "mmaps"));
}

}  // namespace
}  // namespace qro::orchestrator
