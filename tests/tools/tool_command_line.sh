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
