#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/setup removes the service-start policy file that a killed run of its own left (it
# carries the run's mark) or that an earlier version left, never another's, and never the one
# of a run that is still installing. Runs the script's functions against files in a temporary
# directory: the machine's /usr/sbin is not touched.
set -euo pipefail
setup=$1
# shellcheck source=/dev/null
source "$setup"  # defines the functions and the file names, runs nothing
dir=$(mktemp -d)
holder=
cleanup() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
POLICY=$dir/policy-rc.d
LOCK=$dir/lock
APT_HISTORY=$dir/history.log  # no install by an earlier version, until one is written below

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# What is in the policy file, and whether a run that finds it removes it.
check() {
  local what=$1 content=$2 removed=$3
  printf '%s' "$content" >"$POLICY"
  remove_left_policy
  if [ "$removed" = yes ] && [ -e "$POLICY" ]; then fail "$what: left in place"; fi
  if [ "$removed" = no ] && [ ! -e "$POLICY" ]; then fail "$what: removed"; fi
  rm -f "$POLICY"
}
check "a killed run's file" "$(printf '#!/bin/sh\n%s\nexit 101\n' "$MARK")" yes
# The two lines earlier versions wrote are also the usual hand-written file: they go only where
# apt's log shows an install by such a version, and only byte for byte.
earlier=$(printf '#!/bin/sh\nexit 101\n_')
earlier=${earlier%_}
check "a hand-written file of those two lines" "$earlier" no
echo "Commandline: apt-get install -y -qq --no-install-recommends cmake dovecot-core" >"$APT_HISTORY"
check "an earlier version's file" "$earlier" yes
check "those two lines with another blank line" "$earlier"$'\n' no
check "another's file that forbids starts" "$(printf '#!/bin/sh\n# local policy\nexit 101\n')" no
check "another's file that allows them" "$(printf '#!/bin/sh\nexit 0\n')" no
check "another's file quoting the mark in a longer line" "$(printf '#!/bin/sh\necho "%s"\n' "$MARK")" no
remove_left_policy  # no file at all: nothing to do

# While a run installs, it holds the lock: a second run waits for it before it looks at the
# policy file, so the file of the live run stays until that run is over.
printf '#!/bin/sh\n%s\nexit 101\n' "$MARK" >"$POLICY"
# shellcheck disable=SC2016  # expanded by the inner shell
flock "$LOCK" sh -c 'touch "$1/holding"; while [ ! -e "$1/release" ]; do sleep 0.05; done' sh "$dir" &
holder=$!
while [ ! -e "$dir/holding" ]; do
  kill -0 "$holder" 2>/dev/null || fail "could not take the lock"
  sleep 0.05
done
: >"$dir/second.err"
(take_run_lock && remove_left_policy) 2>"$dir/second.err" &
second=$!
while ! grep -q "waiting for another run of scripts/setup to end" "$dir/second.err"; do
  kill -0 "$second" 2>/dev/null || fail "the second run did not wait: $(cat "$dir/second.err")"
  sleep 0.05
done
[ -e "$POLICY" ] || fail "the live run's file was removed"
touch "$dir/release"
wait "$holder"
holder=
wait "$second" || fail "the second run failed"
[ ! -e "$POLICY" ] || fail "left in place after the run that wrote it was gone"

# apt-get waits while another package manager holds the lock (a stand-in apt-get that is
# refused twice, as apt refuses while the automatic updates run), and gives up after the bound
# with apt's own words.
calls=$dir/apt-calls
apt-get() {
  echo "$*" >>"$calls"
  if [ "$(wc -l <"$calls")" -le "${REFUSALS:-2}" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1234 (unattended-upgr)" >&2
    return 100
  fi
}
APT_LOCK_PAUSE=0.01
: >"$calls"
apt_get_waiting install -y demo 2>"$dir/apt.err" || fail "did not wait for the lock: $(cat "$dir/apt.err")"
[ "$(wc -l <"$calls")" = 3 ] || fail "expected 3 tries, saw $(wc -l <"$calls")"
grep -q "waiting up to" "$dir/apt.err" || fail "no word about the wait: $(cat "$dir/apt.err")"
grep -q -- "-o DPkg::Lock::Timeout=" "$calls" || fail "apt's own wait was not asked for"
: >"$calls"
rc=0
REFUSALS=1000 APT_LOCK_WAIT=1 apt_get_waiting update 2>"$dir/apt.err" || rc=$?
[ "$rc" = 100 ] || fail "a lock held past the bound gave status $rc"
grep -q "Could not get lock" "$dir/apt.err" || fail "apt's message was not passed on"
echo ok
