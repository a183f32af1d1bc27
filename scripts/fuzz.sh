#!/usr/bin/env bash
# Runs the fuzz pass: small generated media, damaged from a seed, through the
# probe and a one-second conversion in a child host program each.
#
#   scripts/fuzz.sh [--build DIR] [--count N] [--seed S] [--jobs J]
#                   [--deadline SECONDS] [--replay SEED]... [--keep DIR]
#
# Without options: the 60 inputs CI runs (seed 1) in build/, which is
# configured here when missing. A long pass: scripts/fuzz.sh --count 5000 --seed 7.
# A failure prints its input's seed; --replay SEED runs that input again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/generator.sh
build=build
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_driver >/dev/null
exec "$build/bin/fuzz_driver" "${args[@]}"
