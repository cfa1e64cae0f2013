// The window and the orchestrator's guard read one row per command: in every
// phase and held state, a control is enabled exactly when its row lets the
// command through, a greyed control says the row's words, and nothing the
// window offers is refused by the guard.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "orchestrator/command_rules.h"
#include "orchestrator/dispatch.h"
#include "support/ui_harness.h"
#include "ui/frame.h"

namespace qro::ui {
namespace {

using orchestrator::Command;
using orchestrator::command_index;
using orchestrator::CommandVariant;
using orchestrator::HeldState;
using orchestrator::kCommandCount;
using orchestrator::Phase;
using orchestrator::SharedStatus;

// A command of the type at `index`, its fields left as they start.
Command command_at(std::size_t index) {
    static const auto commands = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<Command, kCommandCount>{Command{CommandVariant{std::in_place_index<I>}}...};
    }
    (std::make_index_sequence<kCommandCount>{});
    return commands.at(index);
}

// Which command each control sends; its rule is the row's alone.
struct Control {
    const char* page;  // the start word; empty for the home page
    std::string_view caption;
    std::size_t command;
    // While greyed its hover text is the row's (none for a silent refusal).
    bool says_the_row = false;
};

template <typename C>
constexpr std::size_t of = command_index<C>();

const Control kControls[] = {
    {"", "JOUER", of<Command::Play>},
    {"", "DÉMARRER LE SERVEUR", of<Command::StartServer>, true},
    {"", "ARRÊTER LE SERVEUR", of<Command::StopServer>},
    {"", "VÉRIFIER LES FICHIERS", of<Command::Verify>},
    {"", "RÉPARER", of<Command::Repair>, true},
    {"", "SAUVEGARDER", of<Command::BackupNow>, true},
    {"", "RESTAURER", of<Command::RestoreBackup>, true},
    {"settings", "Générer les mmaps (long)", of<Command::GenerateMmaps>, true},
    {"settings", "Réimporter la base monde…", of<Command::ReimportWorld>, true},
    {"patches", "Ajouter un patch…", of<Command::AddPatch>},
    {"patches", "Créer un patch depuis un dossier…", of<Command::BuildPatch>},
    {"settings", "Ajouter un AddOn (zip)…", of<Command::InstallAddOns>},
    {"backups", "Sauvegarder maintenant", of<Command::BackupNow>},
    {"backups", "Exporter un diagnostic", of<Command::ExportDiagnostic>},
    {"bots", "Appliquer ce nombre", of<Command::SetRandomBotCount>},
    {"bots", "Supprimer tous les bots aléatoires", of<Command::DeleteRandomBots>},
    {"database", "Ouvrir dans HeidiSQL", of<Command::OpenHeidiSql>},
};

// The banners that say why a page's edits are refused.
struct Banner {
    const char* page;
    std::size_t command;
    std::string_view text;
};
const Banner kBanners[] = {{"patches", of<Command::SetPatchEnabled>, orchestrator::kPatchesInUse},
                           {"settings", of<Command::SetAddOnEnabled>, orchestrator::kAddonsInUse}};

const orchestrator::Refusal* row_refusal(std::size_t command, Phase phase, const HeldState& held) {
    return orchestrator::refusal_of(orchestrator::kRulesByCommand[command], phase, held);
}

// What the guard decides by: the held objects, as the orchestrator publishes
// them, the client, and HeidiSQL installed.
HeldState held_of(unsigned bits, bool client_valid) {
    return {.mmaps_job = (bits & 1u) != 0,
            .world_server = (bits & 2u) != 0,
            .db_context = (bits & 4u) != 0,
            .services_up = (bits & 8u) != 0,
            .no_installation = (bits & 16u) != 0,
            .client_valid = client_valid,
            .heidisql_installed = true};
}

void set_state(SharedStatus& s, Phase phase, const HeldState& held, bool client_valid) {
    s.phase = phase;
    s.held = held;
    s.held.client_valid = false;
    s.held.heidisql_installed = false;
    // The probes' answers say the opposite: a control that reads them fails.
    s.db_ok = !held.db_context;
    s.world_ok = !held.world_server;
    s.auth_ok = !held.services_up;
    s.client.folder = "/jeu/Client";
    s.client.exe_present = true;
    s.client.version = client_valid ? std::optional(std::array<std::uint16_t, 4>{2, 4, 3, 8606}) : std::nullopt;
    s.random_bot_characters = 12;
}

bool label_shown(test::AppHarness& h, std::string_view text) {
    const TraceItem* item = h.ui.find(text);
    return item && item->kind == WidgetKind::Label;
}

TEST(CommandRulesWindow, EachControlFollowsItsRowAsTheGuardDoes) {
    for (const char* page : {"", "settings", "patches", "backups", "bots", "database"}) {
        test::AppHarness h(
            {.start_word = *page ? std::optional<std::string>(page) : std::nullopt, .display = {980, 1400}});
        for (int p = 0; p <= static_cast<int>(Phase::Maintenance); ++p) {
            for (unsigned bits = 0; bits < 32; ++bits) {
                for (bool client_valid : {false, true}) {
                    const auto phase = static_cast<Phase>(p);
                    const HeldState held = held_of(bits, client_valid);
                    h.set_status([&](SharedStatus& s) { set_state(s, phase, held, client_valid); });
                    h.frame();
                    const std::string where = std::string(orchestrator::status_word(phase)) + " held " +
                                              std::to_string(bits) + (client_valid ? " client" : "");
                    for (const Control& control : kControls) {
                        if (control.page != std::string_view(page)) continue;
                        const TraceItem* item = h.ui.find(control.caption, 0, WidgetKind::Button);
                        ASSERT_NE(item, nullptr) << control.caption << " in " << where;
                        const orchestrator::Refusal* refusal = row_refusal(control.command, phase, held);
                        EXPECT_EQ(item->enabled, refusal == nullptr) << control.caption << " in " << where;
                        if (control.says_the_row && refusal) {
                            EXPECT_EQ(item->hover_text, refusal->text) << control.caption << " in " << where;
                        }
                        // What the window offers, the guard runs.
                        if (item->enabled) {
                            EXPECT_EQ(orchestrator::command_guard(command_at(control.command), phase, held),
                                      orchestrator::GuardDecision{})
                                << control.caption << " in " << where;
                        }
                    }
                    for (const Banner& banner : kBanners) {
                        if (banner.page != std::string_view(page)) continue;
                        const orchestrator::Refusal* refusal = row_refusal(banner.command, phase, held);
                        EXPECT_EQ(label_shown(h, banner.text), refusal && refusal->text == banner.text)
                            << banner.text << " in " << where;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace qro::ui
