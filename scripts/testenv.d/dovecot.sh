# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: Dovecot, IMAP with implicit TLS on IMAPS_PORT. Folders: alice has
# Junk, "Bulk Mail", "[Gmail]/Spam", INBOX.Junk and the read-only ReadOnly; bob has INBOX.-prefixed
# folders (INBOX.Junk, INBOX.Spam, "INBOX.Bulk Mail"); carol has Junk. IMAP only: the user ctrl
# with the password "esc<ESC>here", a control character in the password's quoted string (ESC:
# Dovecot's auth refuses TAB and \001 in passwords, which its internal protocol uses).

start_dovecot() {
  IMAPS_PORT=$(free_port)
  export IMAPS_PORT MAIL_ROOT=$T/mail DOVECOT_CONF=$T/dovecot/dovecot.conf
  mkdir -p "$T/dovecot" "$MAIL_ROOT"
  chown mail:mail "$MAIL_ROOT"  # Dovecot refuses to serve mail as root
  cat >"$DOVECOT_CONF" <<CONF
instance_name = corvantis-test-$IMAPS_PORT
base_dir = $T/dovecot/run
state_dir = $T/dovecot/state
protocols = imap
listen = 127.0.0.1
log_path = $T/dovecot/dovecot.log
ssl = required
ssl_cert = <$T/tls/server-chain.pem
ssl_key = <$T/tls/server.key
ssl_min_protocol = TLSv1.2
auth_mechanisms = plain login
auth_failure_delay = 0
# Loopback is trusted, so failed logins of one test do not slow the next test's logins
# (Dovecot otherwise delays an address with recent failures).
login_trusted_networks = 127.0.0.0/8 ::1
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u $T/dovecot/users
}
userdb {
  driver = passwd-file
  args = username_format=%u $T/dovecot/users
  default_fields = uid=mail gid=mail home=$MAIL_ROOT/%u
}
first_valid_uid = 8
first_valid_gid = 8
# Separator "/" with LAYOUT=fs allows "INBOX.Junk" (a literal dot) beside "[Gmail]/Spam".
mail_location = maildir:~/Maildir:LAYOUT=fs
namespace inbox {
  inbox = yes
  separator = /
  prefix =
}
# ACLs give the folder "ReadOnly" a read-only SELECT.
mail_plugins = \$mail_plugins acl
plugin {
  acl = vfile
}
service imap-login {
  inet_listener imap {
    port = 0
  }
  inet_listener imaps {
    port = $IMAPS_PORT
    ssl = yes
  }
}
CONF
  local line
  {
    for line in "${USERS[@]}"; do
      case ${line%%:*} in
        bob) echo "bob:{PLAIN}${line#*:}::::::userdb_mail=maildir:~/Maildir userdb_namespace/inbox/separator=. userdb_namespace/inbox/prefix=INBOX." ;;
        *) echo "${line%%:*}:{PLAIN}${line#*:}::::::" ;;
      esac
    done
    printf 'ctrl:{PLAIN}esc\033here::::::\n'
  } >"$T/dovecot/users"
  chmod 644 "$T/dovecot/users"
  dovecot -F -c "$DOVECOT_CONF" >"$T/dovecot/stdout.log" 2>&1 &
  started $! dovecot
  wait_for dovecot "$!" port_open "$IMAPS_PORT"
  # doveadm asks the running server about users, so folders are made after the start.
  doveadm -c "$DOVECOT_CONF" mailbox create -s -u alice Junk "Bulk Mail" "[Gmail]/Spam" INBOX.Junk ReadOnly
  doveadm -c "$DOVECOT_CONF" mailbox create -s -u bob INBOX.Junk INBOX.Spam "INBOX.Bulk Mail"
  doveadm -c "$DOVECOT_CONF" mailbox create -s -u carol Junk
  echo "owner lr" >"$MAIL_ROOT/alice/Maildir/ReadOnly/dovecot-acl"
  chown -R mail:mail "$MAIL_ROOT"
}
