#!/usr/bin/env bash
# Builds and runs the tests. CI runs exactly this.
#
#   scripts/test.sh [PASS...]     PASS: normal | asan | tsan (all three by default)
#
#   normal  build/: everything, the whole suite
#   asan    build-asan/: the whole suite and the fuzz pass under AddressSanitizer
#           and UndefinedBehaviorSanitizer, leaks detected
#   tsan    build-tsan/: the test programs that run threads of their own under
#           ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/generator.sh
. scripts/test_steps.sh
jobs=$(nproc)
passes=("$@")
[ ${#passes[@]} -eq 0 ] && passes=(normal asan tsan)

# The test folders whose programs run conversion, render, channel or encoder
# threads, and the example host's (it aborts a conversion from a thread of
# its own).
threaded_test_dirs="rings;controller/channel;controller/conversion;controller/encoder_start;controller/exports;encoder;preview/playback;examples/cli"
# The example host's tests of its messages, exit codes and refusals: none of
# its own threads acts in them (no signal, progress line or preview), and the
# library's threads are the other test programs' to check. The
# ThreadSanitizer pass leaves them to the other two passes; it keeps the
# host's interrupts, progress lines, previews and concurrent hosts.
tsan_skipped='^CliTest\.(InvocationsGiveTheirExitCodeAndSayWhatHappened|OverviewSaysEachCommandInAWholeSentence|APathThatIsTooLongIsSaidToBe|AFailureRepeatedInANewLogStillNamesItsCause|AProbeWhoseDecoderStopsSaysSo|AFileSizeLimitFailsWithItsCause)$'

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The test programs use a precompiled header, which ccache caches only
  # with these.
  export CCACHE_SLOPPINESS=pch_defines,time_macros
fi

# Every pass keeps line tables only (-g1): a failure's backtrace still names
# files and lines, and full debug information is a quarter of the compile
# time. The sanitised builds compile at -O1: less than half the compile time
# of -O2 -g.
normal_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
sanitized_flags=("-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DKESTROVA_BENCH=OFF)

# Deadlines in the tests are limits against a hang, sized for a plain build
# on a busy machine. A sanitizer build runs several times slower: its pass
# scales them (ctest's limits and the tests' own) by a factor, and a
# KESTROVA_TEST_TIME_SCALE given to this script (a decimal too) multiplies
# every pass's; the product is rounded up to the whole number that CMake,
# ctest and the tests take.
machine_scale=${KESTROVA_TEST_TIME_SCALE:-1}
if ! [[ $machine_scale =~ ^[0-9]+(\.[0-9]+)?$ ]] || awk -v s="$machine_scale" 'BEGIN { exit !(s <= 0) }'; then
  echo "KESTROVA_TEST_TIME_SCALE must be a number above 0, e.g. 2 or 1.5: $machine_scale" >&2
  exit 2
fi
declare -A pass_scale=([normal]=1 [asan]=3 [tsan]=5)

# build DIR CMAKE_ARGS...: configures and builds DIR for the current pass. A
# warning in our own code fails every pass.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" -DKESTROVA_WARNINGS_AS_ERRORS=ON \
    "-DKESTROVA_TEST_TIME_SCALE=$KESTROVA_TEST_TIME_SCALE" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

# Tests run headless; the few that need a real X server get a private Xvfb
# (scripts/test_steps.sh), and the run says so when there is none.
unset DISPLAY
start_test_display
trap 'stop_test_display; print_run_notes' EXIT
check_test_display || exit 1

no_aslr=""
for pass in "${passes[@]}"; do
  if [ -z "${pass_scale[$pass]:-}" ]; then
    echo "unknown pass: $pass (normal, asan or tsan)" >&2
    exit 2
  fi
  export KESTROVA_TEST_TIME_SCALE=$(awk -v s="$machine_scale" -v p="${pass_scale[$pass]}" \
    'BEGIN { t = s * p; r = int(t); if (r < t) r++; if (r < 1) r = 1; print r }')
  echo "== $pass pass (time limits x$KESTROVA_TEST_TIME_SCALE)"
  case $pass in
    normal)
      # The benchmarks are built (not run) so that they keep compiling.
      build build "${normal_flags[@]}" -DKESTROVA_BENCH=ON
      run_ctest normal build -LE fuzz
      ;;
    asan)
      build build-asan "${sanitized_flags[@]}" -DKESTROVA_SANITIZE=address,undefined
      # The children (zarnu, velto) inherit these: a leak or an error in one
      # of them fails its test too.
      # Half as many test programs at once as cores: each runs several times
      # slower under the sanitizers and starts zarnu and velto beside it, so
      # a full set oversubscribes the machine threefold and a test's timing
      # (a pause, a decoder's lead, a round's end) stops being one a host
      # meets.
      ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
      UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      jobs=$(( (jobs + 1) / 2 )) \
        run_ctest asan build-asan
      ;;
    tsan)
      build build-tsan "${sanitized_flags[@]}" -DKESTROVA_SANITIZE=thread \
        "-DKESTROVA_TEST_DIRS=$threaded_test_dirs"
      # Without address-space randomisation: ThreadSanitizer cannot map its
      # shadow memory under a kernel that randomises more bits than it knows.
      # No pause at each process's exit: a closed decoder channel waits for
      # zarnu to end by itself, and a second's pause would hold up every
      # item change and seek of a test (past its bound: zarnu killed, its
      # report lost).
      no_aslr="setarch $(uname -m) -R" \
      TSAN_OPTIONS="second_deadlock_stack=1:atexit_sleep_ms=0:suppressions=$PWD/scripts/tsan-suppressions.txt" \
        run_ctest tsan build-tsan -LE fuzz -E "$tsan_skipped"
      ;;
  esac
done
