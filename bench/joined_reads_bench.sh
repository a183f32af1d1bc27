#!/usr/bin/env bash
# What the map of a joined recording's clock costs: two MPEG-TS recordings
# joined with `cat` (each starting its times again), converted as N trims
# spread over both with `kestrova convert`: with no cache folder (each
# decoder maps the file), with an empty one, then with the map kept. Prints the bytes that every process
# of the job read (the host, zarnu, velto) as reads of the file, per job and
# per item, and the time of the map (a probe with no map kept against one
# with it) against a plain read of the file (`cat`) and FFmpeg's own read of
# its packets (`ffmpeg -c copy -f null`), with the ratios.
#
#   bench/joined_reads_bench.sh [--seconds S] [--items N] [--runs R] [--before DIR] [--build DIR] [--keep]
#
# S: length of each recording (default 300: 37.5 MB each at the 1 Mbit/s of
# the generated files). N: trims (default 4). R: runs of each measurement
# (default 3). DIR (--before): a build to compare against, e.g. one made
# from an earlier commit; its job's reads are printed too.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
seconds=300 items=4 runs=3 before="" build="$here/../build" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --items) items="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --before) before="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
# kestrova, the scratch folder `work` (HOME inside it), ff, median and ratio.
source "$here/measured_runs.sh"
prepare_bench joined-reads-bench
kept="$HOME/.cache/kestrova/time_lines"

echo "generating two recordings of $seconds s in $work ..."
for part in 0 1; do
  ff -f lavfi -i "testsrc2=size=320x180:rate=25:duration=$seconds" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
     -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -b:a 96k \
     -muxrate 1000000 -f mpegts "$work/part$part.ts"
done
cat "$work/part0.ts" "$work/part1.ts" > "$work/joined.ts"
rm -f "$work/part0.ts" "$work/part1.ts"
input="$work/joined.ts"
size=$(stat -c %s "$input")

# N trims of 1 s spread over both recordings.
trims=()
for ((i = 0; i < items; i++)); do
  at=$(( (2 * seconds - 2) * i / (items > 1 ? items - 1 : 1) + 1 ))
  trims+=("$input@$at-$((at + 1))")
done

# Runs a command; prints its wall time (s) and the bytes that it and every
# process it waited for read (rchar, which the kernel adds to the parent's
# when a child is reaped).
reads_and_time() {
  python3 - "$@" <<'EOF'
import subprocess, sys, time
def rchar():
    with open("/proc/self/io") as io:
        return next(int(line.split()[1]) for line in io if line.startswith("rchar"))
before, started = rchar(), time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
print(f"{time.monotonic() - started:.3f} {rchar() - before}")
EOF
}

# Medians of R runs of a command, the kept maps removed first when `fresh`
# is 1: sets `wall` and `bytes`.
measure() {  # fresh command...
  local fresh="$1" i
  shift
  : > "$work/runs"
  for ((i = 0; i < runs; i++)); do
    [ "$fresh" = 1 ] && rm -rf "$kept"
    reads_and_time "$@" >> "$work/runs"
  done
  wall=$(awk '{print $1}' "$work/runs" | median)
  bytes=$(awk '{print $2}' "$work/runs" | median)
}
reads() { awk -v b="$1" -v s="$size" -v n="${2:-1}" 'BEGIN {printf "%.2f", b / s / n}'; }

convert_with() {  # host
  echo "$1" convert -y -o "$work/out.mp4" --size 320x180 "${trims[@]}"
}
echo "load before: $(uptime | sed 's/.*load average: //')"
printf '\n%d trims of a %.1f MB joined file (median of %d runs)\n' "$items" "$(awk -v s="$size" 'BEGIN {print s / 1e6}')" "$runs"
printf '%-28s %8s %10s %10s\n' job wall_s reads reads/item
report() {  # name
  printf '%-28s %8.3f %10s %10s\n' "$1" "$wall" "$(reads "$bytes")" "$(reads "$bytes" "$items")"
}
if [ -n "$before" ]; then
  before_host="$(cd "$before" && pwd)/bin/kestrova"
  LD_LIBRARY_PATH="$(cd "$before" && pwd)/lib" measure 1 $(convert_with "$before_host")
  report "before: no map kept"
fi
# Without a cache folder nothing is kept: every decoder maps the file.
XDG_CACHE_HOME=/proc/no-cache-folder measure 1 $(convert_with "$kestrova")
report "no map can be kept"
measure 1 $(convert_with "$kestrova")
report "no map kept yet"
measure 0 $(convert_with "$kestrova")
report "map kept"

# The map's time: a probe that makes it against one that finds it kept.
measure 1 "$kestrova" probe "$input"
making=$wall
measure 0 "$kestrova" probe "$input"
found=$wall
map=$(awk -v a="$making" -v b="$found" 'BEGIN {printf "%.3f", a - b}')
measure 0 sh -c "cat '$input' > /dev/null"
plain=$wall
measure 0 ffmpeg -nostdin -loglevel error -i "$input" -map 0 -c copy -f null -
copied=$wall
printf '\n%-36s %8s\n' "read (file in the page cache)" wall_s
printf '%-36s %8.3f\n' "the map (probe making it - finding it)" "$map" "cat" "$plain" "ffmpeg -c copy -f null" "$copied"
printf 'map / cat %s   map / ffmpeg copy %s\n' "$(ratio "$map" "$plain")" "$(ratio "$map" "$copied")"
