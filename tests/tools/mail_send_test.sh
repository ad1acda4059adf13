#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# mail-send against the capturing SMTP server of scripts/testenv: a reply over STARTTLS and
# one over implicit TLS, read back with Python's standard MIME parser; a wrong password;
# before that, without servers, --help and the command line the tools share.
set -euo pipefail
tool=$1
. "$(dirname "${BASH_SOURCE[0]}")/tool_command_line.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The account files hold passwords: the tools take only files that their owner alone can read.
umask 077
echo '{"email": "a@x", "password": "p", "smtp_server": "localhost"}' >"$dir/readable.json"
printf 'Subject: hi\r\n\r\nbody\r\n' >"$dir/readable.eml"
check_command_line "$tool" mail-send "$dir" \
  "--account {} --original $dir/readable.eml --to b@x --text hi" \
  "--account $dir/readable.json --original {} --to b@x --text hi" \
  "--account $dir/readable.json --ca {} --original $dir/readable.eml --to b@x --text hi"
check_account_guards "$tool" mail-send "$dir" smtp_server smtp_port --original "$dir/readable.eml" --to b@x --text hi
[ -n "${TESTENV_DIR:-}" ] || { echo "run under scripts/testenv"; exit 77; }

printf 'From: Bob <bob@example.test>\r\nSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r\nMessage-ID: <orig-1@example.test>\r\n\r\nhello\r\n' >"$dir/original.eml"
account() {  # port password
  printf '{"email": "alice", "password": "%s", "smtp_server": "localhost", "smtp_port": "%s"}' "$2" "$1"
}

# The capture directory is shared with other tests: find this test's message by its marker.
send_and_check() {  # port marker extra-args...
  local port=$1 marker=$2
  shift 2
  account "$port" alice-secret >"$dir/account.json"
  out=$("$tool" --account "$dir/account.json" --ca "$TEST_CA_FILE" --original "$dir/original.eml" \
    --to 'Bob <bob@example.test>' --bcc ' carol@example.test ' --text "Thanks $marker
.a line with a leading dot
Grüße" "$@")
  [ "$out" = sent ] || { echo "stdout: $out"; exit 1; }
  /usr/bin/python3 - "$SMTP_OUTDIR" "$marker" "$port" <<'PY'
import base64, email, email.policy, email.utils, glob, json, re, sys
outdir, marker, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
for meta_path in sorted(glob.glob(outdir + "/*.json")):
    meta = json.load(open(meta_path))
    raw = open(meta["eml"], "rb").read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    body = msg.get_body(("plain",))
    text = body.get_content()
    if marker not in text:
        continue
    assert meta["port"] == port and meta["tls"] and meta["auth_user"] == "alice", meta
    assert meta["mail_from"] == "alice", meta
    assert meta["rcpt_tos"] == ["bob@example.test", "carol@example.test"], meta
    assert str(msg["Subject"]) == "Re: Grüße", msg["Subject"]
    assert msg["In-Reply-To"] == "<orig-1@example.test>" and msg["References"] == "<orig-1@example.test>"
    assert msg["To"] == "Bob <bob@example.test>" and msg["From"] == "alice"
    assert "Bcc" not in msg and b"carol" not in raw, raw
    assert msg.get_content_type() == "multipart/mixed"
    assert body["Content-Transfer-Encoding"] == "base64" and body.get_content_charset() == "utf-8"
    # Canonical line ends under base64 too.
    assert text == "Thanks %s\r\n.a line with a leading dot\r\nGrüße" % marker, repr(text)
    assert list(msg.keys()) == ["Content-Type", "MIME-Version", "From", "To", "Subject", "In-Reply-To", "References", "Date", "Message-ID"], msg.keys()
    assert email.utils.parsedate_to_datetime(msg["Date"]).utcoffset() is not None, msg["Date"]
    assert re.fullmatch(r"<[0-9]+\.[0-9a-f]{16}@localhost>", msg["Message-ID"]), msg["Message-ID"]
    sys.exit(0)
sys.exit("no captured message holds " + marker)
PY
}

send_and_check "$SMTP_PORT" "starttls-$$"
send_and_check "$SMTPS_PORT" "implicit-$$" --implicit-tls-port "$SMTPS_PORT"

# A long subject of characters beyond ASCII and a text line of 1,500 characters: folded into
# encoded words and sent quoted-printable, both read back whole by an independent parser.
marker="long-$$"
/usr/bin/python3 - "$dir/long.eml" <<'PY'
import base64, sys
subject = ("Grüße aus Köln, 世界 😀 " * 40).strip()
open(sys.argv[1], "wb").write(b"From: bob@example.test\r\nSubject: =?utf-8?b?" +
    base64.b64encode(subject.encode()) + b"?=\r\nMessage-ID: <orig-2@example.test>\r\n\r\nhi\r\n")
PY
long_line=$(printf 'x = %d; ' $(seq 1 200))
account "$SMTP_PORT" alice-secret >"$dir/account.json"
out=$("$tool" --account "$dir/account.json" --ca "$TEST_CA_FILE" --original "$dir/long.eml" \
  --to bob@example.test --text "Thanks $marker
$long_line")
[ "$out" = sent ] || { echo "stdout: $out"; exit 1; }
/usr/bin/python3 - "$SMTP_OUTDIR" "$marker" "$long_line" <<'PY'
import email, email.policy, glob, json, sys
outdir, marker, long_line = sys.argv[1:4]
for meta_path in sorted(glob.glob(outdir + "/*.json")):
    raw = open(json.load(open(meta_path))["eml"], "rb").read()
    if marker.encode() not in raw:
        continue
    assert max(len(line) for line in raw.split(b"\r\n")) <= 78, raw
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    subject = ("Grüße aus Köln, 世界 😀 " * 40).strip()
    assert str(msg["Subject"]) == "Re: " + subject, msg["Subject"]
    body = msg.get_body(("plain",))
    assert body["Content-Transfer-Encoding"] == "quoted-printable", body["Content-Transfer-Encoding"]
    text = body.get_content().replace("\r\n", "\n")
    assert text == "Thanks %s\n%s" % (marker, long_line.strip()), repr(text)
    sys.exit(0)
sys.exit("no captured message holds " + marker)
PY

# Refused recipients fail the command and are named, though the others got the reply.
account "$SMTP_PORT" alice-secret >"$dir/account.json"
if err=$("$tool" --account "$dir/account.json" --ca "$TEST_CA_FILE" --original "$dir/original.eml" \
  --to bob@example.test --bcc 'unknown1@example.test, carol@example.test, unknown2@example.test' \
  --text "partly-$$" 2>&1 >/dev/null); then
  echo "refused recipients must fail the command"; exit 1
fi
expected="The reply was sent to 2 of 4 recipient(s).

Refused by the server:
unknown1@example.test: 550 5.1.1 <unknown1@example.test>: Recipient address rejected: User unknown
unknown2@example.test: 550 5.1.1 <unknown2@example.test>: Recipient address rejected: User unknown"
[ "$err" = "$expected" ] || { echo "stderr: $err"; exit 1; }

account "$SMTP_PORT" wrong >"$dir/wrong.json"
if err=$("$tool" --account "$dir/wrong.json" --ca "$TEST_CA_FILE" --original "$dir/original.eml" \
  --to bob@example.test --text hi 2>&1 >/dev/null); then
  echo "a wrong password must fail"; exit 1
fi
case "$err" in 535*) ;; *) echo "stderr: $err"; exit 1 ;; esac
case "$err" in *wrong*) echo "the password is in the error: $err"; exit 1 ;; esac
echo ok
