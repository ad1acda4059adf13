#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# mail-fetch against the Dovecot of scripts/testenv: carol's seeded message, and a wrong
# password; before that, without servers, --help and the command line the tools share.
set -euo pipefail
tool=$1
. "$(dirname "${BASH_SOURCE[0]}")/tool_command_line.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The account files hold passwords: the tools take only files that their owner alone can read.
umask 077
echo '{"email": "a@x", "password": "p", "imap_server": "localhost"}' >"$dir/readable.json"
check_command_line "$tool" mail-fetch "$dir" \
  '--account {}' \
  "--account $dir/readable.json --ca {}"
# A count that is not a whole number of 0 or more is refused, not read as 0.
for num in abc -5 1.5; do
  status=0
  "$tool" --account "$dir/readable.json" --num "$num" >/dev/null 2>"$dir/stderr" || status=$?
  [ "$status" = 2 ] && [ "$(head -n 1 "$dir/stderr")" = "mail-fetch: --num takes a whole number, 0 or more" ] ||
    { echo "--num $num: exit $status: $(cat "$dir/stderr")"; exit 1; }
done
check_account_guards "$tool" mail-fetch "$dir" imap_server imap_port
[ -n "${TESTENV_DIR:-}" ] || { echo "run under scripts/testenv"; exit 77; }
# A mailbox of this test's own: the last user of the pool.
user=t80
mkdir -p "$MAIL_ROOT/$user/Maildir/"{cur,new,tmp}
printf 'Subject: hello\r\nMessage-ID: <m1@x>\r\n\r\nthe body\r\n' >"$MAIL_ROOT/$user/Maildir/new/1000000001.M1.seed"
chown -R mail:mail "$MAIL_ROOT/$user"
printf '{"email": "%s", "password": "pass \\"%s\\"", "imap_server": "localhost", "imap_port": "%s"}' \
  "$user" "$user" "$IMAPS_PORT" >"$dir/account.json"
out=$("$tool" --account "$dir/account.json" --ca "$TEST_CA_FILE" --num 5)
expected='{"body":"the body","date":"","folder":"INBOX","from":"(Unknown)","is_unread":true,"message_id":"<m1@x>","subject":"hello"}'
[ "$out" = "$expected" ] || { echo "got: $out"; exit 1; }

printf '{"email": "%s", "password": "wrong", "imap_server": "localhost", "imap_port": "%s"}' "$user" "$IMAPS_PORT" >"$dir/wrong.json"
if err=$("$tool" --account "$dir/wrong.json" --ca "$TEST_CA_FILE" 2>&1 >/dev/null); then
  echo "a wrong password must fail"; exit 1
fi
case "$err" in *AUTHENTICATIONFAILED*) ;; *) echo "stderr: $err"; exit 1 ;; esac
echo ok
