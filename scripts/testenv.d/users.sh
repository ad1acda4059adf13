# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: the users, the same on every server.

# TEST_USERS holds "name:password" lines: alice, bob, carol, the pool that
# tests/support/TestMailbox.h hands out (a mailbox of its own for each test), and those of
# TESTENV_EXTRA_USERS. The pool, t001 to t400 (TEST_POOL_SIZE, TESTENV_POOL_SIZE to change it),
# lasts for several runs of the whole suite in one environment (ctest --repeat); its last user
# is the mail-fetch test's.
start_users() {
  export TEST_USERS=$T/users.txt TEST_POOL_SIZE=${TESTENV_POOL_SIZE:-400}
  printf '%s\n' "alice:alice-secret" "bob:bob-secret" "carol:carol pass with spaces" >"$TEST_USERS"
  for i in $(seq -w 1 "$TEST_POOL_SIZE"); do echo "t$i:pass \"t$i\""; done >>"$TEST_USERS"
  EXTRA_USERS=()
  if [ -n "${TESTENV_EXTRA_USERS:-}" ]; then
    mapfile -t EXTRA_USERS < <(grep -v '^[[:space:]]*$' "$TESTENV_EXTRA_USERS")
    printf '%s\n' "${EXTRA_USERS[@]}" >>"$TEST_USERS"
  fi
  chmod 644 "$TEST_USERS"
  mapfile -t USERS <"$TEST_USERS"
}
