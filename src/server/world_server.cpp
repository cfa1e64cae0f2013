#include "server/world_server.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "credentials/credentials.h"
#include "paths/paths.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/system.h"
#include "server/end_reason.h"
#include "shared/result.h"
#include "util/connection_text.h"
#include "util/local_services.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace qro::server {
namespace {

void handle_line(std::string_view raw, OutputStream stream, const shared::LineSender& lines,
                 const WorldReadyFlag& world_ready, const SharedFile& console_log, const WorldOutputRecord& output,
                 util::ConnectionTextMask& mask) {
    // A server that cannot reach its database prints the connection text, password included.
    std::string decoded = mask.pass(platform::console_text_to_utf8(raw));
    decoded += mask.finish();
    const std::string_view line = util::trim_end(decoded);
    if (line.empty()) return;
    if (line.find("World initialized") != std::string_view::npos) world_ready->store(true);
    if (stream == OutputStream::Error && output) {
        std::lock_guard lock(output->mutex);
        output->error_lines.add(line);
    }
    if (console_log) {
        const std::string entry = fmt::format("{}\n", line);
        // One write per line: the two readers share the file and never split each other's lines.
        std::fwrite(entry.data(), 1, entry.size(), console_log.get());
        std::fflush(console_log.get());
    }
    // A closed channel drops the line; reading goes on so the server never blocks.
    (void)lines.send(stream == OutputStream::Standard ? fmt::format("[mangosd] {}", line)
                                                      : fmt::format("[mangosd!] {}", line));
}

}  // namespace

void pump_world_server_output(platform::PipeEnd pipe, OutputStream stream, shared::LineSender lines,
                              WorldReadyFlag world_ready, SharedFile console_log, WorldOutputRecord output,
                              std::vector<std::string> passwords) {
    util::ConnectionTextMask mask(passwords);
    if (auto fault = platform::read_lines_to_end(pipe, [&](std::string_view line) {
            handle_line(line, stream, lines, world_ready, console_log, output, mask);
        })) {
        try {
            (void)lines.send(fmt::format("ERREUR lecture de la sortie de mangosd : {}", *fault));
        } catch (...) {
            // No memory left to say it: the reader ends as it would have.
        }
    }
    if (!output) return;
    {
        std::lock_guard lock(output->mutex);
        --output->streams_open;
    }
    output->changed.notify_all();
}

Result<platform::Spawned<WorldServer>> start_world_server(const fs::path& root, shared::LineSender lines) {
    QRO_TRY(refuse_busy_port(WORLD_SERVER_PORT));

    const fs::path mangos = paths::resolve_mangos_dir(root);
    platform::SpawnRequest launch;
    launch.program = mangos / "mangosd.exe";
    launch.args = {"-c", config_file_argument(root, "mangosd.conf"),    "-a", config_file_argument(root, "ahbot.conf"),
                   "-p", config_file_argument(root, "aiplayerbot.conf")};
    launch.working_dir = mangos;
    launch.env = {{"Anticheat_Enable", "0"}, {"Anticheat_Warden_Enable", "0"}, {"Anticheat_Antispam_Enable", "0"}};
    launch.std_in = platform::StreamTarget::pipe();
    launch.std_out = platform::StreamTarget::pipe();
    launch.std_err = platform::StreamTarget::pipe();
    // Ended by the launcher through its console, even after a kill of the
    // launcher: its console closes, and it saves and ends.
    launch.at_launcher_end = platform::LauncherEnd::LeavesIt;
    // Read before the start: its readers mask them from its first line.
    const auto passwords = credentials::installation_passwords(paths::resolve_credentials_path(root));
    auto spawned = platform::spawn(launch);
    if (!spawned) return std::unexpected(fmt::format("mangosd : {}", spawned.error()));
    // Ended if a step below fails before it is handed over.
    platform::Spawned<platform::Child> started(std::move(*spawned));
    platform::Child* child = &started.process();

    WorldServer server;
    server.world_ready = std::make_shared<std::atomic<bool>>(false);
    server.output = std::make_shared<WorldOutput>();
    server.root = root;
    platform::PipeEnd out = std::move(child->std_out());
    if (!out.is_open()) return std::unexpected(std::string("sortie standard de mangosd indisponible"));
    platform::PipeEnd err = std::move(child->std_err());
    if (!err.is_open()) return std::unexpected(std::string("sortie d'erreur de mangosd indisponible"));
    server.console = std::move(child->std_in());
    server.process = std::move(started).take();

    // Without a console log the server still runs; its lines still reach the channel.
    SharedFile console_log;
    if (auto log = create_output_file(server_logs_dir(root) / "mangosd.console.log")) console_log = *log;

    try {
        std::thread(pump_world_server_output, std::move(out), OutputStream::Standard, lines, server.world_ready,
                    console_log, server.output, passwords)
            .detach();
        std::thread(pump_world_server_output, std::move(err), OutputStream::Error, lines, server.world_ready,
                    console_log, server.output, passwords)
            .detach();
    } catch (const std::system_error& e) {
        (void)server.process.kill();  // the wait below reaps it
        (void)server.process.wait();  // reaped only: the failure to start is what is said
        return std::unexpected(fmt::format("mangosd : {}", platform::error_text(e.code())));
    }
    return Result<platform::Spawned<WorldServer>>(std::in_place, std::move(server));
}

namespace {

// The reason standard error tells, once both streams are read to their end
// (the server's last lines come after its end) or `output_end` passed.
std::optional<std::string> error_reason(const WorldServer& server, std::chrono::milliseconds output_end) {
    if (!server.output) return std::nullopt;
    std::unique_lock lock(server.output->mutex);
    server.output->changed.wait_for(lock, output_end, [&] { return server.output->streams_open <= 0; });
    return server.output->error_lines.reason();
}

}  // namespace

bool await_world_output_end(const WorldServer& server, std::chrono::milliseconds limit) {
    if (!server.output) return true;
    std::unique_lock lock(server.output->mutex);
    return server.output->changed.wait_for(lock, limit, [&] { return server.output->streams_open <= 0; });
}

Result<void> wait_world_server_ready(WorldServer& server, std::chrono::milliseconds limit,
                                     std::chrono::milliseconds poll, std::chrono::milliseconds output_end) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (server.world_ready && server.world_ready->load() && platform::probe_local_port(WORLD_SERVER_PORT))
            return {};
        // Checked before the deadline: an end during the last sleep is a crash, not a slow start.
        // A failed question is ignored: the limit still ends the wait.
        if (auto end = server.process.try_wait(); end && end->has_value()) {
            const auto reason = world_server_end_reason(server.root, error_reason(server, output_end));
            return std::unexpected(end_message(
                fmt::format("mangosd s'est arrêté pendant le chargement ({})", platform::exit_text(**end)), reason));
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::unexpected(std::string("le serveur de jeu ne répond pas dans le délai imparti"));
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
}

bool is_world_server_running(WorldServer& server) {
    return server.process.valid() && !server.process.try_wait().has_value();
}

Result<void> write_world_console(WorldServer& server, std::string_view command) {
    if (!server.console.is_open()) return std::unexpected(std::string("console fermée"));
    // A line break would let the text carry a second command of its own.
    if (command.find_first_of("\r\n") != std::string_view::npos)
        return std::unexpected(std::string("commande refusée : elle contient un retour à la ligne"));
    QRO_TRY(server.console.write_all(platform::utf8_to_console_text(command) + "\n"), "console");
    return {};
}

bool stop_world_server(WorldServer& server, std::chrono::milliseconds limit, std::chrono::milliseconds pause,
                       std::chrono::milliseconds poll) {
    (void)write_world_console(server, "server shutdown 0");
    std::this_thread::sleep_for(pause);
    server.console.close();
    const auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < limit) {
        if (auto end = server.process.try_wait(); end && end->has_value()) return true;
        std::this_thread::sleep_for(poll);
    }
    (void)server.process.kill();  // the wait below reaps it
    (void)server.process.wait();  // killed: its exit tells nothing more
    return false;
}

}  // namespace qro::server
