#!/usr/bin/env bash
# Set-up, build and the whole test suite, from a fresh Debian 12 machine; beside
# it the Windows build's tests under wine, the whole suite again under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the threaded parts under
# ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh
# The layout is .clang-format's: a file clang-format would change fails the run.
bash scripts/check_format.sh
# Every build turns a compiler warning into an error (QRO_WERROR).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON
cmake --build build -j"$jobs"

# The other builds compile at the lowest priority while the plain suite runs, and
# each runs its tests as soon as it is built: the suites mostly wait on servers,
# and the tests that bind the fixed ports run one at a time across all of them
# (a lock of the machine, tests/support/ports_lock.h), the others filling the time.
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"

sanitizer_suites() {
  set -e
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON -DQRO_ASAN=ON
  nice -n 19 cmake --build build-asan -j"$jobs"
  local asan_status=0
  UBSAN_OPTIONS="print_stacktrace=1" ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600 \
    >"$logs/asan-tests.log" 2>&1 &
  local asan=$!
  # A failure below ends this job's whole group, the suite above with it.
  trap 'kill -- -$$ 2>/dev/null || true' ERR
  # The status record, the channels, the explorer worker, the main loop, the Play road, the
  # window beside a running orchestrator, the world server's reader threads and the worker
  # pools (deflate, file check, MPQ sectors): only their own tests, so that this build stays small.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON -DQRO_TSAN=ON
  nice -n 19 cmake --build build-tsan -j"$jobs" --target test_orchestrator test_orchestrator_ports test_shared \
    test_ui_settings_sync test_server_ports test_util test_repair test_mpq
  wait "$asan" || asan_status=$?
  export TSAN_OPTIONS="halt_on_error=1"
  build-tsan/tests/test_shared --gtest_filter='Channel.*'
  build-tsan/tests/test_orchestrator \
    --gtest_filter='Command.*:SharedStatus.*:Log.*:Reporters.*:ExplorerWorker.*:MainLoop.*'
  build-tsan/tests/test_orchestrator_ports --gtest_filter='PlayRoad.*'
  build-tsan/tests/test_ui_settings_sync --gtest_filter='SettingsSync.*'
  build-tsan/tests/test_server_ports --gtest_filter='WorldServer.LoadsTakesConsoleCommandsAndShutsDown'
  build-tsan/tests/test_util --gtest_filter='Workers.*:ParallelDeflate.*:Sha256.*'
  build-tsan/tests/test_repair --gtest_filter='FilesManifest.*'
  build-tsan/tests/test_mpq --gtest_filter='MpqWriter.*:MpqBuild.*'
  return "$asan_status"
}

windows_suite() {
  set -e
  cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
  nice -n 19 cmake --build build-win32 -j"$jobs"
  # Under wine, in a scratch prefix made first (its first start takes seconds), whose
  # server is stopped afterwards so that no process stays behind; on a virtual
  # display, which the system's dialogs need.
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d /tmp/qro-wine-XXXXXX)
  local wineserver=/usr/lib/wine/wineserver status=0
  WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  "$wineserver" -w
  WINEDEBUG=-all xvfb-run -a ctest --test-dir build-win32 --output-on-failure -j"$jobs" --timeout 600 || status=$?
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  return "$status"
}

setsid bash -c "$(declare -f sanitizer_suites); logs=$logs jobs=$jobs; sanitizer_suites" \
  >"$logs/sanitizers.log" 2>&1 &
sanitizers=$!
setsid bash -c "$(declare -f windows_suite); logs=$logs jobs=$jobs; windows_suite" >"$logs/windows.log" 2>&1 &
windows=$!
trap 'kill -- -"$sanitizers" -"$windows" 2>/dev/null || true' EXIT

status=0
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 || status=$?

# Each suite's outcome, and the whole of what a failing one printed.
finish() {
  local name=$1 pid=$2
  shift 2
  if wait "$pid"; then
    echo "== $name: passed"
    grep -h "tests passed\|Total Test time" "$@" 2>/dev/null || true
  else
    echo "== $name: FAILED"
    cat "$@"
    status=1
  fi
}
finish "Windows build under wine" "$windows" "$logs/windows.log"
finish "sanitizers" "$sanitizers" "$logs/sanitizers.log" "$logs/asan-tests.log"
trap - EXIT
exit "$status"
