#include "orchestrator/orchestrator.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "addons/addons.h"
#include "client/extraction.h"
#include "database/accounts.h"
#include "database/databases.h"
#include "orchestrator/leftovers.h"
#include "orchestrator/reporters.h"
#include "patches/patches.h"
#include "paths/paths.h"
#include "platform/utf8.h"
#include "shared/result.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::orchestrator {

Orchestrator make_orchestrator(fs::path root, settings::Settings settings, StatusHandle status,
                               CommandReceiver commands, shared::LineSender line_sender,
                               shared::LineReceiver line_receiver, platform::ScreenSize screen,
                               OrchestratorLimits limits, bool installation) {
    Orchestrator o;
    if (installation) o.log_file = open_log_file(root);
    o.outside_installation = !installation;
    o.command_receiver = std::move(commands);
    o.line_sender = std::move(line_sender);
    o.line_receiver = std::move(line_receiver);
    o.root = std::move(root);
    o.settings = std::move(settings);
    o.status = OwnedStatus(std::move(status));
    o.screen = screen;
    o.limits = limits;
    o.explorer = ExplorerWorker(ExplorerReports{o.status.shared(), o.line_sender, limits.explorer_read});
    return o;
}

std::optional<std::string> user_data_write_error(const fs::path& root) {
    auto error = paths::folder_write_error(root / "UserData");
    if (!error) return std::nullopt;
    return fmt::format("Impossible d'écrire dans le dossier {}", *error);
}

bool stop_requested(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    return o.command_receiver.any_waiting([](const Command& c) {
        return std::holds_alternative<Command::StopServer>(c.value) || std::holds_alternative<Command::Quit>(c.value);
    });
}

shared::StopRequest stop_check(Orchestrator& o) {
    return [&o] { return stop_requested(o); };
}

shared::ToolWait tool_wait(Orchestrator& o) {
    return {stop_check(o), o.limits.tool_end_poll,
            [&o](const fs::path& program, std::int64_t pid) { note_tool_started(o, program, pid); },
            [&o](std::int64_t pid) { note_tool_ended(o, pid); }, [&o](std::string_view text) { log_line(o, text); }};
}

database::DbContext database_context(const Orchestrator& o, credentials::DbCredentials credentials) {
    database::DbContext ctx{o.root, std::move(credentials), o.limits.database_io};
    ctx.connect_limit = o.limits.database_connect;
    ctx.dump_follow_pause = o.limits.dump_follow_pause;
    ctx.dump_statement_limit = o.limits.dump_statement;
    return ctx;
}

void log_line(Orchestrator& o, std::string_view text) {
    assert_on_orchestrator_thread(o);
    log_str(o.log_file, o.status.shared(), text);
}

void fail(Orchestrator& o, std::string_view step, std::string_view error) {
    assert_on_orchestrator_thread(o);
    fail_step(o.log_file, o.status, step, error);
}

std::string path_text(const fs::path& path) { return platform::path_text(path); }

fs::path resolve_client_folder(const Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    const std::string_view dir = util::trim(o.settings.client_dir);
    if (dir.empty()) return o.root / "Client";
    return platform::utf8_path(dir);
}

namespace {

Result<std::vector<AccountRow>> query_accounts(const database::DbContext& ctx) {
    auto conn = database::connect_root(ctx);
    QRO_TRY(conn);
    const std::string sql = fmt::format(
        "SELECT a.username, a.gmlevel AS gm, COALESCE(DATE_FORMAT(MAX(l.loginTime),'%Y-%m-%d %H:%i'),'') AS ll, "
        "(SELECT COUNT(*) FROM {}.characters ch WHERE ch.account=a.id) AS nb FROM {}.account a LEFT JOIN "
        "{}.account_logons l ON l.accountId=a.id WHERE a.username NOT LIKE '{}%' GROUP BY a.id ORDER BY a.username",
        database::kCharactersDatabase, database::kRealmDatabase, database::kRealmDatabase, database::kRandomBotPrefix);
    auto result = conn->query(sql);
    if (!result) return std::unexpected(result.error().text);
    std::vector<AccountRow> rows;
    for (const auto& row : result->rows) {
        auto cell = [&](std::size_t i) { return i < row.size() ? row[i].value_or("") : std::string(); };
        AccountRow account;
        account.username = cell(0);
        account.gm_level =
            static_cast<std::uint8_t>(std::min<std::uint64_t>(database::parse_unsigned(cell(1)).value_or(0), 255));
        account.last_login = cell(2);
        account.character_count = database::parse_unsigned(cell(3)).value_or(0);
        rows.push_back(std::move(account));
    }
    return rows;
}

}  // namespace

void refresh_accounts(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    refresh_accounts_until(o, [](const std::vector<AccountRow>&) { return true; }, {});
}

void refresh_accounts_until(Orchestrator& o, const std::function<bool(const std::vector<AccountRow>&)>& settled,
                            std::chrono::milliseconds limit) {
    assert_on_orchestrator_thread(o);
    if (!o.services.db_context) return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto rows = query_accounts(*o.services.db_context);
    while (rows && !settled(*rows)) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, o.limits.account_change_poll));
        rows = query_accounts(*o.services.db_context);
    }
    auto bots = database::count_random_bot_characters(*o.services.db_context);
    if (!rows) {
        log_line(o, fmt::format("comptes : {}", rows.error()));
        return;
    }
    o.status.shared().with_lock([&](DirectFields& s) {
        s.account_list = std::move(*rows);
        s.random_bot_characters = bots;
    });
}

void reload_accounts(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    std::vector<AccountRow> rows;
    std::optional<std::uint64_t> bots;
    if (o.services.db_context) {
        if (auto read = query_accounts(*o.services.db_context)) {
            rows = std::move(*read);
            bots = database::count_random_bot_characters(*o.services.db_context);
        } else {
            log_line(o, fmt::format("comptes : {}", read.error()));
        }
    }
    o.status.shared().with_lock([&](DirectFields& s) {
        s.account_list = std::move(rows);
        s.random_bot_characters = bots;
    });
}

void refresh_addons(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    auto list = addons::list_addons(resolve_client_folder(o));
    o.status.shared().with_lock([&](DirectFields& s) { s.addon_list = std::move(list); });
}

void refresh_patches_and_addons(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    auto list = patches::list_patches(resolve_client_folder(o));
    o.status.shared().with_lock([&](DirectFields& s) { s.patch_list = std::move(list); });
    refresh_addons(o);
}

void refresh_mmaps_state(Orchestrator& o) {
    assert_on_orchestrator_thread(o);
    if (o.mmaps_job) return;
    const bool present = data_set_present(client::check_client_data(o.root), "mmaps");
    const auto& v = o.status.mmaps_state.value;
    if (std::holds_alternative<MmapsState::GeneratedPendingRestart>(v) ||
        std::holds_alternative<MmapsState::GenerationFailed>(v))
        return;
    set_mmaps_state(o.status, present ? MmapsState{MmapsState::Present{}} : MmapsState{MmapsState::Missing{}});
}

bool child_running(platform::Child& child) { return child.valid() && !child.try_wait().has_value(); }

}  // namespace qro::orchestrator
