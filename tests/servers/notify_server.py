#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Stand-in desktop notification service for the tests (Debian's python3-gi).

  /usr/bin/python3 notify_server.py LOG.jsonl

Owns org.freedesktop.Notifications on the session bus, answers Notify,
CloseNotification, GetCapabilities and GetServerInformation, and appends one JSON line
per Notify call to LOG.jsonl. Prints "READY" once it owns the name.
"""
import json, signal, sys

from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.freedesktop.Notifications">
 <method name="Notify">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
  <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
  <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
 </method>
 <method name="CloseNotification"><arg type="u" direction="in"/></method>
 <method name="GetCapabilities"><arg type="as" direction="out"/></method>
 <method name="GetServerInformation">
  <arg type="s" direction="out"/><arg type="s" direction="out"/>
  <arg type="s" direction="out"/><arg type="s" direction="out"/>
 </method>
 <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""

log_path = sys.argv[1]
last_id = 0
loop = GLib.MainLoop()


def on_call(conn, sender, path, iface, method, params, invocation):
    global last_id
    if method == "Notify":
        app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
        last_id += 1
        nid = replaces or last_id
        record = {"id": nid, "app_name": app, "replaces_id": replaces, "app_icon": icon,
                  "summary": summary, "body": body, "actions": actions,
                  "hints": {k: str(v) for k, v in hints.items()}, "expire_timeout": timeout}
        with open(log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
        invocation.return_value(GLib.Variant("(u)", (nid,)))
    elif method == "CloseNotification":
        (nid,) = params.unpack()
        conn.emit_signal(None, path, iface, "NotificationClosed", GLib.Variant("(uu)", (nid, 3)))
        invocation.return_value(None)
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (["body"],)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("test-notifications", "corvantis-tests", "1.0", "1.2")))


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    conn.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, lambda c, n: print("READY", flush=True), lambda c, n: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGINT, loop.quit)
loop.run()
