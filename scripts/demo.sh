#!/usr/bin/env bash
# Builds Kestrova, generates a short sample with ffmpeg and converts it with
# the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/generator.sh
# The build's own output goes to a file; on a failure its end is shown.
mkdir -p build
log=build/demo-build.log
# Only what the job runs: the library, the decoder and encoder programs and
# the example host. The tests (most of a full build) are built by
# scripts/test.sh in the same folder; a demo run after it builds nothing.
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build build -j"$(nproc)" --target KestrovaDLL zarnu velto kestrova; } >"$log" 2>&1; then
  echo "demo.sh: the build failed; the last lines of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi
out=${1:-$PWD/demo-out}
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=4 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$out/sample.mp4"
build/bin/kestrova probe "$out/sample.mp4"
# Two pieces of the sample, fitted into 480x360 with letterbox bars (-y: a
# second run replaces the first one's output).
build/bin/kestrova convert -y -o "$out/converted.mp4" --size 480x360 "$out/sample.mp4@0-2.5" "$out/sample.mp4@3-4"
