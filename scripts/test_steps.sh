# Sourced by scripts/test.sh (and by its own check, tests/scripts): the X
# server of the display tests, and what a run says about tests that did not
# run. Nothing here may pass a run silently that tested less than it looks.

# Where X servers keep their locks and sockets, the display numbers tried,
# and how long (tenths of a second) a server may take to listen.
x_tmp=/tmp
display_numbers=$(seq 91 140)
listen_tenths=300

# What the end of the run repeats: lines about tests that did not run.
run_notes=()

# note LINE: says LINE now and again at the end of the run.
note() {
  echo "== $1"
  run_notes+=("$1")
}

# start_test_display: starts a private Xvfb for the tests that need a real
# X server (they read its name from KESTROVA_TEST_DISPLAY and skip without
# it). Sets display_pid to its process, or display_missing to why there is
# none. -noreset: the server keeps running as it is when its last client
# leaves, instead of resetting under a client of a test running alongside
# that connects just then (its connection fails).
start_test_display() {
  display_pid=""
  display_missing=""
  unset KESTROVA_TEST_DISPLAY
  if ! command -v Xvfb >/dev/null; then
    display_missing="Xvfb is not installed (scripts/install-deps.sh installs it)"
    return 0
  fi
  local n pid taken=0 ended=0 others=0 first="" last=""
  for n in $display_numbers; do
    first=${first:-$n}
    last=$n
    if [ -e "$x_tmp/.X${n}-lock" ]; then
      taken=$((taken + 1))
      continue
    fi
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pid=$!
    # Ready once it listens on its socket (a busy machine may take seconds);
    # gone early when the display was taken meanwhile.
    local waited=0
    while [ ! -S "$x_tmp/.X11-unix/X$n" ] && kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$listen_tenths" ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      ended=$((ended + 1))
      continue
    fi
    # Ours only when its lock names our server: another run that started a
    # server on the same display at the same moment would otherwise share it
    # and take it down when it ends.
    if [ -S "$x_tmp/.X11-unix/X$n" ] && [ "$(tr -d ' \n' <"$x_tmp/.X${n}-lock" 2>/dev/null)" = "$pid" ]; then
      display_pid=$pid
      export KESTROVA_TEST_DISPLAY=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    if [ ! -S "$x_tmp/.X11-unix/X$n" ]; then
      # Another display would be as slow on a machine this busy.
      display_missing="Xvfb :$n did not listen within $((listen_tenths / 10)).$((listen_tenths % 10)) s"
      return 0
    fi
    others=$((others + 1))
  done
  display_missing="Xvfb came up on none of the displays :$first to :$last ($taken taken, $ended where it ended at once, $others taken by another server meanwhile)"
}

# stop_test_display: ends the server start_test_display started.
stop_test_display() {
  if [ -n "${display_pid:-}" ]; then
    kill "$display_pid" 2>/dev/null || true
    wait "$display_pid" 2>/dev/null || true
    display_pid=""
  fi
}

# check_test_display: says plainly when the display tests will be skipped;
# fails (1) under CI=true when Xvfb is installed but gave no display: a CI
# run must not pass without them.
check_test_display() {
  [ -z "$display_missing" ] && return 0
  note "no X server for the display tests, they are skipped: $display_missing"
  if [ "${CI:-}" = true ] && command -v Xvfb >/dev/null; then
    echo "== CI=true: a run without the display tests fails" >&2
    return 1
  fi
  return 0
}

# run_ctest PASS DIR CTEST_ARGS...: runs ctest in DIR and says which tests
# did not run (skipped by the test itself, e.g. a missing display, or a
# table that left rows out), each with the test's reason.
run_ctest() {
  local pass=$1 dir=$2 status=0
  shift 2
  (cd "$dir" && ${no_aslr:-} ctest --output-on-failure -j"${jobs:-1}" --timeout $((600 * ${KESTROVA_TEST_TIME_SCALE:-1})) "$@") |
    tee "$dir/ctest-output.txt" || status=$?
  local skipped
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\(Skipped\|Disabled\))$/\1/p' "$dir/ctest-output.txt")
  if [ -n "$skipped" ]; then
    note "$pass pass: tests skipped, wholly or in part: $(echo "$skipped" | wc -l)"
    local name
    while IFS= read -r name; do
      note "  $name: $(skip_reason "$dir/Testing/Temporary/LastTest.log" "$name")"
    done <<<"$skipped"
  fi
  return $status
}

# skip_reason LOG NAME: the message a skipped GoogleTest test gave (the
# line after "Skipped" in its output), from ctest's log of the run.
skip_reason() {
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); current = $0; output = 0; next }
    current != name { next }
    /^Output:$/ { output = 1; next }
    /^<end of output>$/ { output = 0; next }
    output && after { print; found = 1; exit }
    output && /: Skipped$/ { after = 1 }
    END { if (!found) print "(no reason given)" }' "$1" 2>/dev/null || echo "(no reason given)"
}

# print_run_notes: the end of the run repeats what did not run.
print_run_notes() {
  [ ${#run_notes[@]} -eq 0 ] && return 0
  echo "== Not everything ran:"
  local line
  for line in "${run_notes[@]}"; do echo "== $line"; done
}
