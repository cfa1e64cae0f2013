#!/usr/bin/env bash
# Set-up, build, then start the program: on the installation named by
# QUILLMERE_ORVANE_ROOT, or else on a demo installation laid out from the test
# fixtures in build/demo (stand-in servers, tools, client and wine, Debian's
# MariaDB behind the wrapper programs), where "JOUER" runs the whole road.
# Arguments are passed on to the program (--tab logs, --start …).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target quillmere_orvane qro_make_demo qro_standin
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run this from a desktop session (or under xvfb-run)." >&2
  exit 1
fi
if [ -z "${QUILLMERE_ORVANE_ROOT:-}" ]; then
  demo="$PWD/build/demo"
  if [ ! -d "$demo/installation" ]; then
    build/tests/qro_make_demo "$demo" >/dev/null
  fi
  export QUILLMERE_ORVANE_ROOT="$demo/installation"
  export PATH="$demo/bin:$PATH"
  echo "Demo installation: $QUILLMERE_ORVANE_ROOT (remove build/demo to start afresh)"
fi
exec build/src/quillmere-orvane "$@"
