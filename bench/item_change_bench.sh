#!/usr/bin/env bash
# What the decoder's end at each item change costs a conversion of many
# items: `kestrova convert` of N items cut short of their file's end (so each
# item's decoder is still feeding when the next item starts), with two builds
# side by side in one run. Prints the median wall and CPU times.
#
#   bench/item_change_bench.sh --before DIR [--build DIR] [--items N] [--runs R] [--keep]
#
# DIR: a build folder (its bin/ and lib/) to compare against, e.g. one made
# from an earlier commit. N: items (default 8). R: runs (default 5).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../build" before="" items=8 runs=5 keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --before) before="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --items) items="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$before" ] || { echo "--before DIR is required" >&2; exit 2; }
before_host="$(cd "$before" && pwd)/bin/kestrova"
[ -x "$before_host" ] || { echo "no $before_host" >&2; exit 1; }
source "$here/measured_runs.sh"
prepare_bench item-change-bench
after_host="$kestrova"

# A 720p clip with a long key-picture interval (seeks and catch-ups are
# long) and a tone; every item takes its first two of four seconds.
ff -f lavfi -i "testsrc2=size=1280x720:rate=25:duration=4" -f lavfi -i "sine=frequency=440:duration=4" -ac 2 \
   -c:v libx264 -preset veryfast -g 250 -pix_fmt yuv420p -c:a aac "$work/clip.mp4"
list=()
for ((i = 0; i < items; i++)); do list+=("$work/clip.mp4@0-2"); done

job() {  # host output
  echo "LD_LIBRARY_PATH=$(dirname "$(dirname "$1")")/lib" "$1" convert -y -o "$2" --size 640x360 "${list[@]}"
}
echo "load before: $(uptime | sed 's/.*load average: //')"
for ((r = 0; r < runs; r++)); do  # interleaved: both builds see the same load
  runs_saved=$runs runs=1
  run_measured "before_$r" "$(job "$before_host" "$work/before.mp4")"
  run_measured "after_$r" "$(job "$after_host" "$work/after.mp4")"
  runs=$runs_saved
  echo "${result[before_$r.wall]} ${result[before_$r.cpu]}" >> "$work/before.times"
  echo "${result[after_$r.wall]} ${result[after_$r.cpu]}" >> "$work/after.times"
done
printf '%-7s %8s %8s   (%d items, median of %d runs, s)\n' build wall cpu "$items" "$runs"
for name in before after; do
  printf '%-7s %8.3f %8.3f\n' "$name" "$(awk '{print $1}' "$work/$name.times" | median)" \
    "$(awk '{print $2}' "$work/$name.times" | median)"
done
