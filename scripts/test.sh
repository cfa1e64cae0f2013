#!/usr/bin/env bash
# Set-up, build and the whole test suite, from a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600

# The status record, the channels, the world server's reader threads and the
# worker pools (deflate, file check, MPQ sectors) under ThreadSanitizer: only
# their own tests, so that the second build stays small.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_TSAN=ON
cmake --build build-tsan -j"$(nproc)" --target test_orchestrator test_shared test_server_ports \
  test_util test_repair test_mpq
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_shared --gtest_filter='Channel.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_orchestrator \
  --gtest_filter='Command.*:SharedStatus.*:Log.*:Reporters.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_server_ports \
  --gtest_filter='WorldServer.LoadsTakesConsoleCommandsAndShutsDown'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_util --gtest_filter='Workers.*:ParallelDeflate.*:Sha256.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_repair --gtest_filter='FilesManifest.*'
TSAN_OPTIONS="halt_on_error=1" build-tsan/tests/test_mpq --gtest_filter='MpqWriter.*:MpqBuild.*'
