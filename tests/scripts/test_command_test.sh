#!/usr/bin/env bash
# The test command's set-up of the display tests and its account of tests
# that did not run (scripts/test_steps.sh, as scripts/test.sh uses it): a
# display that cannot start, and a test that skips, are said plainly, and a
# CI run without a display fails. Stand-in X servers in a private folder;
# no real display, no shared /tmp name. Argument: the source folder.
set -euo pipefail
source=$1
steps=$source/scripts/test_steps.sh
scale=${KESTROVA_TEST_TIME_SCALE:-1}
python=$(python3 -c 'import sys; print(sys.executable)')

work=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/kestrova-test-command.XXXXXX")" && pwd -P)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A PATH whose Xvfb is the stand-in `kind` (none: no Xvfb at all), and a
# private folder for the servers' locks and sockets.
setup() {
  local kind=$1
  rm -rf "$work/bin" "$work/x"
  mkdir -p "$work/bin" "$work/x/.X11-unix"
  local tool
  for tool in bash seq sleep tr cat timeout; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
  # The interpreter itself, not a wrapper that needs more of PATH.
  ln -s "$python" "$work/bin/python3"
  case $kind in
    none) ;;
    exits) printf '#!/bin/sh\nexit 1\n' >"$work/bin/Xvfb" ;;
    # Never listens: the set-up must give up on it, and end it.
    silent) printf '#!/bin/sh\necho $$ >"%s/silent.pid"\nexec sleep 600\n' "$work" >"$work/bin/Xvfb" ;;
    # Listens on its socket with a lock naming itself, as Xvfb does.
    listens)
      cat >"$work/bin/Xvfb" <<EOF
#!/bin/sh
n=\${1#:}
echo "  \$\$" >"$work/x/.X\$n-lock"
exec python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(1)
time.sleep(600)' "$work/x/.X11-unix/X\$n"
EOF
      ;;
  esac
  [ -e "$work/bin/Xvfb" ] && chmod +x "$work/bin/Xvfb"
  return 0
}

# set_up_display CI NUMBERS [TENTHS]: runs the display set-up as
# scripts/test.sh does, bounded, a server given TENTHS of a second to listen
# (ample unless given); prints what it said, then "display=..." and
# "status=...".
set_up_display() {
  local ci=$1 numbers=$2 tenths=${3:-$((300 * scale))}
  PATH=$work/bin CI=$ci timeout $((60 * scale)) bash -c '
    set -euo pipefail
    . "$1"
    x_tmp=$2 display_numbers=$3 listen_tenths=$4
    start_test_display
    status=0
    check_test_display || status=$?
    echo "display=${KESTROVA_TEST_DISPLAY:-}"
    stop_test_display
    print_run_notes
    echo "status=$status"' _ "$steps" "$work/x" "$numbers" "$tenths" 2>&1
}

# ---- a display that cannot start ----------------------------------------------
check_display_case() {
  local name=$1 kind=$2 ci=$3 numbers=$4 status=$5 said=$6 tenths=${8:-}
  setup "$kind"
  local taken
  for taken in $7; do : >"$work/x/.X$taken-lock"; done
  local out
  out=$(set_up_display "$ci" "$numbers" $tenths) || { fail "$name: the set-up did not end in time: $out"; return; }
  grep -qxF "status=$status" <<<"$out" || fail "$name: not status $status: $out"
  grep -qxF "display=" <<<"$out" || fail "$name: a display was given: $out"
  [ "$(grep -cF "no X server for the display tests, they are skipped: $said" <<<"$out")" = 2 ] ||
    fail "$name: not said now and at the end: $said: $out"
}
#                  name                   Xvfb     CI    displays  status  what is said                       taken  tenths to listen
check_display_case "not installed"        none     false "7 8"     0 "Xvfb is not installed"                                  ""
check_display_case "not installed, CI"    none     true  "7 8"     0 "Xvfb is not installed"                                  ""
check_display_case "ends at once"         exits    false "7 8"     0 "Xvfb came up on none of the displays :7 to :8 (0 taken, 2 where it ended at once" ""
check_display_case "ends at once, CI"     exits    true  "7 8"     1 "Xvfb came up on none of the displays :7 to :8 (0 taken, 2 where it ended at once" ""
check_display_case "every display taken"  listens  false "7 8 9"   0 "Xvfb came up on none of the displays :7 to :9 (3 taken, 0 where" "7 8 9"
check_display_case "every display taken, CI" listens true "7 8 9"  1 "Xvfb came up on none of the displays :7 to :9 (3 taken, 0 where" "7 8 9"
check_display_case "slow to listen"       silent   false "7 8"     0 "Xvfb :7 did not listen within 0.5 s"                    ""     5

# The server that did not listen was ended.
if [ -s "$work/silent.pid" ] && kill -0 "$(cat "$work/silent.pid")" 2>/dev/null; then
  fail "slow to listen: the server was left running"
  kill "$(cat "$work/silent.pid")"
fi

# A display that comes up is given, past a taken one, and nothing is said.
setup listens
: >"$work/x/.X7-lock"
out=$(set_up_display true "7 8") || fail "comes up: the set-up did not end in time: $out"
grep -qxF "display=:8" <<<"$out" || fail "comes up: display :8 not given: $out"
grep -qxF "status=0" <<<"$out" || fail "comes up: not status 0: $out"
! grep -q "Not everything ran\|no X server" <<<"$out" || fail "comes up: said something did not run: $out"

# ---- tests that did not run -------------------------------------------------
# A ctest folder with a test that passes, one that skips as GoogleTest does,
# and one that fails: the run names the skipped test with its reason, after
# ctest and at the end, and keeps ctest's status.
mkdir -p "$work/ctest"
cat >"$work/ctest/CTestTestfile.cmake" <<'EOF'
add_test(Plain.Passes "/bin/sh" "-c" "echo '[       OK ] Plain.Passes'")
add_test(Table.LeftRowsOut "/bin/sh" "-c" "printf 'table.cpp:10: Skipped\n3 rows need root\n\n[  SKIPPED ] Table.LeftRowsOut (0 ms)\n'")
set_tests_properties(Table.LeftRowsOut PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(Plain.Fails "/bin/sh" "-c" "exit 1")
EOF
out=$(timeout $((120 * scale)) bash -c '
  set -euo pipefail
  . "$1"
  status=0
  run_ctest normal "$2" || status=$?
  print_run_notes
  echo "status=$status"' _ "$steps" "$work/ctest" 2>&1) || fail "ctest run: did not end in time: $out"
grep -qxF "status=8" <<<"$out" || fail "ctest run: the failure's status was not kept: $out"
[ "$(grep -cxF "== normal pass: tests skipped, wholly or in part: 1" <<<"$out")" = 2 ] || fail "ctest run: the count not said twice: $out"
[ "$(grep -cxF "==   Table.LeftRowsOut: 3 rows need root" <<<"$out")" = 2 ] ||
  fail "ctest run: the skipped test and its reason not said twice: $out"
! grep -q "Plain.Passes:\|Plain.Fails:" <<<"$out" || fail "ctest run: a test that ran named as not run: $out"

[ "$failures" = 0 ] || exit 1
echo "test command: every case as expected"
