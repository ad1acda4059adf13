#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo's mailboxes decode cleanly, in every character set they use; the list of what the
# demo sent, said when its window closes, shows header fields decoded.
#   demo_mailboxes_test.sh MAIL_INSPECT MAILBOXES_PY
set -euo pipefail
inspect=$1
mailboxes=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

/usr/bin/python3 "$mailboxes" users "$tmp/users.txt"
[ "$(wc -l <"$tmp/users.txt")" -eq 3 ] || { echo "expected 3 demo users"; exit 1; }
/usr/bin/python3 "$mailboxes" fill "$tmp/mail" 993 587 "$tmp/accounts.json"
/usr/bin/python3 - "$tmp/accounts.json" <<'PY'
import json, sys
accounts = json.load(open(sys.argv[1]))
assert [a["enabled"] for a in accounts] == ["yes"] * 3, accounts
assert all(a["password"] and a["imap_port"] == "993" for a in accounts), accounts
PY

mapfile -t files < <(find "$tmp/mail" -type f | sort)
[ "${#files[@]}" -ge 15 ] || { echo "too few demo messages: ${#files[@]}"; exit 1; }
"$inspect" --address demo@test --number 1 --batch "${files[@]}" >"$tmp/out.jsonl"
if grep -q '"error"' "$tmp/out.jsonl"; then
  echo "a demo message does not decode:"; grep '"error"' "$tmp/out.jsonl"; exit 1
fi
for subject in "会議の議事録について" "Отчёт за ноябрь" "Grüße aus München - Angebot für 1.200 €" \
  "Καλημέρα: πρόσκληση για το συνέδριο" "Réunion budgétaire — ordre du jour" \
  "Café e pão de queijo amanhã?" "🎉 Congratulations on the launch!"; do
  /usr/bin/python3 -c '
import json, sys
subjects = {json.loads(line)["subject"] for line in open(sys.argv[1])}
sys.exit(0 if sys.argv[2] in subjects else 1)' "$tmp/out.jsonl" "$subject" ||
    { echo "missing or garbled subject: $subject"; exit 1; }
done

# The sent list (sent_replies.py, beside mailboxes.py) over captured messages, one a Subject:
# encoded words of UTF-8 (base64 and quoted-printable, one folded onto a second line) read as
# their text, a plain subject as it is (unfolded), a word of an unknown charset as written. To carries an
# encoded name, and the first message's envelope comes along.
replies=$(dirname "$mailboxes")/sent_replies.py
mkdir "$tmp/out"
echo '{"mail_from": "demo@test", "rcpt_tos": ["j@test", "bcc@test"]}' >"$tmp/out/0001.json"
expected="" n=0
while IFS='|' read -r subject shown; do
  n=$((n + 1))
  name=$(printf %04d "$n")
  printf 'From: demo@test\r\nTo: =?utf-8?b?SsO8cmdlbg==?= <j@test>\r\nSubject: %b\r\nMessage-ID: <%s@test>\r\n\r\nSubject: not a header\r\n' \
    "$subject" "$name" >"$tmp/out/$name.eml"
  expected+="Sent: $name.eml
  From: demo@test
  To: Jürgen <j@test>
  Subject: $shown
"
  [ "$n" != 1 ] || expected+="  envelope: $(cat "$tmp/out/0001.json")
"
done <<'CASES'
=?utf-8?b?UmU6IEdyw7zDn2UgYXVzIEvDtmxu?=|Re: Grüße aus Köln
Re: =?utf-8?q?caf=C3=A9?=\r\n =?utf-8?b?IOS8muitsA==?=|Re: café 会議
Plain subject, no encoded word|Plain subject, no encoded word
A plain subject\r\n folded onto a second line|A plain subject folded onto a second line
Re: =?x-unknown?q?a?=|Re: =?x-unknown?q?a?=
CASES
/usr/bin/python3 "$replies" "$tmp/out" >"$tmp/sent.txt"
[ "$(cat "$tmp/sent.txt")" = "${expected%$'\n'}" ] ||
  { echo "sent list:"; diff <(printf '%s' "$expected") "$tmp/sent.txt"; exit 1; }
echo "demo mailboxes: ${#files[@]} messages decode; the sent list decodes $n subjects"
