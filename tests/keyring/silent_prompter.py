#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A stand-in for the desktop's unlock prompter on the session bus: it takes every question
# gnome-keyring puts to it and never answers, as a prompt shown on a desktop nobody sits at.
# Prints one line per call, for the test's log.
from gi.repository import Gio, GLib

INTERFACE = """<node><interface name="org.gnome.keyring.internal.Prompter">
<method name="BeginPrompting"><arg name="callback" type="o" direction="in"/></method>
<method name="PerformPrompt"><arg name="callback" type="o" direction="in"/>
  <arg name="type" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="in"/>
  <arg name="exchange" type="s" direction="in"/></method>
<method name="StopPrompting"><arg name="callback" type="o" direction="in"/></method>
</interface></node>"""


CALLBACK = "org.gnome.keyring.internal.Prompter.Callback"


def on_call(connection, sender, path, interface, method, parameters, invocation):
    print(method, flush=True)
    invocation.return_value(None)
    if method == "BeginPrompting":
        # Ready to show the question, as a prompter is. Its answer, which would come the same
        # way after PerformPrompt, never does.
        connection.call(sender, parameters.unpack()[0], CALLBACK, "PromptReady",
                        GLib.Variant("(sa{sv}s)", ("", {}, "")), None, Gio.DBusCallFlags.NONE,
                        -1, None, None)


def on_bus(connection, name):
    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    connection.register_object("/org/gnome/keyring/Prompter", node.interfaces[0], on_call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.gnome.keyring.SystemPrompter",
                 Gio.BusNameOwnerFlags.NONE, on_bus, None, None)
GLib.MainLoop().run()
