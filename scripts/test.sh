#!/usr/bin/env bash
# Set-up, build and the whole test suite, from a fresh Debian 12 machine; then the
# Windows build's tests under wine, the whole suite again under AddressSanitizer
# with UndefinedBehaviorSanitizer, and the threaded parts under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh
# The layout is .clang-format's: a file clang-format would change fails the run.
bash scripts/check_format.sh
# Every build turns a compiler warning into an error (QRO_WERROR).
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON
cmake --build build -j"$jobs"

# The sanitizer builds run while the plain suite runs: that suite mostly waits on
# servers, one port-bound test at a time. At the lowest priority, so that the
# tests' own timing is not disturbed.
mkdir -p build-sanitizers
setsid bash -c "
  set -e
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON -DQRO_ASAN=ON
  nice -n 19 cmake --build build-asan -j$jobs
  # The status record, the channels, the explorer worker, the main loop, the Play road, the
  # window beside a running orchestrator, the world server's reader threads and the worker
  # pools (deflate, file check, MPQ sectors): only their own tests, so that this build stays small.
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON -DQRO_TSAN=ON
  nice -n 19 cmake --build build-tsan -j$jobs --target test_orchestrator test_orchestrator_ports test_shared \
    test_ui_settings_sync test_server_ports test_util test_repair test_mpq
" >build-sanitizers/build.log 2>&1 &
sanitizer_build=$!
# The Windows build (MinGW-w64), at the same low priority.
setsid bash -c "
  set -e
  cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
  nice -n 19 cmake --build build-win32 -j$jobs
" >build-sanitizers/build-win32.log 2>&1 &
windows_build=$!
trap 'kill -- -"$sanitizer_build" -"$windows_build" 2>/dev/null || true' EXIT

ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

if ! wait "$windows_build"; then
  tail -n 100 build-sanitizers/build-win32.log
  exit 1
fi
# Under wine, in a scratch prefix made first (its first start takes seconds), whose
# server is stopped afterwards so that no process stays behind; on a virtual
# display, which the system's dialogs need.
export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/qro-wine-XXXXXX)
wineserver=/usr/lib/wine/wineserver
WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
"$wineserver" -w
windows_status=0
WINEDEBUG=-all xvfb-run -a ctest --test-dir build-win32 --output-on-failure -j"$jobs" --timeout 600 || windows_status=$?
"$wineserver" -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
unset WINEPREFIX
[ "$windows_status" -eq 0 ] || exit "$windows_status"

if ! wait "$sanitizer_build"; then
  tail -n 100 build-sanitizers/build.log
  exit 1
fi
trap - EXIT

UBSAN_OPTIONS="print_stacktrace=1" ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 600

TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_shared --gtest_filter='Channel.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_orchestrator \
  --gtest_filter='Command.*:SharedStatus.*:Log.*:Reporters.*:ExplorerWorker.*:MainLoop.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_orchestrator_ports --gtest_filter='PlayRoad.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_ui_settings_sync --gtest_filter='SettingsSync.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_server_ports \
  --gtest_filter='WorldServer.LoadsTakesConsoleCommandsAndShutsDown'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_util --gtest_filter='Workers.*:ParallelDeflate.*:Sha256.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_repair --gtest_filter='FilesManifest.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_mpq --gtest_filter='MpqWriter.*:MpqBuild.*'
