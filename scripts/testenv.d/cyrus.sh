# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv after namespace.sh: Cyrus IMAP, implicit TLS on CYRUS_IMAPS_PORT,
# LMTP on a unix socket (CYRUS_LMTP, which Postfix delivers to). Debian's shipped imapd.conf
# settings with the paths in $T/cyrus: no alternate namespace and "." as separator, so every
# folder is INBOX.<name> and the spam folder is INBOX.Junk (a top-level Junk is refused). A
# user's INBOX is made at the first login or delivery. Passwords in a sasldb (kept in clear:
# CRAM-MD5 needs that), realm cyrus.test, which Postfix shares.

start_cyrus() {
  local C=$T/cyrus line
  CYRUS_IMAPS_PORT=$(free_port)
  export CYRUS_IMAPS_PORT CYRUS_SPAM_FOLDER=INBOX.Junk CYRUS_LMTP=$C/run/lmtp
  # The directories of Debian's makedirs: without them Cyrus logs DBERROR and locks nothing.
  mkdir -p "$C"/lib/{db,proc,socket,log,msg,user,quota,lock} "$C"/{spool,sieve,run/proc,run/lock}
  cat >"$T/ns/etc/imapd.conf" <<CONF
configdirectory: $C/lib
proc_path: $C/run/proc
mboxname_lockpath: $C/run/lock
defaultpartition: default
partition-default: $C/spool
altnamespace: no
unixhierarchysep: no
lmtp_downcase_rcpt: yes
allowanonymouslogin: no
autocreate_quota: 0
autocreate_post: yes
umask: 077
sieveusehomedir: false
sievedir: $C/sieve
hashimapspool: true
allowplaintext: yes
sasl_pwcheck_method: auxprop
sasl_auto_transition: no
tls_client_ca_dir: /etc/ssl/certs
tls_session_timeout: 1440
lmtpsocket: $C/run/lmtp
idlesocket: $C/run/idle
notifysocket: $C/run/notify
syslog_prefix: cyrus
servername: cyrus.test
cyrus_user: mail
cyrus_group: mail
sasl_auxprop_plugin: sasldb
sasl_sasldb_path: $C/sasldb2
sasl_mech_list: PLAIN LOGIN
tls_server_cert: $T/tls/server-chain.pem
tls_server_key: $C/server.key
# IDLE looks for new mail this often (seconds; 60 by default), without idled
imapidlepoll: 1
CONF
  cat >"$T/ns/etc/cyrus.conf" <<CONF
START {
  recover   cmd="ctl_cyrusdb -r"
}
SERVICES {
  imaps     cmd="imapd -s -U 30" listen="127.0.0.1:$CYRUS_IMAPS_PORT" prefork=0 maxchild=100
  lmtpunix  cmd="lmtpd" listen="$C/run/lmtp" prefork=0 maxchild=20
}
EVENTS {
  checkpoint cmd="ctl_cyrusdb -c" period=30
}
CONF
  install -m 600 -o mail -g mail "$T/tls/server.key" "$C/server.key"  # imapd runs as mail
  # Cyrus looks a user up as user@servername.
  for line in "${USERS[@]}"; do
    printf '%s' "${line#*:}" | "$T/root/usr/sbin/saslpasswd2" -f "$C/sasldb2" -u cyrus.test -p -c "${line%%:*}"
  done
  chown -R mail:mail "$C"
  # The master stops with kill(0, SIGTERM), its whole process group, as the mail user: in our
  # group that would also hit a parallel environment's Cyrus or Dovecot's mail processes.
  # setsid gives it a group of its own.
  setsid "${IN_NS[@]}" /usr/lib/cyrus/bin/master -p "$C/run/master.pid" >"$T/log/cyrus-master.log" 2>&1 &
  started $! cyrus
  wait_for cyrus "$!" port_open "$CYRUS_IMAPS_PORT"
  wait_for cyrus-lmtp "$!" test -S "$C/run/lmtp"
}
