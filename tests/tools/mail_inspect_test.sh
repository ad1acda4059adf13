#!/usr/bin/env bash
# mail-inspect from the command line: one message, a failing one, and a batch.
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'Subject: =?utf-8?q?caf=C3=A9?=\r\nFrom: a@x\r\n\r\nbody\r\n' >"$dir/good.eml"
printf 'Subject: =?x-unknown?q?a?=\r\n\r\nbody\r\n' >"$dir/bad.eml"

out=$("$tool" --address me@x --number 7 "$dir/good.eml")
expected='{"body":"body","date":"","from":"a@x","message_id":"me@x-7","subject":"café"}'
[ "$out" = "$expected" ] || { echo "one message: got $out"; exit 1; }

if err=$("$tool" --address me@x --number 7 "$dir/bad.eml" 2>&1 >/dev/null); then
  echo "an undecodable header must exit 1"; exit 1
fi
[ "$err" = "unknown encoding: x-unknown" ] || { echo "stderr: $err"; exit 1; }

out=$("$tool" --address me@x --number 3 --batch "$dir/good.eml" "$dir/bad.eml")
[ "$(printf '%s\n' "$out" | sed -n 2p)" = '{"error":"unknown encoding: x-unknown"}' ] || { echo "batch: $out"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" = 2 ] || { echo "batch lines: $out"; exit 1; }
echo ok
