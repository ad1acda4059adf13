# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: starting, waiting for and stopping the servers, by PID.

say() { echo "[testenv] $*" >&2; }
# Stops the start with the last lines of the servers' logs (the directory goes at exit).
die() {
  local f
  say "$*"
  for f in "$T"/*/*.log "$T"/log/*; do
    [ -f "$f" ] && [ -s "$f" ] && { echo "--- $f"; tail -n 15 "$f"; }
  done >&2
  exit 1
}

PIDS=()
NAMES=()
AT_STOP=()  # commands run after the servers have stopped, before the directory goes
T=""
started() { PIDS+=("$1"); NAMES+=("$2"); }

# Waits up to 5 s for a process that was sent SIGTERM, then kills it; always reaps it, so no
# zombie server master is left behind.
stop_pid() {
  local pid=$1 name=$2
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" = Z ] && break
    sleep 0.05
  done
  if kill -0 "$pid" 2>/dev/null && [ "$(ps -o stat= -p "$pid" 2>/dev/null | cut -c1)" != Z ]; then
    say "$name did not stop; killing it"
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}

stop_all() {
  local rc=$? i
  trap - EXIT INT TERM
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do kill -TERM "${PIDS[$i]}" 2>/dev/null || true; done
  for ((i = ${#PIDS[@]} - 1; i >= 0; i--)); do
    stop_pid "${PIDS[$i]}" "${NAMES[$i]}"
    [ "${TESTENV_TIMES:-0}" = 1 ] && say "${NAMES[$i]} stopped"
  done
  for i in "${AT_STOP[@]}"; do
    $i
    [ "${TESTENV_TIMES:-0}" = 1 ] && say "$i done"
  done
  if [ -n "$T" ] && [ -d "$T" ]; then
    if [ "${TESTENV_KEEP:-0}" = 1 ]; then say "kept $T"; else rm -rf "$T"; fi
  fi
  exit "$rc"
}

wait_for() {  # wait_for NAME PID TEST...: up to 20 s until TEST succeeds, while PID lives
  local name=$1 pid=$2
  shift 2
  for _ in $(seq 1000); do
    "$@" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || die "$name exited early"
    sleep 0.02
  done
  die "$name did not come up"
}
port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1"); }
free_port() {
  $PY -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
