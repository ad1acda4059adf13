# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by scripts/testenv: a private D-Bus session bus with an unlocked gnome-keyring (the
# Secret Service), and a stand-in desktop notification service that writes each request to
# NOTIFY_LOG (CORVANTIS_TEST_NOTIFY=0 leaves it out).

bus_has_name() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q true
}

# The bus has no service directories, so nothing is started behind the tests' back.
start_keyring() {
  mkdir -p "$T/dbus" "$T/keyring/home" "$T/keyring/xdg"
  chmod 700 "$T/keyring/xdg"
  cat >"$T/dbus/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$T/dbus/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$T/dbus/session.conf" --nofork --nopidfile --print-address=3 \
    3>"$T/dbus/address" 2>"$T/dbus/dbus.log" &
  started $! dbus-daemon
  wait_for dbus-daemon "$!" grep -q unix: "$T/dbus/address"
  DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$T/dbus/address")
  export DBUS_SESSION_BUS_ADDRESS
  # The keyring is unlocked (and created) from stdin before any client asks: headless, a locked
  # keyring would wait for a prompt that can never appear.
  printf '%s' "corvantis-test-keyring" | env HOME="$T/keyring/home" XDG_DATA_HOME="$T/keyring/home/.local/share" \
    XDG_CONFIG_HOME="$T/keyring/home/.config" XDG_RUNTIME_DIR="$T/keyring/xdg" \
    gnome-keyring-daemon --foreground --unlock --components=secrets >"$T/keyring/daemon.log" 2>&1 &
  started $! gnome-keyring
  wait_for gnome-keyring "$!" bus_has_name org.freedesktop.secrets
}

start_notifications() {
  export NOTIFY_LOG=$T/notify/notifications.jsonl
  mkdir -p "$T/notify"
  if [ "${CORVANTIS_TEST_NOTIFY:-1}" = 1 ]; then
    $PY "$ROOT/tests/servers/notify_server.py" "$NOTIFY_LOG" >"$T/notify/stdout.log" 2>&1 &
    started $! notifications
    wait_for notifications "$!" grep -q READY "$T/notify/stdout.log"
  fi
}
