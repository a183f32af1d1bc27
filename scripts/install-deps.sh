#!/usr/bin/env bash
# Installs the Debian 12 packages Kestrova needs to build, test and benchmark.
# Idempotent and quiet when everything is already there.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  ffmpeg libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libasound2-dev libx11-dev xvfb x11-utils xauth
  libpng-dev libjpeg-dev libstb-dev
  # setfacl: the tests run the fix that a refused program's log line gives
  acl
  # Only for the benchmarks (-DKESTROVA_BENCH=ON, bench/): the OpenCV resize
  # peers and the timing script of convert_vs_ffmpeg.sh. CI builds them too.
  libopencv-dev python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""; [ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
