# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: the capturing SMTP server of tests/servers/smtp_server.py,
# STARTTLS on SMTP_PORT and implicit TLS on SMTPS_PORT, AUTH PLAIN, LOGIN and CRAM-MD5; every
# message it accepts lands in SMTP_OUTDIR.

start_smtp() {
  export SMTP_OUTDIR=$T/smtp/out
  mkdir -p "$SMTP_OUTDIR"
  $PY "$ROOT/tests/servers/smtp_server.py" --cert "$T/tls/server-chain.pem" --key "$T/tls/server.key" \
    --users "$TEST_USERS" --outdir "$SMTP_OUTDIR" >"$T/smtp/stdout.log" 2>"$T/smtp/stderr.log" &
  started $! smtp
  wait_for smtp "$!" grep -q READY "$T/smtp/stdout.log"
  read -r _ SMTP_PORT SMTPS_PORT <"$T/smtp/stdout.log"
  export SMTP_PORT SMTPS_PORT
}
