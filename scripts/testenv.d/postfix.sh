# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv after cyrus.sh and courier.sh: a private Postfix instance (its own
# configuration, queue and log; no port 25, no chroot) with two submission listeners:
# POSTFIX_SUBMISSION_PORT (STARTTLS, then AUTH) and POSTFIX_SMTPS_PORT (implicit TLS); AUTH
# PLAIN, LOGIN and CRAM-MD5 against Cyrus's sasldb. Postfix's own defaults otherwise, among
# them smtpd_recipient_limit = 1000 (a 1001st RCPT of a transaction gets 452). It delivers:
#   USER@cyrus.test    into USER's INBOX on Cyrus (LMTP)
#   USER@courier.test  into USER's Maildir on Courier
#   NAME@example.test  into the one Maildir POSTFIX_MAILDIR, a file a recipient in new/,
#                      "Delivered-To: NAME@example.test" on top
# and refuses every other recipient at RCPT (550 5.1.1 for an unknown user at cyrus.test or
# courier.test, 550 5.7.1 for another domain): nothing leaves the machine. POSTFIX_LOG has a
# line a recipient, "status=sent" or the reason it was not.

start_postfix() {
  local P=$T/postfix line u
  POSTFIX_SUBMISSION_PORT=$(free_port)
  POSTFIX_SMTPS_PORT=$(free_port)
  export POSTFIX_SUBMISSION_PORT POSTFIX_SMTPS_PORT POSTFIX_MAILDIR=$P/maildir POSTFIX_LOG=$P/postfix.log
  mkdir -p "$P/etc/sasl" "$POSTFIX_MAILDIR"/{cur,new,tmp}
  chown -R mail:mail "$POSTFIX_MAILDIR"
  cat >"$P/etc/main.cf" <<CONF
compatibility_level = 3.6
queue_directory = $P/queue
data_directory = $P/data
mail_owner = postfix
setgid_group = postdrop
myhostname = postfix.corvantis.test
mydomain = corvantis.test
myorigin = \$myhostname
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.1/32
alias_maps =
alias_database =
local_recipient_maps =
relayhost =
default_transport = error:5.7.1 this test instance delivers only to cyrus.test, courier.test and example.test
virtual_mailbox_domains = cyrus.test, courier.test, example.test
virtual_mailbox_maps = hash:$P/etc/mailboxes
virtual_mailbox_base = $T
virtual_uid_maps = static:8
virtual_gid_maps = static:8
virtual_minimum_uid = 8
transport_maps = inline:{ cyrus.test=lmtp:unix:$CYRUS_LMTP }
smtpd_banner = \$myhostname ESMTP Postfix (corvantis test)
smtpd_tls_chain_files = $T/tls/server.key, $T/tls/server-chain.pem
smtpd_tls_security_level = may
smtpd_tls_received_header = yes
smtpd_sasl_type = cyrus
smtpd_sasl_path = smtpd
smtpd_sasl_local_domain = cyrus.test
cyrus_sasl_config_path = $P/etc/sasl
maillog_file = $POSTFIX_LOG
maillog_file_prefixes = $T
CONF
  # Known users only at the IMAP servers' domains; any name at example.test. One line a user:
  # virtual(8) takes no regular-expression substitution in a path.
  for line in "${USERS[@]}"; do
    u=${line%%:*}
    printf '%s@cyrus.test unused: delivered by LMTP\n%s@courier.test courier/mail/%s/Maildir/\n' "$u" "$u" "$u"
  done >"$P/etc/mailboxes"
  echo "@example.test postfix/maildir/" >>"$P/etc/mailboxes"
  cat >"$P/etc/master.cf" <<CONF
127.0.0.1:$POSTFIX_SUBMISSION_PORT inet n - n - - smtpd
  -o syslog_name=postfix/submission
  -o smtpd_tls_security_level=encrypt
  -o smtpd_tls_auth_only=yes
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_client_restrictions=permit_sasl_authenticated,reject
  -o smtpd_relay_restrictions=permit_sasl_authenticated,reject
127.0.0.1:$POSTFIX_SMTPS_PORT inet n - n - - smtpd
  -o syslog_name=postfix/smtps
  -o smtpd_tls_wrappermode=yes
  -o smtpd_sasl_auth_enable=yes
  -o smtpd_client_restrictions=permit_sasl_authenticated,reject
  -o smtpd_relay_restrictions=permit_sasl_authenticated,reject
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
tlsmgr    unix  -       -       n       1000?   1       tlsmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000?   0       flush
proxymap  unix  -       -       n       -       -       proxymap
proxywrite unix -       -       n       -       1       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
local     unix  -       n       n       -       -       local
virtual   unix  -       n       n       -       -       virtual
lmtp      unix  -       -       n       -       -       lmtp
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
CONF
  cat >"$P/etc/sasl/smtpd.conf" <<CONF
pwcheck_method: auxprop
auxprop_plugin: sasldb
sasldb_path: $P/sasldb2
mech_list: PLAIN LOGIN CRAM-MD5
CONF
  # smtpd runs as postfix and reads the users Cyrus has (same realm: smtpd_sasl_local_domain).
  install -m 640 -g postfix "$T/cyrus/sasldb2" "$P/sasldb2"
  # The queue as /etc/postfix/postfix-files lays it out ("postfix check" would, in 2.4 s).
  install -d -m 755 "$P/queue/pid"
  install -d -o postfix -m 700 "$P/data" "$P/queue"/{active,bounce,corrupt,defer,deferred,flush,hold,incoming,private,saved,trace}
  install -d -o postfix -g postdrop -m 730 "$P/queue/maildrop"
  install -d -o postfix -g postdrop -m 710 "$P/queue/public"
  # Postfix and postmap nap, 300 ms at a time, until main.cf is 2 s old (to read no
  # half-written file).
  touch -d '1 minute ago' "$P/etc/main.cf" "$P/etc/master.cf"
  postmap -c "$P/etc" "hash:$P/etc/mailboxes"
  # master itself stays in the foreground as our child ("postfix start" would detach it).
  "$(postconf -c "$P/etc" -h daemon_directory)/master" -c "$P/etc" >"$P/master.log" 2>&1 &
  started $! postfix
  wait_for postfix "$!" port_open "$POSTFIX_SUBMISSION_PORT"
  wait_for postfix "$!" port_open "$POSTFIX_SMTPS_PORT"
}
