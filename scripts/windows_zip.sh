#!/usr/bin/env bash
# Builds quillmere-orvane.exe, the Windows program, and the zip a Windows player
# downloads (build-win32/quillmere-orvane-windows.zip: the program and a short
# README in French saying where it goes), on a Debian 12 machine: the set-up,
# the Windows libraries (scripts/windows_libs.sh), then the Windows tree as
# scripts/test.sh builds it, so that the zip holds the program its tests ran.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
prefix=$(bash scripts/windows_libs.sh)
cmake -S . -B build-win32 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRO_WERROR=ON -DQRO_UNITY_TESTS=8 -DCMAKE_UNITY_BUILD=ON \
  -DQRO_WIN32_PREFIX="$prefix" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
cmake --build build-win32 -j"$(nproc)" --target qro_windows_zip
echo "$PWD/build-win32/quillmere-orvane-windows.zip"
