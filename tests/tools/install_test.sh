#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` of a build: the files a desktop needs and nothing else, valid by the
# desktop's own validators, and a menu start that runs the program in the user's data
# directory for it.
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1
build=$2
dir=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
pid=

# Into a staging directory, as a package build does: the files name the final prefix.
DESTDIR=$dir/stage "$cmake" --install "$build" --prefix /usr >/dev/null
id=org.corvantis.Corvantis
expected="usr/bin/corvantis
usr/libexec/corvantis/corvantis-menu
usr/share/applications/$id.desktop
usr/share/doc/corvantis/changelog.gz
usr/share/doc/corvantis/copyright
usr/share/icons/hicolor/128x128/apps/$id.png
usr/share/icons/hicolor/16x16/apps/$id.png
usr/share/icons/hicolor/256x256/apps/$id.png
usr/share/icons/hicolor/32x32/apps/$id.png
usr/share/icons/hicolor/48x48/apps/$id.png
usr/share/icons/hicolor/64x64/apps/$id.png
usr/share/icons/hicolor/scalable/apps/$id.svg
usr/share/man/man1/corvantis.1.gz
usr/share/metainfo/$id.metainfo.xml"
actual=$(cd "$dir/stage" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$(LC_ALL=C sort <<<"$expected")" ] || { printf 'installed:\n%s\n' "$actual"; exit 1; }
grep -qx 'Exec="/usr/libexec/corvantis/corvantis-menu"' "$dir/stage/usr/share/applications/$id.desktop"
grep -qx "exec '/usr/bin/corvantis' \"\$@\"" "$dir/stage/usr/libexec/corvantis/corvantis-menu"
if grep -rqF "$build" "$dir/stage/usr/share" "$dir/stage/usr/libexec"; then
  echo "an installed file names the build tree"
  exit 1
fi
desktop-file-validate "$dir/stage/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$dir/stage/usr/share/metainfo/$id.metainfo.xml" >/dev/null

# Into a prefix of its own with a space and a quote in its name, then started as the menu
# starts it.
prefix="$dir/my prefix's"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
grep -qx "Exec=\"$prefix/libexec/corvantis/corvantis-menu\"" "$prefix/share/applications/$id.desktop"
data=$dir/home/.local/share/corvantis
HOME=$dir/home XDG_DATA_HOME=relative/ignored QT_QPA_PLATFORM=offscreen \
  "$prefix/libexec/corvantis/corvantis-menu" >"$dir/out.log" 2>&1 &
pid=$!
for _ in $(seq 600); do  # up to 2 minutes: CI may run this beside fifteen other tests
  [ -e "$data/seen_emails.json" ] && break
  kill -0 "$pid" 2>/dev/null || { cat "$dir/out.log"; echo "the program ended"; exit 1; }
  sleep 0.2
done
[ -e "$data/seen_emails.json" ] || { cat "$dir/out.log"; echo "no state file in $data"; exit 1; }
[ "$(stat -c %a "$data")" = 700 ] || { echo "data directory mode $(stat -c %a "$data")"; exit 1; }
echo ok
