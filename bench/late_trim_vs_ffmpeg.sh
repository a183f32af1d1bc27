#!/usr/bin/env bash
# Cost of a late trim of an MPEG-TS whose bit rate drops halfway (a recording
# whose first half carries about 2 Mbit/s and the second about 0.1 Mbit/s,
# where a byte position from the mean rate lands far from the target):
# `kestrova convert FILE@START-END` against `ffmpeg -ss START -t LENGTH`, the
# same jobs side by side in one run, both encoding libx264 at its default
# quality and AAC. Prints medians and the ratios kestrova / ffmpeg.
#
#   bench/late_trim_vs_ffmpeg.sh [--minutes M] [--runs R] [--build DIR] [--keep]
#
# M: length of the generated input (default 20; 120 for the long form)
# R: runs of each measurement (default 3)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
minutes=20 runs=3 build="$here/../build" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
# kestrova, the scratch folder `work` (HOME inside it), ff, median,
# run_measured (into result[name.field]) and ratio.
source "$here/measured_runs.sh"
prepare_bench late-trim-bench

# Each half encoded at its own rate (a key picture every 2 s), the second
# with its times following on from the first's, the two files joined.
half=$((minutes * 30))
make_half() {  # video-rate audio-rate offset file
  ff -f lavfi -i "testsrc2=size=640x360:rate=25:duration=$half,noise=alls=3:allf=t" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$half" -ac 2 \
     -c:v libx264 -preset veryfast -b:v "$1" -maxrate "$1" -bufsize "$1" -g 50 -pix_fmt yuv420p \
     -c:a aac -b:a "$2" -output_ts_offset "$3" -f mpegts "$4"
}
echo "generating a $minutes min input in $work ..."
make_half 1900k 96k 0 "$work/first.ts"
make_half 70k 32k "$half" "$work/second.ts"
cat "$work/first.ts" "$work/second.ts" > "$work/in.ts"
rm -f "$work/first.ts" "$work/second.ts"

k_job() {  # output item...
  local out="$1"
  shift
  echo "$kestrova" convert -y -o "$out" --size 640x360 --period 1/25 --vcodec libx264 --acodec aac \
       --rate 44100 --channels 2 "$@"
}
f_job() {  # output start length
  echo ffmpeg -nostdin -loglevel error -y -ss "$2" -i "$work/in.ts" -t "$3" -r 25 -pix_fmt yuv420p \
       -c:v libx264 -crf 23 -c:a aac -b:a 128k -ar 44100 -ac 2 "$1"
}


total=$((minutes * 60))
echo "load before: $(uptime | sed 's/.*load average: //')"
printf '\n%-22s %8s %8s %8s %8s | %9s %9s\n' trim k_wall f_wall k_cpu f_cpu wall_x cpu_x
# Starts as shares of the input: late in the second half, just after the
# drop, and in the first half; ten seconds each.
for share in "late 0.90" "after-drop 0.55" "first-half 0.30"; do
  read -r label fraction <<< "$share"
  start=$(awk -v t="$total" -v f="$fraction" 'BEGIN {printf "%d", t * f}')
  name="$label@$start-$((start + 10))"
  run_measured "k_$label" "$(k_job "$work/k_$label.mkv" "$work/in.ts@$start-$((start + 10))")"
  run_measured "f_$label" "$(f_job "$work/f_$label.mkv" "$start" 10)"
  printf '%-22s %8.2f %8.2f %8.2f %8.2f | %9s %9s\n' "$name" \
    "${result[k_$label.wall]}" "${result[f_$label.wall]}" "${result[k_$label.cpu]}" "${result[f_$label.cpu]}" \
    "$(ratio "${result[k_$label.wall]}" "${result[f_$label.wall]}")" \
    "$(ratio "${result[k_$label.cpu]}" "${result[f_$label.cpu]}")"
done
echo "(wall, cpu in s, each side with its process start-up)"
echo "load after: $(uptime | sed 's/.*load average: //')"
