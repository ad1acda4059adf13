#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvantis-demo seeds its accounts only into a fresh directory and the test environment's own
# secret store: it refuses a directory holding accounts, and a session bus of another keyring.
set -euo pipefail
launcher=$1
[ -n "${TESTENV_DIR:-}" ] || { echo "run under scripts/testenv"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
echo '[{"email": "demo@x", "password": "demo-pw"}]' >seed.json
export QT_QPA_PLATFORM=offscreen

expect_refusal() {  # what-the-message-says, then the command
  local says=$1
  shift
  if out=$("$@" 2>&1); then
    echo "accepted: $*"
    exit 1
  fi
  case $out in *"$says"*) ;; *) echo "unexpected message: $out"; exit 1 ;; esac
}

# A directory with accounts of its own: nothing is touched.
echo '[{"email": "mine@x"}]' >email_accounts.json
expect_refusal "already holds email_accounts.json" "$launcher" --accounts seed.json
[ "$(cat email_accounts.json)" = '[{"email": "mine@x"}]' ] || { echo "accounts file changed"; exit 1; }
rm email_accounts.json

# A session bus that is not the test environment's (the user's own keyring).
expect_refusal "not the test environment's" \
  env DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus "$launcher" --accounts seed.json
expect_refusal "not the test environment's" env -u TESTENV_DIR "$launcher" --accounts seed.json
[ ! -e email_accounts.json ] || { echo "accounts file written"; exit 1; }
echo ok
