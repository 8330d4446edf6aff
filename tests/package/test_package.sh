#!/usr/bin/env bash
# The Debian package: its files and dependencies, and the packaged program starting on a real X
# server, showing its window and ending cleanly when the user closes it.
# usage: test_package.sh BUILD_DIR XWIN_TOOL VERSION
set -euo pipefail

build=$1
xwin=$2
version=$3
title="Tovrin (Custom)"

work=$(mktemp -d "${TMPDIR:-/tmp}/tovrin-package.XXXXXX")
xvfb_pid=""
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. Build the package into a folder of our own.
cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$work/out/tovrin_${version}_amd64.deb"
[ -f "$deb" ] || { ls -l "$work/out" >&2; fail "no $deb"; }

# 2. Its files: the programs, desktop entries, icons, sample catalogue, README and LICENSE,
# all under /usr.
dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/files"
for f in ./usr/bin/tovrin ./usr/bin/tovrin-boardsim ./usr/bin/tovrin-admin ./usr/bin/tovrin-line \
         ./usr/bin/tovrin-records \
         ./usr/share/applications/tovrin.desktop ./usr/share/applications/tovrin-boardsim.desktop \
         ./usr/share/applications/tovrin-line.desktop ./usr/share/applications/tovrin-records.desktop \
         ./usr/share/icons/hicolor/scalable/apps/tovrin.svg \
         ./usr/share/icons/hicolor/scalable/apps/tovrin-boardsim.svg \
         ./usr/share/tovrin/Products.sample.dbs ./usr/share/doc/tovrin/README.md \
         ./usr/share/doc/tovrin/LICENSE; do
  grep -qxF "$f" "$work/files" || { cat "$work/files" >&2; fail "package lacks $f"; }
done
if grep -v -e '^\./$' -e '^\./usr/' "$work/files"; then fail "package installs outside /usr"; fi

# 3. Its control data: name, architecture, and the libraries the programs were linked with.
dpkg-deb -f "$deb" Package Architecture Depends >"$work/control"
grep -qx 'Package: tovrin' "$work/control" || fail "package name: $(cat "$work/control")"
grep -qx 'Architecture: amd64' "$work/control" || fail "architecture: $(cat "$work/control")"
for dep in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libsodium23 qt6-qpa-plugins; do
  grep -q "[ ,]$dep\b" "$work/control" || fail "Depends lacks $dep: $(cat "$work/control")"
done

# 4. Unpack and look at the programs: stripped, and no run path left pointing into the build tree.
dpkg-deb -x "$deb" "$work/root"
for p in tovrin tovrin-boardsim tovrin-admin; do
  [ -x "$work/root/usr/bin/$p" ] || fail "$p is not executable"
  if readelf -d "$work/root/usr/bin/$p" | grep -E 'RPATH|RUNPATH'; then fail "$p keeps a run path"; fi
  if readelf -S "$work/root/usr/bin/$p" | grep -q '\.debug_info'; then fail "$p is not stripped"; fi
done

# 5. The packaged program, in a folder of its own with its settings, on a bare X server.
mkdir -p "$work/app" "$work/home"
cp "$work/root/usr/bin/tovrin" "$work/app/"
cp "$work/root/usr/share/tovrin/Products.sample.dbs" "$work/app/Products.dbs"
printf '[System]\nModel=WB-5V\nRunMode=0\n' >"$work/app/config.ini"

exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display"
export DISPLAY=":$(head -n1 "$work/display")"

(cd "$work/app" && exec env -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
   QT_QPA_PLATFORM=xcb ./tovrin >"$work/tovrin.log" 2>&1) &
app_pid=$!

# Up to a minute for the window; give up at once if the program has died.
mapped=no
for _ in $(seq 60); do
  if "$xwin" wait "$title" 1000 >/dev/null; then mapped=yes; break; fi
  kill -0 "$app_pid" 2>/dev/null || break
done
if [ "$mapped" != yes ]; then
  echo "windows on $DISPLAY:" >&2; "$xwin" titles >&2 || true
  cat "$work/tovrin.log" >&2
  fail "no window titled \"$title\" was mapped"
fi
"$xwin" close "$title" || fail "could not ask the window to close"

# The process ends on its own, with exit code 0, within a generous time.
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  "$xwin" titles >&2 || true
  fail "tovrin still runs 30 s after its window was closed"
fi
rc=0
wait "$app_pid" || rc=$?
app_pid=""
[ "$rc" -eq 0 ] || { cat "$work/tovrin.log" >&2; fail "tovrin exited with $rc"; }

# A copy with its settings beside it keeps them there, never in the user's folder.
[ -f "$work/app/config.ini" ] || fail "config.ini is gone"
[ ! -e "$work/home/.config/Tovrin" ] || fail "settings went to the user's folder"
echo "package $deb: files, dependencies and start/close of the packaged program are right"
