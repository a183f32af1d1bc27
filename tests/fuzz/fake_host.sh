#!/usr/bin/env bash
# Stands in for fuzz_runner in the driver's own tests: misbehaves as
# FUZZ_FAKE_HOST says, so each fault the driver must catch is shown once.
# What hangs or outlives the host sleeps far past any limit of the driver,
# which kills it.
#   fake_host.sh INPUT OUTPUT THUMBNAIL
out=$2
clip() {  # seconds, then extra ffmpeg output options
  local seconds=$1; shift
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=s=64x48:r=12:d=$seconds" \
    -f lavfi -i "sine=r=22050:d=$seconds" -c:v mpeg4 -c:a pcm_s16le "$@" -f nut "$out"
}
case "${FUZZ_FAKE_HOST:?}" in
  plays) clip 1; echo "probe 0"; echo "convert 0" ;;
  refused) echo "probe -1"; echo "convert -1" ;;
  garbage-output) yes 'not a picture' | head -c 20000 > "$out"; echo "probe 0"; echo "convert 0" ;;
  short-output) clip 0.4; echo "probe 0"; echo "convert 0" ;;
  no-sound) clip 1 -an; echo "probe 0"; echo "convert 0" ;;
  crash) echo "probe 0"; kill -SEGV $$ ;;
  hang) echo "probe 0"; sleep 300 ;;
  sanitizer) echo "probe 0"; echo "==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x1" >&2; exit 1 ;;
  undefined) echo "probe 0"; echo "convert -1"; echo "probe_run.cpp:3:5: runtime error: signed integer overflow" >&2 ;;
  left-running) echo "probe 0"; echo "left-running convert 4242 zarnu"; echo "convert -1"; exit 3 ;;
  outlives) sleep 300 & echo "probe -1"; echo "convert -1" ;;
  *) echo "unknown FUZZ_FAKE_HOST" >&2; exit 2 ;;
esac
