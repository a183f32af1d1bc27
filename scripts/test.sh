#!/usr/bin/env bash
# Builds everything and runs every test. CI runs exactly this.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

# Tests run headless; the few that need a real X server read its name from
# KESTROVA_TEST_DISPLAY (a private Xvfb started here) and skip without it.
unset DISPLAY
xvfb_pid=""
if command -v Xvfb >/dev/null; then
  for n in $(seq 91 140); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 0.5
    if kill -0 "$xvfb_pid" 2>/dev/null; then export KESTROVA_TEST_DISPLAY=":$n"; break; fi
    xvfb_pid=""
  done
fi
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT
cd build
ctest --output-on-failure -j"$jobs" --timeout 600
