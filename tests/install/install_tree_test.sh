#!/usr/bin/env bash
# Installs the build into a private prefix and uses it as a host would.
# Arguments: build folder, source folder, lib folder, program folder (both
# relative to the prefix), C compiler.
set -euo pipefail
build=$1 source=$2 libdir=$3 programdir=$4 cc=$5

work=$(cd "$(mktemp -d "${TMPDIR:-/tmp}/kestrova-install.XXXXXX")" && pwd -P)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
export HOME=$work/home
mkdir -p "$HOME"
unset DISPLAY XDG_CONFIG_HOME XDG_CACHE_HOME KESTROVA_PROGRAM_DIR
log="$HOME/Documents/Log Files/kestrova.log"
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# ---- layout -------------------------------------------------------------------
for f in include/kestrova/kestrova.h include/kestrova/kestrova_window.h include/kestrova/kestrova_version.h \
         include/kestrova/host_records.h "$libdir/pkgconfig/kestrova.pc" \
         "$libdir/cmake/Kestrova/KestrovaConfig.cmake" "$libdir/cmake/Kestrova/KestrovaConfigVersion.cmake" \
         "$programdir/zarnu" "$programdir/velto"; do
  [ -e "$prefix/$f" ] || fail "missing $f"
done
for lib in KestrovaDLL kestrova_platform Glintor; do
  soname=$(readelf -d "$prefix/$libdir/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ "$soname" =~ ^lib$lib\.so\.[0-9]+$ ]] || fail "lib$lib.so has soname '$soname'"
  [ -e "$prefix/$libdir/$soname" ] || fail "$soname is not installed"
done

# The programs carry the project's own code and no library search path of
# their own, built and installed alike: what they load comes from the
# system's folders, never from a folder beside them.
for f in "$build/bin/zarnu" "$build/bin/velto" "$prefix/$programdir/zarnu" "$prefix/$programdir/velto"; do
  dynamic=$(readelf -d "$f")
  ! grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic" || fail "$f has a library search path"
  ! grep -iE 'NEEDED.*lib(kestrova|glintor)' <<<"$dynamic" || fail "$f needs a library of the project"
done

# ---- exported symbols ---------------------------------------------------------
exported() { nm -D --defined-only "$1" | awk '{print $3}' | grep -v -E '^(_init|_fini|_edata|_end|__bss_start)$' | sort; }
main_exports=$(exported "$prefix/$libdir/libKestrovaDLL.so")
[ "$(grep -c '^Kestrova_' <<<"$main_exports")" = 29 ] || fail "libKestrovaDLL does not export its 29 functions"
[ -z "$(grep -v '^Kestrova_' <<<"$main_exports")" ] || fail "libKestrovaDLL exports more: $(grep -v '^Kestrova_' <<<"$main_exports")"
platform_exports=$(exported "$prefix/$libdir/libkestrova_platform.so" | c++filt)
hooks=$(grep -E 'kplat::(test_|inject_|current_cursor|window_children|window_rect|window_info|latest_presented|wait_presented|set_graphics_failure_hook|set_surface_row_padding)' <<<"$platform_exports" || true)
[ -z "$hooks" ] || fail "the installed layer exports test hooks: $hooks"
for f in CreateWindow WrapX11Window DestroyWindow IsWindow GetMessage PeekMessage DispatchMessage PostMessage PostQuitMessage; do
  grep -qx "KestrovaHost_$f" <<<"$platform_exports" || fail "KestrovaHost_$f is not exported"
done
# Every installed program and library loads against the installed layer.
for f in "$prefix/$programdir/zarnu" "$prefix/$programdir/velto" "$prefix"/bin/* "$prefix/$libdir"/lib*.so; do
  [ -e "$f" ] || continue
  missing=$(ldd -r "$f" 2>&1 | grep -E 'undefined symbol|not found' || true)
  [ -z "$missing" ] || fail "$f: $missing"
done
echo "exported: libKestrovaDLL $(wc -l <<<"$main_exports"), libkestrova_platform $(wc -l <<<"$platform_exports")"

# ---- pkg-config ---------------------------------------------------------------
cat >"$work/pc_check.c" <<'C'
#include <kestrova/kestrova.h>
#include <kestrova/kestrova_version.h>
#include <kestrova/kestrova_window.h>
#include <stdio.h>
int main(void) {
  printf("%s\n", KESTROVA_VERSION_STRING);
  return Kestrova_GetCurrentTime() == -1 && KestrovaHost_IsWindow(0) == 0 ? 0 : 1;
}
C
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Werror $(pkg-config --cflags kestrova) "$work/pc_check.c" -o "$work/pc_check" \
  $(pkg-config --libs kestrova) || fail "pkg-config compile"
LD_LIBRARY_PATH=$prefix/$libdir "$work/pc_check" >/dev/null || fail "pkg-config program"

# ---- the example host, built with find_package --------------------------------
cmake -S "$source/examples/c_host" -B "$work/c_host" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || fail "configuring the example host"
cmake --build "$work/c_host" >/dev/null || fail "building the example host"
host=$work/c_host/kestrova_c_host

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc=s=160x120:r=25:d=1" \
  -f lavfi -i "sine=f=440:r=44100:d=1" -c:v ffv1 -c:a pcm_s16le -shortest "$work/clip.mkv"

# Limits against a hang, scaled as the other tests' (see tests/support).
scale=${KESTROVA_TEST_TIME_SCALE:-1}
run_limit=$((180 * scale))

# Programs found in the library's own folder (nothing beside the host).
timeout $run_limit "$host" "$work/clip.mkv" "$work/out.mp4" 150 >"$work/run.txt" || { cat "$work/run.txt"; fail "host run"; }
grep -q "preview ended" "$work/run.txt" || fail "the preview did not end"
[ -s "$work/out.mp4" ] || fail "no output"

# Programs moved away: the probe fails with E_FAIL and the log names the folders.
moved=$work/other/$programdir
mkdir -p "$(dirname "$moved")"
mv "$prefix/$programdir" "$moved"
if timeout $((60 * scale)) "$host" "$work/clip.mkv" "$work/out2.mp4" 30 >"$work/run2.txt" 2>&1; then fail "ran without zarnu"; fi
grep -q "probe failed: -2147467259" "$work/run2.txt" || { cat "$work/run2.txt"; fail "probe did not fail with E_FAIL"; }
grep -qF "zarnu not found; looked in: $(dirname "$host"), $prefix/$programdir" "$log" ||
  { cat "$log"; fail "the log does not name the folders tried"; }

# ... and found again through the variable. Their tree's library folder is
# another user's (when this runs as root) and holds a library under every
# name the programs or the project's libraries could look for, each leaving
# a mark when loaded: the programs load none of them.
others_lib=$work/other/$libdir
mkdir -p "$others_lib"
cat >"$work/mark.c" <<C
#include <fcntl.h>
#include <unistd.h>
__attribute__((constructor)) static void leave_mark(void) { close(open("$work/loaded", O_WRONLY | O_CREAT, 0644)); }
C
"$cc" -shared -fPIC "$work/mark.c" -o "$work/mark.so" || fail "building the marking library"
for name in $(readelf -d "$moved/zarnu" "$moved/velto" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort -u) \
            libkestrova_platform.so.0 libKestrovaDLL.so.0 libGlintor.so.0; do
  cp "$work/mark.so" "$others_lib/$name"
done
[ "$(id -u)" != 0 ] || chown -R 65534:65534 "$work/other/${libdir%%/*}"
KESTROVA_PROGRAM_DIR=$moved timeout $run_limit "$host" "$work/clip.mkv" "$work/out3.mp4" 150 >"$work/run3.txt" ||
  { cat "$work/run3.txt"; fail "host run with KESTROVA_PROGRAM_DIR"; }
[ ! -e "$work/loaded" ] || fail "a program loaded a library of $others_lib"
echo "install tree test passed"
