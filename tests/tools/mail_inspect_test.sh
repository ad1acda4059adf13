#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# mail-inspect from the command line: one message, one with an undecodable header word, a file
# that cannot be read, and a batch of them; --help and the command line the tools share.
set -euo pipefail
tool=$1
. "$(dirname "${BASH_SOURCE[0]}")/tool_command_line.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
check_command_line "$tool" mail-inspect "$dir" '--address me@x --number 7 {}'
printf 'Subject: =?utf-8?q?caf=C3=A9?=\r\nFrom: a@x\r\n\r\nbody\r\n' >"$dir/good.eml"
printf 'Subject: Re: =?x-unknown?q?a?=\r\n\r\nbody\r\n' >"$dir/odd.eml"

out=$("$tool" --address me@x --number 7 "$dir/good.eml")
expected='{"body":"body","date":"","from":"a@x","message_id":"me@x-7","subject":"café"}'
[ "$out" = "$expected" ] || { echo "one message: got $out"; exit 1; }

out=$("$tool" --address me@x --number 8 "$dir/odd.eml")
odd='{"body":"body","date":"","from":"(Unknown)","message_id":"me@x-8","subject":"Re:  =?x-unknown?q?a?="}'
[ "$out" = "$odd" ] || { echo "an undecodable word stays as written: got $out"; exit 1; }

if err=$("$tool" --address me@x --number 7 "$dir/missing.eml" 2>&1 >/dev/null); then
  echo "a file that cannot be read must exit 1"; exit 1
fi
[ "$err" = "cannot read $dir/missing.eml: No such file or directory" ] || { echo "stderr: $err"; exit 1; }

out=$("$tool" --address me@x --number 8 --batch "$dir/good.eml" "$dir/missing.eml" "$dir/odd.eml" 2>/dev/null)
[ "$(printf '%s\n' "$out" | sed -n 2p)" = "{\"error\":\"cannot read $dir/missing.eml: No such file or directory\"}" ] || { echo "batch: $out"; exit 1; }
[ "$(printf '%s\n' "$out" | sed -n 3p)" = "$odd" ] || { echo "batch: $out"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" = 3 ] || { echo "batch lines: $out"; exit 1; }
echo ok
