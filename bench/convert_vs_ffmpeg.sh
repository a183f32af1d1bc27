#!/usr/bin/env bash
# Conversion cost of `kestrova convert` against the ffmpeg command line, the
# same jobs side by side in one run: libx264 at its default quality (CRF 23,
# neither side sets a rate), yuv420p, 25 fps, AAC 128k 44.1 kHz stereo,
# bilinear scaling. Prints medians and the ratios kestrova / ffmpeg.
#
#   bench/convert_vs_ffmpeg.sh [--seconds S] [--runs R] [--jobs N] [--build DIR] [--keep]
#
# S: length of the generated inputs (default 15; 60 for the long form)
# R: runs of each measurement (default 3)   N: concurrent jobs (default 4)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
seconds=15 runs=3 jobs=4 build="$here/../build" keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
# kestrova, the scratch folder `work` (HOME inside it), ff, median,
# run_measured (into result[name.field]) and ratio.
source "$here/measured_runs.sh"
prepare_bench convert-bench

# Moving test pattern with light grain (so the encoder has real work) and a
# 48 kHz stereo tone, at a broadcast-like rate (about 5 Mbit/s at 1080p);
# the encoded inputs are what both sides decode.
make_input() {  # size seconds file
  ff -f lavfi -i "testsrc2=size=$1:rate=25:duration=$2,noise=alls=3:allf=t" \
     -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$2" -ac 2 \
     -c:v libx264 -preset veryfast -crf 23 -pix_fmt yuv420p -c:a aac -b:a 192k "$3"
}
echo "generating inputs ($seconds s) in $work ..."
make_input 1920x1080 "$seconds" "$work/in1080.mp4"
make_input 640x360 "$seconds" "$work/in360.mp4"
make_input 1920x1080 0.2 "$work/short1080.mp4"
half=$(awk -v s="$seconds" 'BEGIN {printf "%.2f", s / 2}')
make_input 1920x1080 "$half" "$work/half1080.mp4"

k_job() {  # input size output [item...]
  local input="$1" size="$2" out="$3"
  shift 3
  echo "$kestrova" convert -y -o "$out" --size "$size" --period 1/25 --vcodec libx264 --acodec aac \
       --rate 44100 --channels 2 "${@:-$input}"
}
f_job() {  # input size output
  local w="${2%x*}" h="${2#*x}"
  echo ffmpeg -nostdin -loglevel error -y -i "$1" -vf "scale=$w:$h:flags=bilinear" -r 25 -pix_fmt yuv420p \
       -c:v libx264 -crf 23 -c:a aac -b:a 128k -ar 44100 -ac 2 "$3"
}


# Decoded-picture checksum of an output, for before/after comparisons.
frame_sum() { ffmpeg -nostdin -loglevel error -i "$1" -map 0:v -f framemd5 - | grep -v '^#' | md5sum | cut -c1-12; }

echo "load before: $(uptime | sed 's/.*load average: //')"
printf '\n%-14s %8s %8s %8s %8s %8s %8s | %9s %9s %9s %9s\n' job k_wall f_wall k_cpu f_cpu k_pss f_pss \
  wall_x cpu_x pss_x hwm_x
for case_ in "1080p-720p in1080 1280x720" "360p-720p in360 1280x720" "1080p-360p in1080 640x360" \
             "5-frame short1080 1280x720"; do
  read -r label input size <<< "$case_"
  run_measured "k_$label" "$(k_job "$work/$input.mp4" "$size" "$work/k_$label.mp4")"
  run_measured "f_$label" "$(f_job "$work/$input.mp4" "$size" "$work/f_$label.mp4")"
  printf '%-14s %8.2f %8.2f %8.2f %8.2f %8.0f %8.0f | %9s %9s %9s %9s\n' "$label" \
    "${result[k_$label.wall]}" "${result[f_$label.wall]}" "${result[k_$label.cpu]}" "${result[f_$label.cpu]}" \
    "${result[k_$label.pss]}" "${result[f_$label.pss]}" \
    "$(ratio "${result[k_$label.wall]}" "${result[f_$label.wall]}")" \
    "$(ratio "${result[k_$label.cpu]}" "${result[f_$label.cpu]}")" \
    "$(ratio "${result[k_$label.pss]}" "${result[f_$label.pss]}")" \
    "$(ratio "${result[k_$label.hwm]}" "${result[f_$label.hwm]}")"
done
echo "(wall, cpu in s; pss: peak summed proportional set size of all processes, MiB;"
echo " hwm_x: ratio of the summed per-process peak resident sizes)"

# N conversions at once, 1080p->720p: frames per second over all jobs.
k_many="" f_many=""
for ((j = 0; j < jobs; j++)); do
  k_many+="$(k_job "$work/in1080.mp4" 1280x720 "$work/k_many$j.mp4") >/dev/null & "
  f_many+="$(f_job "$work/in1080.mp4" 1280x720 "$work/f_many$j.mp4") & "
done
run_measured k_many "${k_many}wait"
run_measured f_many "${f_many}wait"
frames=$((seconds * 25 * jobs))
k_fps=$(awk -v f="$frames" -v w="${result[k_many.wall]}" 'BEGIN {printf "%.1f", f / w}')
f_fps=$(awk -v f="$frames" -v w="${result[f_many.wall]}" 'BEGIN {printf "%.1f", f / w}')
printf '\n%d jobs at once: kestrova %s fps, ffmpeg %s fps, ratio %s (cpu %s)\n' "$jobs" "$k_fps" "$f_fps" \
  "$(ratio "$k_fps" "$f_fps")" "$(ratio "${result[k_many.cpu]}" "${result[f_many.cpu]}")"

# Item change: the same number of pictures as one item and as two items of
# half the length (separate files, so no seek is part of the change). The
# host's own conversion time is taken, so its probe of each item before the
# conversion does not count.
conversion_time() {  # command: prints the seconds the host reports
  sh -c "$1" | sed -n 's/.* in \([0-9.]*\) s$/\1/p'
}
one_cmd="$(k_job "$work/in1080.mp4" 1280x720 "$work/k_one.mp4")"
two_cmd="$(k_job "$work/half1080.mp4" 1280x720 "$work/k_two.mp4" "$work/half1080.mp4" "$work/half1080.mp4")"
: > "$work/one.runs"
: > "$work/two.runs"
for ((i = 0; i < runs; i++)); do
  conversion_time "$one_cmd" >> "$work/one.runs"
  conversion_time "$two_cmd" >> "$work/two.runs"
done
one=$(median < "$work/one.runs")
two=$(median < "$work/two.runs")
stall=$(awk -v a="$two" -v b="$one" 'BEGIN {printf "%.2f", a - b}')
frame=$(awk -v w="$one" -v f="$((seconds * 25))" 'BEGIN {printf "%.3f", w / f}')
echo "item change: two items $two s, one item $one s: stall $stall s (one frame's work: $frame s)"

echo
echo "decoded-picture checksums: $(for l in 1080p-720p 360p-720p 1080p-360p; do
  printf '%s=%s ' "$l" "$(frame_sum "$work/k_$l.mp4")"; done)two-items=$(frame_sum "$work/k_two.mp4")"
echo "load after: $(uptime | sed 's/.*load average: //')"
