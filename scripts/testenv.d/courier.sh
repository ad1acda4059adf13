# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv after namespace.sh: Courier IMAP, implicit TLS on
# COURIER_IMAPS_PORT. Users from a userdb (SHA-512 crypt passwords), served as the mail user
# from Maildirs under COURIER_MAIL_ROOT/USER/Maildir. Every folder is INBOX.<name> (no
# top-level folder at all), so the spam folder is INBOX.Junk. Started the way Debian's
# /usr/lib/courier/imapd-ssl starts it, with our address, port, certificate and limits.

start_courier() {
  local K=$T/courier line u
  COURIER_IMAPS_PORT=$(free_port)
  export COURIER_IMAPS_PORT COURIER_SPAM_FOLDER=INBOX.Junk COURIER_MAIL_ROOT=$K/mail
  mkdir -p "$K" "$T/ns/etc/courier" "$T/ns/run/courier/authdaemon"
  cat >"$T/ns/etc/courier/authdaemonrc" <<'CONF'
authmodulelist="authuserdb"
authmodulelistorig="authuserdb"
daemons=2
authdaemonvar=/run/courier/authdaemon
DEBUG_LOGIN=0
DEFAULTOPTIONS=""
LOGGEROPTS=""
CONF
  # openssl hashes one password a line
  local hashes=()
  mapfile -t hashes < <(for line in "${USERS[@]}"; do printf '%s\n' "${line#*:}"; done |
    openssl passwd -6 -stdin)
  local i
  for i in "${!USERS[@]}"; do
    u=${USERS[$i]%%:*}
    mkdir -p "$K/mail/$u/Maildir"/{cur,new,tmp}
    printf '%s\tuid=8|gid=8|home=%s|mail=%s|systempw=%s\n' "$u" "$K/mail/$u" "$K/mail/$u/Maildir" "${hashes[$i]}"
  done >"$T/ns/etc/courier/userdb"
  chmod 600 "$T/ns/etc/courier/userdb"
  chown -R mail:mail "$K/mail"
  chmod 700 "$K/mail"/*/Maildir
  "${IN_NS[@]}" makeuserdb
  "${IN_NS[@]}" /bin/sh -c 'set -a; . /etc/courier/authdaemonrc; exec /usr/lib/courier/courier-authlib/authdaemond' \
    >"$T/log/courier-authdaemond.log" 2>&1 &
  started $! courier-authdaemond
  wait_for courier-authdaemond "$!" test -S "$T/ns/run/courier/authdaemon/socket"
  # Without -user=courier (there is no such user here): imaplogin runs as root and becomes the
  # mail user at login. IMAP_IDLE_TIMEOUT: IDLE looks for new mail this often (60 s by default).
  # Every test connects from 127.0.0.1: Debian allows 20 connections an address, 40 in all.
  "${IN_NS[@]}" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin /bin/sh -c '
    set -a; prefix=/usr; exec_prefix=/usr; sbindir=/usr/sbin; bindir=/usr/bin
    . /etc/courier/imapd; . /etc/courier/imapd-ssl
    SSLADDRESS=127.0.0.1 SSLPORT=$1 TLS_CERTFILE=$2/tls/key+chain.pem TLS_DHPARAMS=$2/tls/dh.pem
    TLS_CACHEFILE=$2/courier/tlscache IMAP_TLS=1 IMAP_IDLE_TIMEOUT=1
    MAXDAEMONS=200 MAXPERIP=200
    umask $IMAP_UMASK; ulimit -v $IMAP_ULIMITD
    exec /usr/sbin/couriertcpd -address=$SSLADDRESS -maxprocs=$MAXDAEMONS -maxperip=$MAXPERIP $TCPDOPTS \
      -stderr=$2/log/courier-imapd.log $SSLPORT $COURIERTLS -server -tcpd \
      /usr/lib/courier/courier/imaplogin /usr/bin/imapd $MAILDIRPATH' courier "$COURIER_IMAPS_PORT" "$T" \
    >"$T/log/courier-tcpd.log" 2>&1 &
  started $! courier-imapd
  wait_for courier-imapd "$!" port_open "$COURIER_IMAPS_PORT"
}
