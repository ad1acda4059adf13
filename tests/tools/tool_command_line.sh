# SPDX-License-Identifier: GPL-3.0-or-later
# The command line that mail-inspect, mail-fetch and mail-send share, checked the same way for
# each; sourced by their tests:
#   check_command_line TOOL NAME DIR CASE...
# --help and -h print the usage on stdout and exit 0; an unknown option (-x too) prints what is wrong
# and the usage lines on stderr and exits 2. Each CASE is a command line in which {} stands for
# one file argument: run with {} a missing file and with {} a directory, the tool exits 1 with
# nothing on stdout and "cannot read FILE: REASON" on stderr, REASON in the system's words.

# The system's words in the C locale's English.
export LC_ALL=C.UTF-8

check_command_line() {
  local tool=$1 name=$2 dir=$3 option out status path line
  shift 3
  for option in --help -h; do
    status=0
    out=$("$tool" "$option" 2>"$dir/stderr") || status=$?
    [ "$status" = 0 ] || { echo "$name $option: exit $status"; exit 1; }
    [ ! -s "$dir/stderr" ] || { echo "$name $option: stderr: $(cat "$dir/stderr")"; exit 1; }
    [[ $(head -n 1 <<<"$out") == "usage: $name --"* ]] ||
      { echo "$name $option: no usage line first: $out"; exit 1; }
    # The form the three share: every option with its text, this one too, and the exit status.
    grep -q '^  -h, --help  *prints this help and exits$' <<<"$out" ||
      { echo "$name $option: no -h, --help line: $out"; exit 1; }
    grep -q '^Exit status: 0 ' <<<"$out" || { echo "$name $option: no exit status: $out"; exit 1; }
  done

  for option in --no-such-option -x; do
    status=0
    out=$("$tool" "$option" 2>"$dir/stderr") || status=$?
    [ "$status" = 2 ] || { echo "$name $option: exit $status"; exit 1; }
    [ -z "$out" ] || { echo "$name $option: stdout: $out"; exit 1; }
    [ "$(head -n 1 "$dir/stderr")" = "$name: unknown option $option" ] &&
      [[ $(sed -n 2p "$dir/stderr") == "usage: $name --"* ]] ||
      { echo "$name $option: stderr: $(cat "$dir/stderr")"; exit 1; }
  done

  mkdir -p "$dir/a-directory"
  local -A reasons=(["$dir/no-such-file"]="No such file or directory"
    ["$dir/a-directory"]="Is a directory")
  local row
  local -a args
  for row in "$@"; do
    for path in "${!reasons[@]}"; do
      read -ra args <<<"${row//\{\}/$path}"
      status=0
      out=$("$tool" "${args[@]}" 2>"$dir/stderr") || status=$?
      line="$name ${args[*]}"
      [ "$status" = 1 ] || { echo "$line: exit $status"; exit 1; }
      [ -z "$out" ] || { echo "$line: stdout: $out"; exit 1; }
      [ "$(cat "$dir/stderr")" = "cannot read $path: ${reasons[$path]}" ] ||
        { echo "$line: stderr: $(cat "$dir/stderr")"; exit 1; }
    done
  done
}

# The account file holds a password, so mail-fetch and mail-send guard it as the program does
# its own, and as ssh does a private key:
#   check_account_guards TOOL NAME DIR SERVER_KEY PORT_KEY ARGS...
# ARGS follow "--account FILE". A file that users other than its owner may read or change, or
# that belongs to another user, is refused with exit 1 and the reason; with a file of the owner's alone, the tool runs with a
# core size limit of 0, seen while it waits for the greeting of a server that stays silent.
check_account_guards() {
  local tool=$1 name=$2 dir=$3 server_key=$4 port_key=$5 mode status out expected
  shift 5
  for mode in 0644 0640 0604 0620 0602; do
    printf '{"email": "a@x", "password": "p", "%s": "127.0.0.1"}' "$server_key" >"$dir/shared.json"
    chmod "$mode" "$dir/shared.json"
    status=0
    out=$("$tool" --account "$dir/shared.json" "$@" 2>"$dir/stderr") || status=$?
    expected="$dir/shared.json holds a password, and users other than its owner may read or change it (mode $mode); it was not used. Make it readable by its owner alone: chmod 600 $dir/shared.json"
    [ "$status" = 1 ] && [ -z "$out" ] && [ "$(cat "$dir/stderr")" = "$expected" ] ||
      { echo "$name, account file of mode $mode: exit $status: $out $(cat "$dir/stderr")"; exit 1; }
  done
  # Another user's file, however private, is not the user's account either (tests run as root).
  if [ "$(id -u)" = 0 ]; then
    chmod 600 "$dir/shared.json"
    chown 65534 "$dir/shared.json"
    status=0
    out=$("$tool" --account "$dir/shared.json" "$@" 2>"$dir/stderr") || status=$?
    expected="$dir/shared.json holds a password, and it belongs to another user (uid 65534); it was not used"
    [ "$status" = 1 ] && [ -z "$out" ] && [ "$(cat "$dir/stderr")" = "$expected" ] ||
      { echo "$name, another user's account file: exit $status: $out $(cat "$dir/stderr")"; exit 1; }
  fi

  if ! (ulimit -c unlimited) 2>/dev/null; then
    echo "$name: the core size limit cannot be raised here; core dumps not checked" >&2
    return
  fi
  local listener_pid tool_pid port accepted limit
  coproc LISTENER {
    exec /usr/bin/python3 -c '
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept()
print("accepted", flush=True)
while c.recv(65536):
    pass
'
  }
  listener_pid=$LISTENER_PID
  read -r port <&"${LISTENER[0]}"
  printf '{"email": "a@x", "password": "p", "%s": "127.0.0.1", "%s": "%s"}' \
    "$server_key" "$port_key" "$port" >"$dir/own.json"
  chmod 600 "$dir/own.json"
  (ulimit -c unlimited && exec "$tool" --account "$dir/own.json" "$@" >/dev/null 2>&1) &
  tool_pid=$!
  read -r accepted <&"${LISTENER[0]}"
  limit=$(awk '/^Max core file size/ {print $5 "/" $6}' "/proc/$tool_pid/limits")
  kill "$tool_pid" "$listener_pid" 2>/dev/null || true
  wait "$tool_pid" "$listener_pid" 2>/dev/null || true
  [ "$accepted" = accepted ] && [ "$limit" = 0/0 ] ||
    { echo "$name: core size limit $limit while it runs"; exit 1; }
}
