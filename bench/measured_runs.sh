# Shared by the benchmark scripts (sourced): the built host and a scratch
# folder, repeated measurements of a shell command with measure_tree.py,
# their medians and ratios. The script that sources it sets `here` (its
# folder), `build`, `keep` and `runs` first.

measure="$here/measure_tree.py"

# Sets `kestrova` (the built host) and `work` (a scratch folder named after
# the benchmark, removed at the end unless `keep` is 1).
prepare_bench() {  # name
  kestrova="$(cd "$build" && pwd)/bin/kestrova"
  [ -x "$kestrova" ] || { echo "no $kestrova (build first)" >&2; exit 1; }
  # A copied build keeps finding its own libraries first.
  export LD_LIBRARY_PATH="$(cd "$build" && pwd)/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  if [ "$keep" = 0 ]; then trap 'rm -rf "$work"' EXIT; else echo "work folder: $work"; fi
  # The library writes its log under HOME: keep it out of the real one.
  export HOME="$work/home"
  mkdir -p "$HOME"
}

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# median of the numbers on stdin
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

# Runs a shell command R times; stores the median of each measured field
# under result[name.field] (wall user sys cpu hwm pss).
declare -A result
run_measured() {  # name command
  local name="$1" cmd="$2" line i
  : > "$work/$name.runs"
  for ((i = 0; i < runs; i++)); do
    line="$(python3 "$measure" sh -c "$cmd >/dev/null")" || { echo "$name failed: $cmd" >&2; exit 1; }
    echo "$line" >> "$work/$name.runs"
  done
  result[$name.wall]=$(awk '{print $1}' "$work/$name.runs" | median)
  result[$name.user]=$(awk '{print $2}' "$work/$name.runs" | median)
  result[$name.sys]=$(awk '{print $3}' "$work/$name.runs" | median)
  result[$name.cpu]=$(awk '{print $2 + $3}' "$work/$name.runs" | median)
  result[$name.hwm]=$(awk '{print $4 / 1024}' "$work/$name.runs" | median)
  result[$name.pss]=$(awk '{print $5 / 1024}' "$work/$name.runs" | median)
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf (b > 0) ? "%.2f" : "-", (b > 0) ? a / b : 0}'; }
