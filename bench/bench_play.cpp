// The launcher's own overhead on the Play road: the time from Play to the game
// started (phase JEU EN COURS) on an installed fixture, minus the time the peers
// themselves take to become ready when started directly one after another
// (MariaDB answering, the login server's port, the world loaded and its port).
// The peers are the real MariaDB and the stand-in servers, game and wine.
//
//   bench_play [runs=5]

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bench_common.h"
#include "database/mariadb.h"
#include "orchestrator/main_loop.h"
#include "platform/net.h"
#include "platform/process.h"
#include "support/installation.h"
#include "support/mariadb_fixture.h"
#include "support/scratch.h"
#include "support/standin.h"
#include "util/local_services.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qro;

namespace {

using orchestrator::Command;
using orchestrator::Phase;

// Polls the shared phase under its lock every millisecond; past the limit, the bench ends with the
// current message and last error.
void wait_phase(const orchestrator::OrchestratorHandle& handle, Phase phase, std::chrono::seconds limit = 120s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (handle.status.with_lock([](const orchestrator::SharedStatus& s) { return s.phase; }) != phase) {
        if (std::chrono::steady_clock::now() > deadline) {
            auto s = handle.status.snapshot_status();
            bench::die(fmt::format("phase {} not reached: {} ({})", static_cast<int>(phase), s.message,
                                   s.last_error.value_or("")));
        }
        std::this_thread::sleep_for(1ms);
    }
}

void send(const orchestrator::OrchestratorHandle& handle, Command command) {
    if (!handle.command_sender.send(std::move(command))) bench::die("the orchestrator has ended");
}

void wait_port(std::uint16_t port, bool open) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // Each probe waits up to 100 ms; the loop runs until the port's state equals open, for up to
    // 60 s.
    while (platform::probe_local_port(port, 100ms) != open) {
        if (std::chrono::steady_clock::now() > deadline) bench::die(fmt::format("port {} did not change", port));
        std::this_thread::sleep_for(1ms);
    }
}

// Runs from the program's own folder; piped gives pipes on stdin and stdout so the caller can read
// the output, otherwise both go to null.
platform::Child spawn_server(const fs::path& exe, bool piped) {
    platform::SpawnRequest launch;
    launch.program = exe;
    launch.working_dir = exe.parent_path();
    launch.std_in = piped ? platform::StreamTarget::pipe() : platform::StreamTarget::null();
    launch.std_out = piped ? platform::StreamTarget::pipe() : platform::StreamTarget::null();
    auto child = platform::spawn(launch);
    if (!child) bench::die(child.error());
    return std::move(*child);
}

// The peers alone: MariaDB, then realmd, then mangosd until its world is loaded.
double peers_alone(const database::DbContext& ctx) {
    // The clock covers MariaDB's start through the world port opening; the teardown after it is
    // not timed.
    const auto begin = std::chrono::steady_clock::now();
    auto started = database::start_mariadb(ctx, 90s, 500ms);
    if (!started || !started->started) bench::die("MariaDB did not start by itself");
    auto realmd = spawn_server(test::realmd_exe(ctx.root), false);
    // realmd counts as ready when the login port accepts.
    wait_port(LOGIN_SERVER_PORT, true);
    auto mangosd = spawn_server(test::mangosd_exe(ctx.root), true);
    std::atomic<bool> loaded = false;
    // The reader thread owns mangosd's stdout and sets loaded at the first line containing World
    // initialized; the loop below polls that flag every millisecond for up to 60 s.
    std::thread reader([&loaded, out = std::move(mangosd.std_out())]() mutable {
        platform::read_lines(out, [&](std::string_view line) {
            if (line.find("World initialized") != std::string_view::npos) loaded = true;
        });
    });
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!loaded) {
        if (std::chrono::steady_clock::now() > deadline) bench::die("the world server stand-in did not load");
        std::this_thread::sleep_for(1ms);
    }
    wait_port(WORLD_SERVER_PORT, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

    // Order: mangosd is closed, killed and waited for before reader.join, then realmd, then
    // MariaDB through stop_mariadb with the process that start_mariadb returned.
    mangosd.std_in().close();
    mangosd.kill();
    (void)mangosd.wait();
    reader.join();
    realmd.kill();
    (void)realmd.wait();
    if (auto stopped = database::stop_mariadb(ctx, 60s, 300ms, started->process); !stopped) bench::die(stopped.error());
    // Waits for all three ports to close so the next Play or peer start does not find them held.
    for (auto port : {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT}) wait_port(port, false);
    return seconds;
}

void run(int runs) {
    test::PortsLock lock;  // waits for the tests that bind the same ports
    // Any of the three ports already open ends the bench before anything starts.
    for (auto port : {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT})
        if (platform::probe_local_port(port)) bench::die(fmt::format("port {} is already held", port));
    test::DatabaseRoot db("Quillmere Orvane");
    test::ScratchDir bin;
    const char* path = std::getenv("PATH");
    // bin goes first on PATH, so programs that install_play_fixture places there are found before
    // others of the same name.
    test::EnvOverride on_path("PATH", bin.path().string() + ":" + (path ? path : ""));
    test::install_play_fixture(db.root(), bin.path());
    test::copy_initialized_datadir(db.root());
    test::install_extracted_client_data(db.root());

    settings::Settings settings;
    settings.auto_backup = false;
    auto handle = orchestrator::start_orchestrator(db.root(), settings, {1920, 1080});
    wait_phase(handle, Phase::Installed);
    // Warm-up, not counted: the first start imports the databases.
    send(handle, Command{Command::StartServer{}});
    wait_phase(handle, Phase::Ready, 600s);
    send(handle, Command{Command::StopServer{}});
    wait_phase(handle, Phase::Installed);

    bench::Series series;
    std::vector<double> overheads;
    for (int i = 0; i < runs; ++i) {
        // Timed from sending Play until the phase reads GameRunning, polled every millisecond.
        const double ours = bench::time_call([&] {
            send(handle, Command{Command::Play{}});
            wait_phase(handle, Phase::GameRunning);
        });
        // SIGTERM to every wine process started from bin ends the game; the phase is then awaited
        // back at Ready before the server is stopped.
        for (auto pid : test::running_pids_of(bin.path() / "wine")) ::kill(static_cast<pid_t>(pid), SIGTERM);
        wait_phase(handle, Phase::Ready);
        send(handle, Command{Command::StopServer{}});
        wait_phase(handle, Phase::Installed);
        for (auto port : {MARIADB_TCP_PORT, LOGIN_SERVER_PORT, WORLD_SERVER_PORT}) wait_port(port, false);

        // Measured after the launcher has stopped everything and the ports are closed, so both
        // timings start from the same stopped state.
        const double peers = peers_alone(db.context());
        series.ours.push_back(ours);
        series.reference.push_back(peers);
        series.ratios.push_back(ours / peers);
        // The overhead is the difference: 9.4 s from Play against 8.9 s for the peers alone leaves
        // 0.5 s.
        overheads.push_back(ours - peers);
        std::printf("  run %d: Play → JEU EN COURS %.3f s, peers alone %.3f s, overhead %.3f s\n", i + 1, ours, peers,
                    ours - peers);
    }
    send(handle, Command{Command::Quit{}});
    // Quit, then up to 200 s for the orchestrator to finish.
    if (!orchestrator::wait_for_orchestrator_end(handle, 200s)) bench::die("the orchestrator did not end");

    // Prints the medians of each series; the target applies to the overhead, not to the ratio.
    std::printf(
        "Play road: ours %.3f s, peers alone %.3f s (medians), median ratio %.2f, launcher overhead %.3f s "
        "(target ≤ 1.00 s)\n",
        bench::median(series.ours), bench::median(series.reference), bench::median(series.ratios),
        bench::median(overheads));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    // A count of zero, a negative count or an unparsable one falls back to 5.
    return bench::run_main("bench_play", [&] { run(runs > 0 ? runs : 5); });
}
