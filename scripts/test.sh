#!/usr/bin/env bash
# Set-up, build and the whole test suite, from a fresh Debian 12 machine: the
# plain suite, the Windows build's tests under wine, the whole suite again under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the threaded parts under
# ThreadSanitizer.
#
# With four cores or more the other trees build at a lower priority while the
# plain suite runs (not the lowest: beside another program's load they would
# never end), and each suite starts once its tree is built; with fewer, the
# other trees build one after another beside the suites. The tests that bind the fixed ports
# run side by side, each in a network namespace of its own. Each stage's output
# and time are in build-logs/.
#
# Measured on this machine from a fresh clone (.ci/run) on two cores
# (taskset -c 0,1) beside other work, in seconds: plain build 529 and suite 633,
# ThreadSanitizer build 385 and suite 344, Windows build 651 (libraries cached)
# and suite about 1100; AddressSanitizer, measured before, build 649 and suite
# 765: about 70 minutes in all.
set -euo pipefail
cd "$(dirname "$0")/.."
cores=$(nproc)
bash scripts/setup.sh
# The layout is .clang-format's: a file clang-format would change fails the run.
bash scripts/check_format.sh

logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
# Tests wait longer on a small machine (tests/support/scratch.h: time_scale).
if [ "$cores" -lt 4 ]; then
  export QRO_TEST_TIME_SCALE=${QRO_TEST_TIME_SCALE:-2}
fi
# The suites mostly wait on servers and programs: more tests than cores run at once.
test_jobs=$((cores * 2))

# Every build turns a compiler warning into an error (QRO_WERROR); the tests'
# sources build in batches of eight (a third of the time: most of it is
# GoogleTest's and the libraries' headers, compiled once per batch). The plain
# tree keeps line tables only (-g1: a report still names file and line) and
# optimises the tests' own code, which only drives the program, less.
common_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON -DQRO_UNITY_TESTS=8)
# The Linux trees build the program's sources in batches too. A batch hides a
# missing include: the Windows tree builds each file of src/ alone, so that one
# still fails there. Measured on two cores, that costs less than batches and a
# second pass of each file alone for its syntax (QRO_ALONE_CHECK): 480 s against
# 530 s for src/ (batches alone: 200 s).
sanitizer_options=("${common_options[@]}" -DCMAKE_UNITY_BUILD=ON)
plain_options=("${sanitizer_options[@]}" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DQRO_TESTS_COMPILE_OPTIONS=-O1)
windows_options=("${common_options[@]}" -DCMAKE_UNITY_BUILD=OFF -DQRO_ALONE_CHECK=OFF)

# Runs one stage, its output in build-logs/<name>.log and its time in build-logs/times.
stage() {
  local name=$1 start status=0
  shift
  start=$(date +%s)
  "$@" >"$logs/$name.log" 2>&1 || status=$?
  echo "$name $((  $(date +%s) - start )) s $([ "$status" -eq 0 ] && echo passed || echo FAILED)" >>"$logs/times"
  return "$status"
}

plain_build() {
  cmake -S . -B build "${plain_options[@]}" &&
    cmake --build build -j"$cores"
}

# The tests of the Windows program (label "windows") run in the Windows stage.
plain_suite() {
  ctest --test-dir build --output-on-failure -j"$test_jobs" --timeout 900 -LE windows
}

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer (any
# finding ends the test), but for what runs in the plain tree only: the build's
# own layer checks (Layers.*), the case of 65 000 files (test::kSanitizerBuild)
# and the window's screen checks in the real program (tests/ui's program tests:
# the same frames run headless there, and the program itself in tests/main's).
# The window's headless test programs run there as one process each (the
# toolkit's context and fonts are made once, not per test). The tests' own code,
# which only drives the program, builds unoptimised there: GCC's optimiser over
# the instrumented GoogleTest code took two thirds of that tree's build.
asan_build() {
  cmake -S . -B build-asan "${sanitizer_options[@]}" -DQRO_ASAN=ON -DQRO_TESTS_COMPILE_OPTIONS=-O0 &&
    nice -n 5 cmake --build build-asan -j"$cores"
}

asan_suite() {
  UBSAN_OPTIONS="print_stacktrace=1" ctest --test-dir build-asan --output-on-failure -j"$test_jobs" --timeout 1800
}

# The status record, the channels, the explorer worker, the main loop, the window
# beside a running orchestrator, the worker pools (deflate, file check, MPQ
# sectors), the Play road and the world server's reader threads: their tests
# alone (tests/CMakeLists.txt: test_tsan, test_tsan_ports).
tsan_build() {
  cmake -S . -B build-tsan "${sanitizer_options[@]}" -DQRO_TSAN=ON &&
    nice -n 5 cmake --build build-tsan -j"$cores" --target test_tsan test_tsan_ports
}

tsan_suite() (
  export TSAN_OPTIONS="halt_on_error=1"
  status=0
  build-tsan/tests/test_tsan --gtest_filter='Channel.*:Command.*:SharedStatus.*:Log.*:Reporters.*:ExplorerWorker.*:MainLoop.*:SettingsSync.*:Workers.*:ParallelDeflate.*:Sha256.*:FilesManifest.*:MpqWriter.*:MpqBuild.*' || status=1
  build-tsan/tests/qro_netns_run build-tsan/tests/test_tsan_ports \
    --gtest_filter='PlayRoad.*:WorldServer.LoadsTakesConsoleCommandsAndShutsDown' || status=1
  exit "$status"
)

# The Windows libraries first (scripts/windows_libs.sh: built once, then reused).
windows_build() {
  local prefix
  prefix=$(bash scripts/windows_libs.sh) &&
    cmake -S . -B build-win32 "${windows_options[@]}" -DQRO_WIN32_PREFIX="$prefix" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake &&
    nice -n 5 cmake --build build-win32 -j"$cores"
}

# Under wine, in a scratch prefix made first (its first start takes seconds), whose
# server is stopped afterwards so that no process stays behind; on a virtual
# display, which the system's dialogs need.
windows_suite() (
  export WINEPREFIX
  WINEPREFIX=$(mktemp -d /tmp/qro-wine-XXXXXX)
  wineserver=/usr/lib/wine/wineserver status=0
  WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  "$wineserver" -w
  # Beside them, quillmere-orvane.exe from the zip on the Windows demo installation:
  # the plain tree's tests of tests/wine, each with a wine prefix and a display of
  # its own; both mostly wait on wine.
  env -u WINEPREFIX ctest --test-dir build -L windows --output-on-failure -j"$test_jobs" --timeout 900 \
    >"$logs/windows-program.log" 2>&1 &
  program=$!
  WINEDEBUG=-all xvfb-run -a ctest --test-dir build-win32 --output-on-failure -j"$test_jobs" --timeout 900 || status=$?
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  wait "$program" || status=$?
  cat "$logs/windows-program.log"
  exit "$status"
)

status=0
run() {
  stage "$@" || status=1
}

stage plain-build plain_build || {
  cat "$logs/plain-build.log"
  exit 1
}

trees=(asan tsan windows)
if [ "$cores" -ge 4 ]; then
  # Each other tree in a process group of its own, ended with this script.
  pids=()
  for tree in "${trees[@]}"; do
    setsid bash -c "$(declare -f stage "${tree}_build" "${tree}_suite"); $(declare -p logs cores test_jobs common_options sanitizer_options windows_options); \
      stage $tree-build ${tree}_build && stage $tree-suite ${tree}_suite" >/dev/null 2>&1 &
    pids+=($!)
  done
  trap 'for p in "${pids[@]}"; do kill -- -"$p" 2>/dev/null || true; done' EXIT
  run plain-suite plain_suite
  for i in "${!trees[@]}"; do
    wait "${pids[$i]}" || status=1
  done
  trap - EXIT
else
  # The other trees build one after another at a lower priority while the
  # suites run, each suite once its tree is built: the suites mostly wait.
  setsid bash -c "$(declare -f stage asan_build tsan_build windows_build); $(declare -p logs cores common_options sanitizer_options windows_options); \
    for tree in ${trees[*]}; do \
      if stage \$tree-build \${tree}_build; then touch $logs/\$tree.built; else touch $logs/\$tree.failed; fi; \
    done" >/dev/null 2>&1 &
  builder=$!
  trap 'kill -- -"$builder" 2>/dev/null || true' EXIT
  run plain-suite plain_suite
  for tree in "${trees[@]}"; do
    while [ ! -e "$logs/$tree.built" ] && [ ! -e "$logs/$tree.failed" ]; do
      kill -0 "$builder" 2>/dev/null || break
      sleep 2
    done
    if [ -e "$logs/$tree.built" ]; then
      run "$tree-suite" "${tree}_suite"
    else
      status=1
    fi
  done
  wait "$builder" || true
  trap - EXIT
fi

# Each stage's time and outcome, the counts of the suites, and the whole of what
# a failing stage printed.
cat "$logs/times"
grep -h "tests passed\|Total Test time" "$logs"/*-suite.log 2>/dev/null || true
for log in "$logs"/*.log; do
  name=$(basename "$log" .log)
  if grep -q "^$name .* FAILED$" "$logs/times"; then
    echo "== $name: FAILED"
    cat "$log"
  fi
done
exit "$status"
