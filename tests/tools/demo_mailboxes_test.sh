#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demo's mailboxes decode cleanly, in every character set they use.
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
echo "demo mailboxes: ${#files[@]} messages decode"
