#!/usr/bin/env bash
# Builds Kestrova, generates a short sample with ffmpeg and converts it with
# the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
out=${1:-$PWD/demo-out}
mkdir -p "$out"
ffmpeg -v error -y -f lavfi -i testsrc2=size=640x360:rate=25:duration=4 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$out/sample.mp4"
build/bin/kestrova probe "$out/sample.mp4"
# Two pieces of the sample, fitted into 480x360 with letterbox bars (-y: a
# second run replaces the first one's output).
build/bin/kestrova convert -y -o "$out/converted.mp4" --size 480x360 "$out/sample.mp4@0-2.5" "$out/sample.mp4@3-4"
