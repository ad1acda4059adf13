#!/usr/bin/env bash
# The Debian package of this build: it installs into the system with dpkg, the installed
# program starts and shows its main window, and dpkg removes every file again.
#   deb_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
if dpkg -s corvantis >/dev/null 2>&1; then
  echo "corvantis is installed on this machine: not touching it"
  exit 77
fi
dir=$(mktemp -d)
installed=0
cleanup() {
  [ -z "${pid:-}" ] || kill "$pid" 2>/dev/null || true
  [ "$installed" = 0 ] || dpkg -r corvantis >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

(cd "$dir" && "$cpack" -G DEB -B "$dir/out" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$dir"/out/corvantis_*.deb)
dpkg -i "$deb" >/dev/null
installed=1
files=$(dpkg -L corvantis | while read -r f; do [ -f "$f" ] && echo "$f"; done)
grep -qx /usr/bin/corvantis <<<"$files"
grep -qx /usr/share/applications/org.corvantis.Corvantis.desktop <<<"$files"

# Started as the menu starts it, on a virtual screen: its main window appears.
mkdir -p "$dir/home"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  HOME=$1 /usr/libexec/corvantis/corvantis-menu >/dev/null 2>&1 &
  program=$!
  for _ in $(seq 150); do
    if xwininfo -root -children | grep -q "\"Corvantis\": (\"corvantis\" \"Corvantis\")"; then
      kill "$program"; exit 0
    fi
    sleep 0.2
  done
  kill "$program" 2>/dev/null; echo "no main window"; exit 1' _ "$dir/home"
[ -e "$dir/home/.local/share/corvantis/seen_emails.json" ]

dpkg -r corvantis >/dev/null
installed=0
while read -r f; do
  [ ! -e "$f" ] || { echo "left behind: $f"; exit 1; }
done <<<"$files"
echo ok
