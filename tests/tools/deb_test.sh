#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of this build: it installs into the system with dpkg, the installed
# program starts and shows its main window, and dpkg removes every file again.
#   deb_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
# One run at a time on a machine (two test builds side by side would install and remove each
# other's package): a marked package found while holding the lock was left by a killed run.
mkdir -p /var/lib/corvantis-setup
exec 8>>/var/lib/corvantis-setup/deb-test.lock
flock -w 1800 8 || { echo "another run of this test held its lock for 30 minutes"; exit 1; }
# dpkg, waiting (up to 15 minutes) while another package manager holds its lock, as the
# automatic updates do for minutes after a boot.
dpkg_waiting() {
  local err waited=0
  err=$(mktemp)
  until dpkg "$@" 2>"$err"; do
    if grep -q "lock" "$err" && [ "$waited" -lt 900 ]; then
      sleep 2
      waited=$((waited + 2))
      continue
    fi
    cat "$err" >&2
    rm -f "$err"
    return 1
  done
  rm -f "$err"
}
if dpkg -s corvantis >/dev/null 2>&1; then
  # One this test left behind (killed before its clean-up) is removed, and the run fails;
  # another is the machine owner's and stays.
  if dpkg-query -W -f='${Maintainer}' corvantis | grep -q "maintainers@corvantis.invalid" &&
    [ -e /var/lib/corvantis-setup/deb-test-running ]; then
    dpkg_waiting -r corvantis >/dev/null || true
    rm -f /var/lib/corvantis-setup/deb-test-running
    echo "a package left by an earlier run of this test was removed"
    exit 1
  fi
  echo "corvantis is installed on this machine: not touching it"
  exit 77
fi
dir=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    dpkg_waiting -r corvantis >/dev/null 2>&1 || true
  fi
  rm -f /var/lib/corvantis-setup/deb-test-running
  rm -rf "$dir"
}
trap cleanup EXIT

(cd "$dir" && "$cpack" -G DEB -B "$dir/out" --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(ls "$dir"/out/corvantis_*.deb)
lintian --fail-on error "$deb" >"$dir/lintian.log" 2>&1 || { cat "$dir/lintian.log"; exit 1; }
# Marked before dpkg starts: a failed or killed install is removed all the same.
touch /var/lib/corvantis-setup/deb-test-running
installed=1
dpkg_waiting -i "$deb" >/dev/null
files=$(dpkg -L corvantis | while read -r f; do [ -f "$f" ] && echo "$f"; done)
grep -qx /usr/bin/corvantis <<<"$files"
grep -qx /usr/share/applications/org.corvantis.Corvantis.desktop <<<"$files"

# Started as the menu starts it, on a virtual screen: its main window appears.
mkdir -p "$dir/home"
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  HOME=$1 XDG_DATA_HOME= /usr/libexec/corvantis/corvantis-menu >"$1/program.log" 2>&1 &
  program=$!
  for _ in $(seq 600); do  # up to 2 minutes: CI may run this beside fifteen other tests
    if xwininfo -root -children | grep -q "\"Corvantis\": (\"corvantis\" \"Corvantis\")"; then
      kill "$program"; exit 0
    fi
    sleep 0.2
  done
  kill "$program" 2>/dev/null; echo "no main window"; tail -20 "$1/program.log"; exit 1' _ "$dir/home"
[ -e "$dir/home/.local/share/corvantis/seen_emails.json" ]

dpkg_waiting -r corvantis >/dev/null
installed=0
rm -f /var/lib/corvantis-setup/deb-test-running
while read -r f; do
  [ ! -e "$f" ] || { echo "left behind: $f"; exit 1; }
done <<<"$files"
echo ok
