# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: the room Cyrus and Courier run in. Their packages conflict with
# Dovecot's (each is an imap-server), so scripts/setup only fetches them into DEB_CACHE; here
# they are unpacked and laid over /usr and /etc (overlayfs) in a private mount namespace that
# nothing outside sees. /etc and /run get writable layers in $T, and /dev a "log" that leads to
# a small syslog sink ($T/log/syslog.log): Cyrus logs through syslog only.

DEB_CACHE=${CORVANTIS_DEB_CACHE:-/var/cache/corvantis-setup/debs}
NS_PACKAGES="cyrus-common cyrus-imapd courier-base courier-imap courier-authlib courier-authdaemon
  courier-authlib-userdb sasl2-bin"
NS_PID=""

# Processes in the namespace: all ours, also those that left their parent.
ns_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$p/ns/mnt" -ef "/proc/$NS_PID/ns/mnt" ] && [ "${p#/proc/}" != "$NS_PID" ] && echo "${p#/proc/}"
  done
  return 0
}
# While the holder lives, its namespace cannot be another's: stragglers go first, then it.
stop_namespace() {
  local pid
  [ -n "$NS_PID" ] && kill -0 "$NS_PID" 2>/dev/null || return 0
  for pid in $(ns_pids); do kill -TERM "$pid" 2>/dev/null || true; done
  for _ in $(seq 40); do [ -z "$(ns_pids)" ] && break; sleep 0.05; done
  for pid in $(ns_pids); do kill -KILL "$pid" 2>/dev/null || true; done
  kill -TERM "$NS_PID" 2>/dev/null || true
  stop_pid "$NS_PID" namespace
}

start_namespace() {
  local p deb
  mkdir -p "$T/root" "$T/log" "$T/ns"/{etc,etc.work,run,run.work,dev}
  for p in $NS_PACKAGES; do
    deb=$(compgen -G "$DEB_CACHE/${p}_*.deb" | sort -V | tail -n 1) ||
      die "no $p package in $DEB_CACHE: run scripts/setup"
    dpkg-deb -x "$deb" "$T/root"
  done

  $PY -c '
import os, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM); s.bind(sys.argv[1]); os.chmod(sys.argv[1], 0o666)
out = open(sys.argv[2], "ab", 0); print("READY", flush=True)
while True: out.write(s.recv(65536).rstrip(b"\0\n") + b"\n")
' "$T/log/devlog" "$T/log/syslog.log" >"$T/log/syslog.out" 2>&1 &
  started $! syslog
  wait_for syslog "$!" grep -q READY "$T/log/syslog.out"

  ln -s "$T/log/devlog" "$T/ns/dev/log"
  # The holder only keeps the namespace alive; the servers enter it with nsenter, which execs
  # them, so they stay our children and $! is theirs.
  unshare -m --propagation private -- /bin/sh -c '
    set -e; T=$1
    mount -t overlay testenv-usr -o "lowerdir=$T/root/usr:/usr" /usr
    mount -t overlay testenv-etc -o "lowerdir=$T/root/etc:/etc,upperdir=$T/ns/etc,workdir=$T/ns/etc.work" /etc
    mount -t overlay testenv-run -o "lowerdir=/run,upperdir=$T/ns/run,workdir=$T/ns/run.work" /run
    mount -t overlay testenv-dev -o "lowerdir=$T/ns/dev:/dev" /dev
    : >"$T/ns/ready"
    exec sleep infinity' testenv-ns "$T" &
  NS_PID=$!
  AT_STOP+=(stop_namespace)
  wait_for namespace "$NS_PID" test -e "$T/ns/ready"
  IN_NS=(nsenter -t "$NS_PID" -m --)
}
