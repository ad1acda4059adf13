# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: the users, the same on every server.

# TEST_USERS holds "name:password" lines: alice, bob, carol, the pool t01 to t80 that
# tests/support/TestMailbox.h hands out (a mailbox of its own for each test), and those of
# TESTENV_EXTRA_USERS.
start_users() {
  export TEST_USERS=$T/users.txt
  printf '%s\n' "alice:alice-secret" "bob:bob-secret" "carol:carol pass with spaces" >"$TEST_USERS"
  for i in $(seq -w 1 80); do echo "t$i:pass \"t$i\""; done >>"$TEST_USERS"
  EXTRA_USERS=()
  if [ -n "${TESTENV_EXTRA_USERS:-}" ]; then
    mapfile -t EXTRA_USERS < <(grep -v '^[[:space:]]*$' "$TESTENV_EXTRA_USERS")
    printf '%s\n' "${EXTRA_USERS[@]}" >>"$TEST_USERS"
  fi
  chmod 644 "$TEST_USERS"
  mapfile -t USERS <"$TEST_USERS"
}
